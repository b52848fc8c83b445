/* tarvos_onefile.h: what an application's main module needs to be started by a Tarvos Onefile
 * executable. For C (C89 and later) and C++, with <wchar.h> and <stdlib.h> only.
 *
 * It does not include <windows.h>, so that it fits any source file, also one whose own names
 * <windows.h> would take (a GUI library's Rectangle, CloseWindow, ShowCursor). The one Win32
 * call it makes is declared below exactly as <windows.h> declares it, so a source file may
 * include <windows.h> before or after it; code that calls Win32 itself includes <windows.h>.
 *
 * The launcher unpacks the application into a fresh folder, loads the main module (a DLL) from
 * there and calls its export run_code:
 *
 *     int run_code(int argc, wchar_t** argv, const wchar_t* main_module_path);
 *
 *   argc, argv         the arguments: argv[0] is the path of the .exe the user started, the
 *                      rest are the user's arguments (UTF-16)
 *   main_module_path   the full path of the main module in the folder it was unpacked into;
 *                      the string stays valid until the process ends
 *   result             the process's exit code, all 32 bits of it
 *
 * Four ways to provide it, in the main module only (one per DLL):
 *
 *   1. Write it yourself. This header's declaration gives it C linkage and exports it, so the
 *      definition is just
 *          #include <tarvos_onefile.h>
 *          int run_code(int argc, wchar_t** argv, const wchar_t* main_module_path) { ... }
 *      Call tarvos_onefile_set_main_module_path(main_module_path) first if other code should
 *      reach it through tarvos_onefile_app_folder().
 *
 *   2. Around an existing  int wmain(int argc, wchar_t** argv):
 *          TARVOS_ONEFILE_WMAIN(wmain)
 *
 *   3. Around an existing  int main(int argc, char** argv):
 *          TARVOS_ONEFILE_MAIN(main)
 *      main gets what the C runtime gives the main of an ordinary program: the arguments in
 *      the process's ANSI code page, converted as the runtime converts them (characters the
 *      code page lacks become their nearest look-alike or '?'), so that the runtime's narrow
 *      file functions (fopen and the like) open the files the arguments name, as far as the
 *      code page holds their characters.
 *          TARVOS_ONEFILE_MAIN_UTF8(main)
 *      gives main UTF-8 instead (unpaired surrogates become U+FFFD). An executable packed with
 *      --utf8 runs with UTF-8 as its ANSI code page: both forms then give the same bytes, and
 *      the runtime's narrow file functions take UTF-8 names.
 *      Either way argv[argc] is null as main expects, and the copies are freed when the
 *      function returns. If the conversion cannot get memory, the process ends through
 *      abort(). C++ forbids calling main from a program (compilers accept it, -Wpedantic
 *      warns): rename it, e.g. to app_main, and pass that.
 *
 *   4. Around an existing  int main(void), which takes no arguments:
 *          TARVOS_ONEFILE_MAIN_VOID(main)
 *      main gets no arguments, so none are converted. In C++ rename main as above.
 *
 *   Each macro defines run_code and remembers main_module_path for the helpers below.
 *
 * Where the main_module_path is kept: in one variable per DLL, tarvos_onefile_main_module_path_,
 * defined in this header with "select any" linkage, so every source file of the main module
 * that includes the header shares the same one and no library needs to be linked. Another DLL
 * of the application has a variable of its own, which stays empty: ask the main module.
 */
#ifndef TARVOS_ONEFILE_H
#define TARVOS_ONEFILE_H

#include <wchar.h>
#include <stdlib.h>

#if !defined(_WIN64) || !(defined(_M_X64) || defined(__x86_64__)) || defined(_M_ARM64EC)
#error "tarvos_onefile.h: the launcher loads 64-bit x86-64 DLLs only; build the main module for x64"
#endif

#ifdef __cplusplus
#define TARVOS_ONEFILE_EXTERN_C extern "C"
#define TARVOS_ONEFILE_INLINE static inline
#define TARVOS_ONEFILE_NULL 0
#else
#define TARVOS_ONEFILE_EXTERN_C
/* C89 has no inline; MSVC, GCC and Clang all take __inline, and an unused static
 * inline function draws no warning. */
#define TARVOS_ONEFILE_INLINE static __inline
#define TARVOS_ONEFILE_NULL ((void*)0)
#endif

/* The entry point the launcher looks up by this exact name: C linkage (no C++ decoration),
 * exported from the DLL. */
