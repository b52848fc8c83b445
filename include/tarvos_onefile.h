/* tarvos_onefile.h: what an application's main module needs to be started by a Tarvos Onefile
 * executable, for Windows (x86-64 DLLs) and Linux (x86-64 shared libraries, GCC or Clang): one
 * source file serves both. For C (C89 and later) and C++, with <wchar.h> and <stdlib.h> only.
 *
 * It does not include <windows.h>, so that it fits any source file, also one whose own names
 * <windows.h> would take (a GUI library's Rectangle, CloseWindow, ShowCursor). The one Win32
 * call it makes is declared below exactly as <windows.h> declares it, so a source file may
 * include <windows.h> before or after it; code that calls Win32 itself includes <windows.h>.
 *
 * The launcher unpacks the application into a fresh folder, loads the main module from there
 * (a DLL on Windows, a shared library opened with dlopen in the launcher's own process on
 * Linux) and calls its export run_code:
 *
 *     int run_code(int argc, tarvos_onefile_char** argv,
 *                  const tarvos_onefile_char* main_module_path);
 *
 *   tarvos_onefile_char  wchar_t on Windows (UTF-16), char on Linux (the bytes the user gave,
 *                        UTF-8 in practice)
 *   argc, argv           the arguments: argv[0] is the executable as the user started it (its
 *                        path on Windows, as typed on Linux), the rest are the user's
 *                        arguments; argv[argc] is null
 *   main_module_path     the absolute path of the main module in the folder it was unpacked
 *                        into; the string stays valid until the process ends
 *   result               the process's exit code: all 32 bits of it on Windows, the low 8 bits
 *                        on Linux
 *
 * Four ways to provide it, in the main module only (one per DLL or shared library):
 *
 *   1. Write it yourself. This header's declaration gives it C linkage and exports it (also
 *      from a library built with -fvisibility=hidden), so the definition is just
 *          #include <tarvos_onefile.h>
 *          int run_code(int argc, tarvos_onefile_char** argv,
 *                       const tarvos_onefile_char* main_module_path) { ... }
 *      Call tarvos_onefile_set_main_module_path(main_module_path) first if other code should
 *      reach it through tarvos_onefile_app_folder().
 *
 *   2. Around an existing  int wmain(int argc, wchar_t** argv):
 *          TARVOS_ONEFILE_WMAIN(wmain)
 *      On Linux the arguments are decoded from UTF-8 by this header, whatever the locale;
 *      bytes that are no valid UTF-8 become U+FFFD.
 *
 *   3. Around an existing  int main(int argc, char** argv):
 *          TARVOS_ONEFILE_MAIN(main)
 *      On Linux main gets the arguments as they are: they are the process's own. On Windows
 *      main gets what the C runtime gives the main of an ordinary program: the arguments in
 *      the process's ANSI code page, converted as the runtime converts them (characters the
 *      code page lacks become their nearest look-alike or '?'), so that the runtime's narrow
 *      file functions (fopen and the like) open the files the arguments name, as far as the
 *      code page holds their characters.
 *          TARVOS_ONEFILE_MAIN_UTF8(main)
 *      gives main UTF-8 on Windows instead (unpaired surrogates become U+FFFD); on Linux it is
 *      TARVOS_ONEFILE_MAIN. An executable packed with --utf8 runs with UTF-8 as its ANSI code
 *      page: both forms then give the same bytes, and the runtime's narrow file functions take
 *      UTF-8 names.
 *      Where arguments are converted (wmain on Linux, main on Windows) the copies are freed
 *      when the function returns, and if the conversion cannot get memory, the process ends
 *      through abort(). C++ forbids calling main from a program (compilers accept it,
 *      -Wpedantic warns): rename it, e.g. to app_main, and pass that.
 *
 *   4. Around an existing  int main(void), which takes no arguments:
 *          TARVOS_ONEFILE_MAIN_VOID(main)
 *      main gets no arguments, so none are converted. In C++ rename main as above.
 *
 *   Each macro defines run_code and remembers main_module_path for the helpers below.
 *
 * Where the main_module_path is kept: in one variable per DLL or shared library,
 * tarvos_onefile_main_module_path_, defined in this header with "select any" linkage on
 * Windows and as a weak, hidden symbol on Linux, so every source file of the main module that
 * includes the header shares the same one and no library needs to be linked. Another library
 * of the application has a variable of its own, which stays empty: ask the main module.
 */
