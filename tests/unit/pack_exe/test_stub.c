/* A stand-in for the launcher stub, built like it (GUI subsystem, static, stripped), that the
 * exe tests pack and run under wine. It finds its payload the way the launcher does, through
 * the ".tvpay" header in its own loaded image, and reports by exit code what it saw:
 *
 *   test_stub.exe                  -> 0
 *   test_stub.exe check SIZE HASH  -> 0 when the payload is SIZE bytes whose FNV-1a 64 hash is
 *                                     HASH (16 hex digits) and the manifest and icon group
 *                                     resources are there; otherwise the code of the first
 *                                     thing missing (see below).
 *   test_stub.exe icon NAME        -> 0 when LoadIcon finds an icon group under NAME in its own
 *                                     image (a name, in any case, or "#N" for the ID N), as a
 *                                     program that loads its window's icon by name does;
 *                                     NO_ICON otherwise.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { OK = 0, BAD_ARGUMENTS = 2, NO_PAYLOAD = 3, WRONG_SIZE = 4, WRONG_HASH = 5, NO_MANIFEST = 6, NO_ICON = 7 };

static int find_payload(const uint8_t** start, uint32_t* size) {
    const uint8_t* base = (const uint8_t*)GetModuleHandleW(NULL);
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
    const IMAGE_NT_HEADERS64* nt = (const IMAGE_NT_HEADERS64*)(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (memcmp(section->Name, ".tvpay\0\0", IMAGE_SIZEOF_SHORT_NAME) == 0) {
            *start = base + section->VirtualAddress;
            *size = section->Misc.VirtualSize;
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 1) return OK;
    if (argc == 3 && strcmp(argv[1], "icon") == 0) return LoadIconA(GetModuleHandleA(NULL), argv[2]) ? OK : NO_ICON;
    if (argc != 4 || strcmp(argv[1], "check") != 0) return BAD_ARGUMENTS;
    const uint8_t* payload;
    uint32_t size;
    if (!find_payload(&payload, &size)) return NO_PAYLOAD;
    if (size != strtoul(argv[2], NULL, 10)) return WRONG_SIZE;
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint32_t i = 0; i < size; ++i) hash = (hash ^ payload[i]) * 0x100000001b3ull;
    char text[17];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)hash);
    if (strcmp(text, argv[3]) != 0) return WRONG_HASH;
    if (!FindResourceW(NULL, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) return NO_MANIFEST;
    if (!FindResourceW(NULL, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14))) return NO_ICON;
    if (!LoadIconW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(1))) return NO_ICON;
    return OK;
}