TARVOS_ONEFILE_EXTERN_C __declspec(dllexport) int run_code(int argc, wchar_t** argv,
                                                           const wchar_t* main_module_path);

/* WideCharToMultiByte as <windows.h> declares it: the types UINT, DWORD, LPCWCH, int, LPSTR,
 * int, LPCCH, LPBOOL spelt out, imported from kernel32.dll, WINAPI (__stdcall, which x86-64
 * compilers take as the platform's one convention). Being identical, the declaration of
 * <windows.h> may come before or after this one. GCC's -Wredundant-decls would report whichever
 * comes second outside a system header: here that is intended. */
#ifdef __cplusplus
extern "C" {
#endif
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wredundant-decls"
#endif
__declspec(dllimport) int __stdcall WideCharToMultiByte(unsigned int, unsigned long,
                                                        const wchar_t*, int, char*, int,
                                                        const char*, int*);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#ifdef __cplusplus
}
#endif

/* Every path the launcher hands over, the main module's included, is shorter than this many
 * UTF-16 units with its terminator: a buffer of this capacity always holds the folder. */
#define TARVOS_ONEFILE_PATH_CAPACITY 4096

/* The main module path the launcher passed, as remembered by the macros or by
 * tarvos_onefile_set_main_module_path; null before. Not part of the interface: use the
 * functions below. */
#ifdef __cplusplus
extern "C" { /* braces: C linkage without making the definition a mere declaration */
#endif
__declspec(selectany) const wchar_t* tarvos_onefile_main_module_path_ = TARVOS_ONEFILE_NULL;
#ifdef __cplusplus
}
#endif

/* Remembers PATH (it must stay valid: the launcher's own string does) for
 * tarvos_onefile_main_module_path and tarvos_onefile_app_folder. */
TARVOS_ONEFILE_INLINE void tarvos_onefile_set_main_module_path(const wchar_t* path) {
    tarvos_onefile_main_module_path_ = path;
}

/* The remembered main module path, or null when none was remembered in this DLL. */
TARVOS_ONEFILE_INLINE const wchar_t* tarvos_onefile_main_module_path(void) {
    return tarvos_onefile_main_module_path_;
}

/* The folder that holds the file PATH: PATH up to its last backslash (or slash), without that
 * separator, but "C:\" for a file at the top of a drive. Writes it with its terminator to
 * FOLDER, which holds CAPACITY units, and returns its length. Returns 0, with FOLDER holding an
 * empty string when CAPACITY allows, when PATH is null or has no separator or when the folder
 * does not fit. */
TARVOS_ONEFILE_INLINE size_t tarvos_onefile_folder_of(const wchar_t* path, wchar_t* folder,
                                                      size_t capacity) {
    size_t length = 0;
    size_t i;
    if (folder != TARVOS_ONEFILE_NULL && capacity > 0) folder[0] = 0;
    if (path == TARVOS_ONEFILE_NULL || folder == TARVOS_ONEFILE_NULL) return 0;
    for (i = 0; path[i] != 0; ++i) {
        if (path[i] == L'\\' || path[i] == L'/') length = i;
    }
    if (length == 0 && path[0] != L'\\' && path[0] != L'/') return 0;
    if (length == 2 && path[1] == L':') length = 3; /* keep the root of "C:\app.dll" */
    if (length == 0) length = 1;                    /* "\app.dll": the root of the drive */
    if (length + 1 > capacity) return 0;
    for (i = 0; i < length; ++i) folder[i] = path[i];
    folder[length] = 0;
    return length;
}

/* The folder the application was unpacked into, as seen from the main module: the folder of
 * the remembered main module path (when --main named a file in a sub-folder, that
 * sub-folder). Same results as tarvos_onefile_folder_of; 0 when no path was remembered. */
TARVOS_ONEFILE_INLINE size_t tarvos_onefile_app_folder(wchar_t* folder, size_t capacity) {
    return tarvos_onefile_folder_of(tarvos_onefile_main_module_path_, folder, capacity);
}

/* ARGV converted to CODE_PAGE in one heap block: ARGC + 1 pointers (the last one null)
 * followed by the strings. free() releases all of it. Each argument is converted on its own,
 * with the system's default flags: in the ANSI code page that is the runtime's own conversion
 * of its arguments, nearest look-alikes and '?' included. Ends the process through abort()
 * when memory or the conversion fails, since main could not be called as it expects. */
