// Sanitizer settings for the native tests. The launcher keeps what a run needs until the
// process ends (a child keeps its payload reader while the application runs), so leaks at
// exit are by design; every other check stays on.
extern "C" const char* __asan_default_options(void) { return "detect_leaks=0"; }