#ifndef TARVOS_ONEFILE_H
#define TARVOS_ONEFILE_H

#if defined(_WIN32)
#if !defined(_WIN64) || !(defined(_M_X64) || defined(__x86_64__)) || defined(_M_ARM64EC)
#error "tarvos_onefile.h: the launcher loads 64-bit x86-64 DLLs only; build the main module for x64"
#endif
/* The Linux launcher is an x86-64 glibc program: it cannot load a 32-bit, x32 or Android
 * library, and the definitions below need GCC's attributes (GCC, Clang). */
#elif !defined(__linux__) || !defined(__x86_64__) || defined(__ILP32__) || defined(__ANDROID__) || \
    !defined(__GNUC__)
#error "tarvos_onefile.h: the launchers load x86-64 Windows DLLs and x86-64 Linux shared libraries (GCC or Clang) only"
#endif

#include <wchar.h>
#include <stdlib.h>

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

#ifdef _WIN32
/* The character of the paths and arguments the launcher hands over. */
typedef wchar_t tarvos_onefile_char;
/* What exports run_code from the DLL. */
#define TARVOS_ONEFILE_EXPORT __declspec(dllexport)
/* One definition per DLL, shared by every source file that includes the header. */
#define TARVOS_ONEFILE_ONE_PER_MODULE __declspec(selectany)
#else
typedef char tarvos_onefile_char;
/* Exported with default visibility, whatever -fvisibility the library is built with. */
#define TARVOS_ONEFILE_EXPORT __attribute__((visibility("default")))
/* Weak: one definition per shared object, shared by every source file that includes the
 * header. Hidden: never exported, so another library of the application, loaded with
 * RTLD_GLOBAL like the main module, keeps a variable of its own instead of binding to the
 * main module's (or the main module to its). */
#define TARVOS_ONEFILE_ONE_PER_MODULE __attribute__((weak, visibility("hidden")))
#endif

/* The entry point the launcher looks up by this exact name: C linkage (no C++ decoration),
 * exported from the DLL or shared library. */
TARVOS_ONEFILE_EXTERN_C TARVOS_ONEFILE_EXPORT int run_code(
    int argc, tarvos_onefile_char** argv, const tarvos_onefile_char* main_module_path);

#ifdef _WIN32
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
#endif /* _WIN32 */

/* Every path the launcher hands over, the main module's included, is shorter than this many
 * characters (UTF-16 units on Windows, bytes on Linux, where it is PATH_MAX) with its
 * terminator: a buffer of this capacity always holds the folder. */
#define TARVOS_ONEFILE_PATH_CAPACITY 4096

/* The main module path the launcher passed, as remembered by the macros or by
 * tarvos_onefile_set_main_module_path; null before. Not part of the interface: use the
 * functions below. */
#ifdef __cplusplus
extern "C" { /* braces: C linkage without making the definition a mere declaration */
#endif
TARVOS_ONEFILE_ONE_PER_MODULE const tarvos_onefile_char* tarvos_onefile_main_module_path_ =
    TARVOS_ONEFILE_NULL;
#ifdef __cplusplus
}
#endif

/* Remembers PATH (it must stay valid: the launcher's own string does) for
 * tarvos_onefile_main_module_path and tarvos_onefile_app_folder. */
TARVOS_ONEFILE_INLINE void tarvos_onefile_set_main_module_path(const tarvos_onefile_char* path) {
    tarvos_onefile_main_module_path_ = path;
}

/* The remembered main module path, or null when none was remembered in this DLL or shared
 * library. */
TARVOS_ONEFILE_INLINE const tarvos_onefile_char* tarvos_onefile_main_module_path(void) {
    return tarvos_onefile_main_module_path_;
}

/* Whether C separates the folders of a path: '\' and '/' on Windows; only '/' on Linux, where
 * '\' is an ordinary character of a name. */
#ifdef _WIN32
#define TARVOS_ONEFILE_IS_SEPARATOR_(c) ((c) == L'\\' || (c) == L'/')
#else
#define TARVOS_ONEFILE_IS_SEPARATOR_(c) ((c) == '/')
#endif

