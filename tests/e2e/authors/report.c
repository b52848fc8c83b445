/* The report of the header test applications. A translation unit apart from run_code: the
 * folder and path it prints reach it only through what tarvos_onefile.h remembers. Written in
 * the common part of C89 and C++ (report.cpp compiles it as C++). */
#include <tarvos_onefile.h>
/* After the header, which declares the one Win32 call both make: the two declarations meet. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "report.h"

static void print_wide(const char* label, const wchar_t* text) {
    static char utf8[4 * TARVOS_ONEFILE_PATH_CAPACITY];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL) == 0) {
        utf8[0] = 0;
    }
    printf("%s%s\n", label, utf8);
}

static int report_folder(unsigned long exit_code) {
    wchar_t folder[TARVOS_ONEFILE_PATH_CAPACITY];
    const wchar_t* main_module = tarvos_onefile_main_module_path();
    size_t length = tarvos_onefile_app_folder(folder, TARVOS_ONEFILE_PATH_CAPACITY);
    printf("folder length %lu\n", (unsigned long)length);
    print_wide("folder ", folder);
    print_wide("main module ", main_module != NULL ? main_module : L"<none>");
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
