// The same report, compiled as C++ for the C++ test applications.
#include "authors_report.c"
