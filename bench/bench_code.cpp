// The code a program main module is measured with, built twice from this file: as a program of
// its own (BENCH_CODE_PROGRAM) and as a DLL main module that exports run_code, so that the two
// kinds of run differ only in how the launcher enters it. It does what a small tool does at
// once: looks at its arguments and ends.
#include <wchar.h>

static int work(int argc, wchar_t** argv) { return argc > 1 ? (int)wcstoul(argv[1], nullptr, 10) : 0; }

#ifdef BENCH_CODE_PROGRAM
int wmain(int argc, wchar_t** argv) { return work(argc, argv); }
#else
extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t*) { return work(argc, argv); }
#endif
