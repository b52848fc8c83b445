/*
 * A run_code that ignores its arguments, sleeps thirty seconds and returns zero.
 */
#include <unistd.h>
int run_code(int c, char** v, const char* p) { sleep(30); return 0; }
