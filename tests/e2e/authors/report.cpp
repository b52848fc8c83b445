// The same report, compiled as C++ for the C++ test applications.
#include "report.c"
