/* The report of the header test applications, for both targets. A translation unit apart
 * from run_code: the folder and path it prints reach it only through what tarvos_onefile.h
 * remembers. Written in the common part of C89 and C++ (report.cpp compiles it as C++). */
#include <tarvos_onefile.h>
#ifdef _WIN32
/* After the header, which declares the one Win32 call both make: the two declarations meet. */
#include <windows.h>
#else
#include "other_library.h"
#endif

#include <stdio.h>
#include <stdlib.h>

#include "report.h"

#ifdef _WIN32
static void print_wide(const char* label, const wchar_t* text) {
    static char utf8[4 * TARVOS_ONEFILE_PATH_CAPACITY];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL) == 0) {
        utf8[0] = 0;
    }
    printf("%s%s\n", label, utf8);
}

/* Paths are wide text on Windows. */
#define print_path print_wide
#else
/* Wide text as its code points in hex, so that the test sees exactly what the header's UTF-8
 * decoding gave. */
static void print_wide(const char* label, const wchar_t* text) {
    size_t i;
    printf("%s", label);
    for (i = 0; text[i] != 0; ++i) printf(i == 0 ? "%lx" : " %lx", (unsigned long)text[i]);
    printf("\n");
}

/* Paths are the bytes they are on Linux. */
static void print_path(const char* label, const char* text) { printf("%s%s\n", label, text); }
#endif

static int report_folder(unsigned long exit_code) {
    tarvos_onefile_char folder[TARVOS_ONEFILE_PATH_CAPACITY];
    const tarvos_onefile_char* main_module = tarvos_onefile_main_module_path();
    size_t length = tarvos_onefile_app_folder(folder, TARVOS_ONEFILE_PATH_CAPACITY);
    printf("folder length %lu\n", (unsigned long)length);
    print_path("folder ", folder);
    if (main_module != NULL) {
        print_path("main module ", main_module);
    } else {
        printf("main module <none>\n");
    }
#ifndef _WIN32
    {
        /* A second library of the application includes the header too: what it remembers is
         * its own, and nothing sets it. */
        const char* other = other_library_main_module_path();
        printf("other library %s\n", other != NULL ? other : "<none>");
    }
#endif
    fflush(stdout);
    return (int)exit_code;
}

int report_narrow(int argc, char** argv) {
    int i;
    printf("argc %d\n", argc);
    for (i = 0; i < argc; ++i) printf("argv[%d] %s\n", i, argv[i]);
    printf("argv[argc] %s\n", argv[argc] == NULL ? "null" : "set");
    /* What a ported program does with a file named on its command line: the C runtime's fopen
     * takes the name in the ANSI code page. */
    for (i = 2; i < argc; ++i) {
        FILE* file = fopen(argv[i], "rb");
        printf("opens[%d] %s\n", i, file != NULL ? "yes" : "no");
        if (file != NULL) fclose(file);
    }
    return report_folder(argc > 1 ? strtoul(argv[1], NULL, 0) : 0);
}

int report_wide(int argc, wchar_t** argv) {
    int i;
    printf("argc %d\n", argc);
    for (i = 0; i < argc; ++i) {
        char label[32];
        sprintf(label, "argv[%d] ", i);
        print_wide(label, argv[i]);
    }
    printf("argv[argc] %s\n", argv[argc] == NULL ? "null" : "set");
    return report_folder(argc > 1 ? wcstoul(argv[1], NULL, 0) : 0);
}

int report_without_arguments(void) {
    const char* code = getenv("AUTHORS_EXIT_CODE");
    return report_folder(code != NULL ? strtoul(code, NULL, 0) : 0);
}
