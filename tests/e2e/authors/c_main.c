/* A C program written with main, turned into a main module by TARVOS_ONEFILE_MAIN. Built as
 * C89 with -pedantic: the header must need nothing newer. */
#include <tarvos_onefile.h>

#include "report.h"

int main(int argc, char** argv) { return report_narrow(argc, argv); }

TARVOS_ONEFILE_MAIN(main)
