/* A C program written with wmain, turned into a main module by TARVOS_ONEFILE_WMAIN. Built as
 * C99. */
#include <tarvos_onefile.h>

#include "report.h"

int wmain(int argc, wchar_t** argv) { return report_wide(argc, argv); }

TARVOS_ONEFILE_WMAIN(wmain)
