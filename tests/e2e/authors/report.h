/* What the header test applications print, shared by the C and the C++ ones: their arguments,
 * and the folder and main module path that tarvos_onefile.h gives code outside run_code. */
#ifndef AUTHORS_REPORT_H
#define AUTHORS_REPORT_H

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Print "argc N", "argv[I] TEXT" for each argument (report_narrow: the bytes main got;
 * report_wide: UTF-8 on Windows, the code points in hex on Linux), "argv[argc] null" or
 * "argv[argc] set", then (report_narrow) "opens[I] yes" or "no" for each argument from the
 * second on, whether fopen opens it, then the lines of report_folder ("folder length N",
 * "folder F", "main module P", and on Linux "other library P", what a second library of the
 * application remembers). Return the exit code the first argument asks for (decimal or 0x
 * hexadecimal, all 32 bits), 0 without arguments. */
int report_narrow(int argc, char** argv);
int report_wide(int argc, wchar_t** argv);
/* For a main that takes no arguments: the lines of report_folder, and the exit code that the
 * environment variable AUTHORS_EXIT_CODE asks for (as the first argument does above). */
int report_without_arguments(void);

#ifdef __cplusplus
}
#endif

#endif
