/* A stand-in for a Windows signer, for the Windows packer's signing tests under wine: it
 * "signs" a file by copying in a signature prepared for it beforehand (by osslsigncode on the
 * Linux side), found by the file's name in a folder:
 *
 *   sign_standin PREPARED FILE        signs FILE in place, as signtool does
 *   sign_standin PREPARED IN OUT      writes the signed copy of IN to OUT, as osslsigncode does
 *   sign_standin hang FILE            never ends (for the time limit)
 *
 * It prints the arguments it got, one per line, so that a test sees them as the program got
 * them; a missing prepared file ends it with exit code 5. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

static void print_utf8(const wchar_t* text) {
    char buffer[4 * 32768];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
    if (n > 0) fwrite(buffer, 1, (size_t)(n - 1), stdout);
}

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        printf("argument %d: ", i);
        print_utf8(argv[i]);
        printf("\n");
    }
    fflush(stdout);
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: sign_standin PREPARED FILE | PREPARED IN OUT\n");
        return 2;
    }
    if (wcscmp(argv[1], L"hang") == 0) {
        Sleep(INFINITE);
    }
    const wchar_t* in = argv[2];
    const wchar_t* out = argc == 4 ? argv[3] : argv[2];
    const wchar_t* name = in;
    for (const wchar_t* p = in; *p; ++p) {
        if (*p == L'\\' || *p == L'/') name = p + 1;
    }
    wchar_t prepared[32768];
    _snwprintf(prepared, 32768, L"%ls\\%ls", argv[1], name);
    prepared[32767] = 0;
    if (!CopyFileW(prepared, out, FALSE)) {
        printf("no prepared signature for ");
        print_utf8(name);
        printf(" (error %lu)\n", GetLastError());
        return 5;
    }
    return 0;
}
