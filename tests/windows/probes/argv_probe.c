/* An ordinary C program with main, as a ported program is before it is packed: it prints, for
 * each argument, the bytes the C runtime gave its main and the bytes tarvos_onefile.h's
 * TARVOS_ONEFILE_MAIN would give, converted from the same command line's UTF-16 arguments.
 * Output: "acp N", then one line per argument after argv[0]: "runtime HEX header HEX". */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>

#include <tarvos_onefile.h>

static void print_hex(const char* label, const char* text) {
    printf("%s ", label);
    for (; *text != 0; ++text) printf("%02x", (unsigned)(unsigned char)*text);
}

int main(int argc, char** argv) {
    int wide_count = 0;
    int i;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
    char** header = tarvos_onefile_ansi_arguments_(wide_count, wide);
    printf("acp %u\n", GetACP());
    for (i = 1; i < argc || i < wide_count; ++i) {
        print_hex("runtime", i < argc ? argv[i] : "<none>");
        print_hex(" header", i < wide_count ? header[i] : "<none>");
        printf("\n");
    }
    free(header);
    LocalFree(wide);
    return 0;
}
