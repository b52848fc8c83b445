/* The consumer's main module: greets through its second DLL, reads its data folder from where
   it was unpacked, and returns the number given as its first argument. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

__declspec(dllimport) const char* words_greeting(void);

/* Prints the first line of `relative`, a path below the folder this module was unpacked into. */
static void print_first_line(const wchar_t* main_module_path, const wchar_t* relative) {
    wchar_t path[4096];
    const wchar_t* slash = wcsrchr(main_module_path, L'\\');
    size_t folder = slash != NULL ? (size_t)(slash - main_module_path) : 0;
    char line[256] = "<missing>";
    FILE* file;
    swprintf(path, 4096, L"%.*ls\\%ls", (int)folder, main_module_path, relative);
    file = _wfopen(path, L"r");
    if (file != NULL) {
        if (fgets(line, sizeof line, file) == NULL) line[0] = 0;
        fclose(file);
    }
    line[strcspn(line, "\r\n")] = 0;
    printf("%ls: %s\n", relative, line);
}

__declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* main_module_path) {
    printf("%s\n", words_greeting());
    print_first_line(main_module_path, L"data\\message.txt");
    print_first_line(main_module_path, L"data\\sub\\nested.txt");
    fflush(stdout);
    return argc > 1 ? (int)wcstol(argv[1], NULL, 10) : 0;
}
