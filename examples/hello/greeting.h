// The second library of the example application: the main module imports it, so the loader
// must find it in the extraction directory (on Linux through the main module's $ORIGIN
// run path).
#pragma once

#ifdef _WIN32
#ifdef GREETING_BUILD
#define GREETING_API __declspec(dllexport)
#else
#define GREETING_API __declspec(dllimport)
#endif
#else
#define GREETING_API __attribute__((visibility("default")))
#endif

extern "C" GREETING_API const char* greeting_text(void);
