// The second library of the example application: the main module imports it, so the loader
// must find it in the extraction directory.
#pragma once

#ifdef GREETING_BUILD
#define GREETING_API __declspec(dllexport)
#else
#define GREETING_API __declspec(dllimport)
#endif

extern "C" GREETING_API const char* greeting_text(void);