/* The folder that holds the file PATH: PATH up to its last separator, without it, but the root
 * for a file at the top ("C:\" or "\" on Windows, "/" on Linux). Writes it with its terminator
 * to FOLDER, which holds CAPACITY characters, and returns its length. Returns 0, with FOLDER
 * holding an empty string when CAPACITY allows, when PATH is null or has no separator or when
 * the folder does not fit. */
TARVOS_ONEFILE_INLINE size_t tarvos_onefile_folder_of(const tarvos_onefile_char* path,
                                                      tarvos_onefile_char* folder,
                                                      size_t capacity) {
    size_t length = 0;
    size_t i;
    if (folder != TARVOS_ONEFILE_NULL && capacity > 0) folder[0] = 0;
    if (path == TARVOS_ONEFILE_NULL || folder == TARVOS_ONEFILE_NULL) return 0;
    for (i = 0; path[i] != 0; ++i) {
        if (TARVOS_ONEFILE_IS_SEPARATOR_(path[i])) length = i;
    }
    if (length == 0 && !TARVOS_ONEFILE_IS_SEPARATOR_(path[0])) return 0;
#ifdef _WIN32
    if (length == 2 && path[1] == L':') length = 3; /* keep the root of "C:\app.dll" */
#endif
    if (length == 0) length = 1; /* "\app.dll", "/app.so": the root */
    if (length >= capacity) return 0; /* no room for the terminator */
    for (i = 0; i < length; ++i) folder[i] = path[i];
    folder[length] = 0;
    return length;
}

/* The folder the application was unpacked into, as seen from the main module: the folder of
 * the remembered main module path (when --main named a file in a sub-folder, that
 * sub-folder). Same results as tarvos_onefile_folder_of; 0 when no path was remembered. */
TARVOS_ONEFILE_INLINE size_t tarvos_onefile_app_folder(tarvos_onefile_char* folder,
                                                       size_t capacity) {
    return tarvos_onefile_folder_of(tarvos_onefile_main_module_path_, folder, capacity);
}

#ifdef _WIN32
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

#else /* Linux */
/* The code point of the UTF-8 sequence at TEXT, stored in *CODE_POINT, and the number of bytes
 * it takes. A sequence that is not well formed (a stray or missing continuation byte, an
 * overlong form, a surrogate, a value above U+10FFFF, a byte that never starts one) gives
 * U+FFFD for its longest start that could still have begun a well-formed one, at least one
 * byte, as the Unicode standard recommends: the next call goes on after it, so the terminator
 * is never taken. */
