/* The second library of the test applications. */
#ifndef OTHER_LIBRARY_H
#define OTHER_LIBRARY_H

#ifdef __cplusplus
extern "C" {
#endif

/* The main module path as this library's copy of the header remembers it: null, since only the
 * main module's run_code sets its own. */
const char* other_library_main_module_path(void);

#ifdef __cplusplus
}
#endif

#endif
