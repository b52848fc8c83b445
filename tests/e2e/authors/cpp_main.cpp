// A C++ program written with main, renamed app_main as the header advises (C++ forbids calling
// main), turned into a main module by TARVOS_ONEFILE_MAIN.
#include <tarvos_onefile.h>

#include "report.h"

static int app_main(int argc, char** argv) { return report_narrow(argc, argv); }

TARVOS_ONEFILE_MAIN(app_main)
