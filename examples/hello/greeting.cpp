/*
 * Gives the example's second library its one export, text naming the library's file on each
 * platform; defined before greeting.h so that on Windows the header exports greeting_text instead
 * of importing it.
 */
#define GREETING_BUILD
#include "greeting.h"

#ifdef _WIN32
const char* greeting_text(void) { return "Hello from greeting.dll"; }
#else
const char* greeting_text(void) { return "Hello from libgreeting.so"; }
#endif