TARVOS_ONEFILE_INLINE size_t tarvos_onefile_decode_utf8_(const unsigned char* text,
                                                         wchar_t* code_point) {
    unsigned char lead = text[0];
    unsigned char low = 0x80, high = 0xBF; /* the range of the next continuation byte */
    unsigned long value;
    size_t needed, i;
    if (lead < 0x80) {
        *code_point = (wchar_t)lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;  /* shorter forms are overlong */
        if (lead == 0xED) high = 0x9F; /* U+D800 to U+DFFF are surrogates */
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;  /* overlong */
        if (lead == 0xF4) high = 0x8F; /* above U+10FFFF */
    } else {
        *code_point = (wchar_t)0xFFFD;
        return 1;
    }
    for (i = 1; i <= needed; ++i) {
        if (text[i] < low || text[i] > high) {
            *code_point = (wchar_t)0xFFFD;
            return i;
        }
        value = (value << 6) | (text[i] & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    *code_point = (wchar_t)value;
    return needed + 1;
}

/* ARGV decoded from UTF-8 into wide strings in one heap block: ARGC + 1 pointers (the last one
 * null) followed by the strings. free() releases all of it. A byte never gives more than one
 * character, which sizes the block. Ends the process through abort() when memory fails, since
 * wmain could not be called as it expects. */
TARVOS_ONEFILE_INLINE wchar_t** tarvos_onefile_wide_arguments_(int argc, char** argv) {
    size_t count = (size_t)(argc > 0 ? argc : 0);
    size_t total = (count + 1) * sizeof(wchar_t*);
    wchar_t** out;
    wchar_t* text;
    size_t i, at;
    for (i = 0; i < count; ++i) {
        for (at = 0; argv[i][at] != 0; ++at) {
        }
        total += (at + 1) * sizeof(wchar_t);
    }
    out = (wchar_t**)malloc(total);
    if (out == TARVOS_ONEFILE_NULL) abort();
    text = (wchar_t*)(void*)(out + count + 1);
    for (i = 0; i < count; ++i) {
        const unsigned char* bytes = (const unsigned char*)argv[i];
        out[i] = text;
        at = 0;
        while (bytes[at] != 0) at += tarvos_onefile_decode_utf8_(bytes + at, text++);
        *text++ = 0;
    }
    out[count] = TARVOS_ONEFILE_NULL;
    return out;
}
#endif /* _WIN32 */

/* run_code around FN, an  int FN(int argc, tarvos_onefile_char** argv), which gets the
 * arguments as the launcher passed them. */
#define TARVOS_ONEFILE_PASSED_MAIN_(fn)                                                     \
    TARVOS_ONEFILE_EXTERN_C TARVOS_ONEFILE_EXPORT int run_code(                             \
        int argc, tarvos_onefile_char** argv, const tarvos_onefile_char* main_module_path) {\
        tarvos_onefile_set_main_module_path(main_module_path);                              \
        return fn(argc, argv);                                                              \
    }

/* run_code around FN, an  int FN(int argc, BLOCK argv), with the arguments that CONVERT (one
 * of the functions above) makes. The block is kept apart from what FN receives, so FN may
 * change its argv. */
#define TARVOS_ONEFILE_CONVERTED_MAIN_(fn, block, convert)                                  \
    TARVOS_ONEFILE_EXTERN_C TARVOS_ONEFILE_EXPORT int run_code(                             \
        int argc, tarvos_onefile_char** argv, const tarvos_onefile_char* main_module_path) {\
        block tarvos_onefile_block = convert(argc, argv);                                   \
        int tarvos_onefile_result;                                                          \
        tarvos_onefile_set_main_module_path(main_module_path);                              \
        tarvos_onefile_result = fn(argc, tarvos_onefile_block);                             \
        free(tarvos_onefile_block);                                                         \
        return tarvos_onefile_result;                                                       \
    }

#ifdef _WIN32
/* run_code around FN, an  int FN(int argc, wchar_t** argv). */
#define TARVOS_ONEFILE_WMAIN(fn) TARVOS_ONEFILE_PASSED_MAIN_(fn)

/* run_code around FN, an  int FN(int argc, char** argv), with the arguments in the process's
 * ANSI code page, as the C runtime gives them to an ordinary main. */
#define TARVOS_ONEFILE_MAIN(fn)                                                             \
    TARVOS_ONEFILE_CONVERTED_MAIN_(fn, char**, tarvos_onefile_ansi_arguments_)

/* run_code around FN, an  int FN(int argc, char** argv), with UTF-8 arguments. */
#define TARVOS_ONEFILE_MAIN_UTF8(fn)                                                        \
    TARVOS_ONEFILE_CONVERTED_MAIN_(fn, char**, tarvos_onefile_utf8_arguments_)
#else /* Linux */
/* run_code around FN, an  int FN(int argc, wchar_t** argv), with the arguments decoded from
 * UTF-8. */
#define TARVOS_ONEFILE_WMAIN(fn)                                                            \
    TARVOS_ONEFILE_CONVERTED_MAIN_(fn, wchar_t**, tarvos_onefile_wide_arguments_)

/* run_code around FN, an  int FN(int argc, char** argv), with the process's own arguments. */
#define TARVOS_ONEFILE_MAIN(fn) TARVOS_ONEFILE_PASSED_MAIN_(fn)

/* The same: Linux arguments are UTF-8 bytes already. */
#define TARVOS_ONEFILE_MAIN_UTF8(fn) TARVOS_ONEFILE_PASSED_MAIN_(fn)
#endif /* _WIN32 */

/* run_code around FN, an  int FN(void). The arguments stay unused. */
#define TARVOS_ONEFILE_MAIN_VOID(fn)                                                        \
    TARVOS_ONEFILE_EXTERN_C TARVOS_ONEFILE_EXPORT int run_code(                             \
        int argc, tarvos_onefile_char** argv, const tarvos_onefile_char* main_module_path) {\
        (void)argc;                                                                         \
        (void)argv;                                                                         \
        tarvos_onefile_set_main_module_path(main_module_path);                              \
        return fn();                                                                        \
    }

#endif /* TARVOS_ONEFILE_H */