TARVOS_ONEFILE_INLINE char** tarvos_onefile_arguments_in_(unsigned int code_page, int argc,
                                                          wchar_t** argv) {
    size_t table = ((size_t)(argc > 0 ? argc : 0) + 1) * sizeof(char*);
    size_t total = table;
    char** out;
    char* text;
    int i;
    for (i = 0; i < argc; ++i) {
        int n = WideCharToMultiByte(code_page, 0, argv[i], -1, TARVOS_ONEFILE_NULL, 0,
                                    TARVOS_ONEFILE_NULL, TARVOS_ONEFILE_NULL);
        if (n <= 0) abort();
        total += (size_t)n;
    }
    out = (char**)malloc(total);
    if (out == TARVOS_ONEFILE_NULL) abort();
    text = (char*)out + table;
    for (i = 0; i < argc; ++i) {
        int room = (int)(total - (size_t)(text - (char*)out));
        int n = WideCharToMultiByte(code_page, 0, argv[i], -1, text, room, TARVOS_ONEFILE_NULL,
                                    TARVOS_ONEFILE_NULL);
        if (n <= 0) abort();
        out[i] = text;
        text += n;
    }
    out[argc > 0 ? argc : 0] = TARVOS_ONEFILE_NULL;
    return out;
}

/* ARGV in the process's ANSI code page, as the C runtime gives an ordinary main. */
TARVOS_ONEFILE_INLINE char** tarvos_onefile_ansi_arguments_(int argc, wchar_t** argv) {
    return tarvos_onefile_arguments_in_(0u /* CP_ACP */, argc, argv);
}

/* ARGV in UTF-8. */
TARVOS_ONEFILE_INLINE char** tarvos_onefile_utf8_arguments_(int argc, wchar_t** argv) {
    return tarvos_onefile_arguments_in_(65001u /* CP_UTF8 */, argc, argv);
}

/* run_code around FN, an  int FN(int argc, wchar_t** argv). */
#define TARVOS_ONEFILE_WMAIN(fn)                                                            \
    TARVOS_ONEFILE_EXTERN_C __declspec(dllexport) int run_code(                             \
        int argc, wchar_t** argv, const wchar_t* main_module_path) {                        \
        tarvos_onefile_set_main_module_path(main_module_path);                              \
        return fn(argc, argv);                                                              \
    }

/* run_code around FN, an  int FN(int argc, char** argv), with the arguments that CONVERT
 * (one of the functions above) makes. The block is kept apart from what FN receives, so FN
 * may change its argv. */
#define TARVOS_ONEFILE_NARROW_MAIN_(fn, convert)                                            \
    TARVOS_ONEFILE_EXTERN_C __declspec(dllexport) int run_code(                             \
        int argc, wchar_t** argv, const wchar_t* main_module_path) {                        \
        char** tarvos_onefile_block = convert(argc, argv);                                  \
        int tarvos_onefile_result;                                                          \
        tarvos_onefile_set_main_module_path(main_module_path);                              \
        tarvos_onefile_result = fn(argc, tarvos_onefile_block);                             \
        free(tarvos_onefile_block);                                                         \
        return tarvos_onefile_result;                                                       \
    }

/* run_code around FN, an  int FN(int argc, char** argv), with the arguments in the process's
 * ANSI code page, as the C runtime gives them to an ordinary main. */
#define TARVOS_ONEFILE_MAIN(fn) TARVOS_ONEFILE_NARROW_MAIN_(fn, tarvos_onefile_ansi_arguments_)

/* run_code around FN, an  int FN(int argc, char** argv), with UTF-8 arguments. */
#define TARVOS_ONEFILE_MAIN_UTF8(fn)                                                        \
    TARVOS_ONEFILE_NARROW_MAIN_(fn, tarvos_onefile_utf8_arguments_)

/* run_code around FN, an  int FN(void). The arguments stay unused. */
#define TARVOS_ONEFILE_MAIN_VOID(fn)                                                        \
    TARVOS_ONEFILE_EXTERN_C __declspec(dllexport) int run_code(                             \
        int argc, wchar_t** argv, const wchar_t* main_module_path) {                        \
        (void)argc;                                                                         \
        (void)argv;                                                                         \
        tarvos_onefile_set_main_module_path(main_module_path);                              \
        return fn();                                                                        \
    }

#endif /* TARVOS_ONEFILE_H */
