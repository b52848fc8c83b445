/* A C program written with main, turned into a main module by TARVOS_ONEFILE_MAIN_UTF8: its
 * arguments arrive in UTF-8 whatever the process's ANSI code page. */
#include <tarvos_onefile.h>

#include "report.h"

int main(int argc, char** argv) { return report_narrow(argc, argv); }

TARVOS_ONEFILE_MAIN_UTF8(main)
