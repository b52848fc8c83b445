// A library that exports everything but run_code: the launcher must refuse it as main module.
extern "C" __declspec(dllexport) int run(int, wchar_t**, const wchar_t*) { return 0; }
