/* The report of the header test applications (tests/e2e/authors, report.h) on Linux: the same
 * lines as on Windows, with wide arguments printed as their code points in hex, so that the
 * test sees exactly what the header's UTF-8 decoding gave. A translation unit apart from
 * run_code: the folder and path it prints reach it only through what tarvos_onefile.h
 * remembers. Written in the common part of C89 and C++ (authors_report.cpp compiles it as
 * C++). */
#include <tarvos_onefile.h>

#include <stdio.h>
#include <stdlib.h>

#include "other_library.h"
#include "report.h"

static int report_folder(unsigned long exit_code) {
    char folder[TARVOS_ONEFILE_PATH_CAPACITY];
    const char* main_module = tarvos_onefile_main_module_path();
    const char* other = other_library_main_module_path();
    size_t length = tarvos_onefile_app_folder(folder, TARVOS_ONEFILE_PATH_CAPACITY);
    printf("folder length %lu\n", (unsigned long)length);
    printf("folder %s\n", folder);
    printf("main module %s\n", main_module != NULL ? main_module : "<none>");
    printf("other library %s\n", other != NULL ? other : "<none>");
    fflush(stdout);
    return (int)exit_code;
}

int report_narrow(int argc, char** argv) {
    int i;
    printf("argc %d\n", argc);
    for (i = 0; i < argc; ++i) printf("argv[%d] %s\n", i, argv[i]);
    printf("argv[argc] %s\n", argv[argc] == NULL ? "null" : "set");
    /* What a ported program does with a file named on its command line. */
    for (i = 2; i < argc; ++i) {
        FILE* file = fopen(argv[i], "rb");
        printf("opens[%d] %s\n", i, file != NULL ? "yes" : "no");
        if (file != NULL) fclose(file);
    }
    return report_folder(argc > 1 ? strtoul(argv[1], NULL, 0) : 0);
}

int report_wide(int argc, wchar_t** argv) {
    int i;
    size_t at;
    printf("argc %d\n", argc);
    for (i = 0; i < argc; ++i) {
        printf("argv[%d]", i);
        for (at = 0; argv[i][at] != 0; ++at) printf(" %lx", (unsigned long)argv[i][at]);
        printf("\n");
    }
    printf("argv[argc] %s\n", argv[argc] == NULL ? "null" : "set");
    return report_folder(argc > 1 ? wcstoul(argv[1], NULL, 0) : 0);
}

int report_without_arguments(void) {
    const char* code = getenv("AUTHORS_EXIT_CODE");
    return report_folder(code != NULL ? strtoul(code, NULL, 0) : 0);
}
