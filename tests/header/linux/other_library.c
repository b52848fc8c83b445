/* A second library of the test applications, which includes tarvos_onefile.h too: it has a
 * remembered path of its own, which nobody sets. */
#include <tarvos_onefile.h>

#include "other_library.h"

const char* other_library_main_module_path(void) { return tarvos_onefile_main_module_path(); }
