/* The consumer's main module: an ordinary main() made into the main module by the header's
   macro. It greets through its second DLL, reads its data folder from where it was unpacked,
   and returns the number given as its first argument. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tarvos_onefile.h>

__declspec(dllimport) const char* words_greeting(void);

/* Prints the first line of RELATIVE, a path below the folder the application was unpacked
   into. */
static void print_first_line(const wchar_t* relative) {
    wchar_t path[TARVOS_ONEFILE_PATH_CAPACITY];
    char line[256] = "<missing>";
    FILE* file;
    size_t folder = tarvos_onefile_app_folder(path, TARVOS_ONEFILE_PATH_CAPACITY);
    swprintf(path + folder, TARVOS_ONEFILE_PATH_CAPACITY - folder, L"\\%ls", relative);
    file = _wfopen(path, L"r");
    if (file != NULL) {
        if (fgets(line, sizeof line, file) == NULL) line[0] = 0;
        fclose(file);
    }
    line[strcspn(line, "\r\n")] = 0;
    printf("%ls: %s\n", relative, line);
}

static int consumer_main(int argc, char** argv) {
    printf("%s\n", words_greeting());
    print_first_line(L"data\\message.txt");
    print_first_line(L"data\\sub\\nested.txt");
    fflush(stdout);
    return argc > 1 ? atoi(argv[1]) : 0;
}

TARVOS_ONEFILE_MAIN(consumer_main)
