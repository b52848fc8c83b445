/* The main module of the tiny application the exe tests pack with the real launcher (when the
 * cross build has made one): it exits 23 when the file packed beside it was extracted with its
 * contents, 24 otherwise, so the exit code shows that the launcher found the payload in its
 * .tvpay section, unpacked it and ran this. */
#include <windows.h>

#include <string.h>
#include <wchar.h>

__declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* main_module_path) {
    (void)argc;
    (void)argv;
    wchar_t path[MAX_PATH + 32];
    if (wcslen(main_module_path) >= MAX_PATH) return 24;
    wcscpy(path, main_module_path);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) return 24;
    wcscpy(slash + 1, L"sub\\hello.txt");
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return 24;
    char text[16] = {0};
    DWORD got = 0;
    BOOL ok = ReadFile(file, text, sizeof text - 1, &got, NULL);
    CloseHandle(file);
    return ok && got == 6 && memcmp(text, "hello\n", 6) == 0 ? 23 : 24;
}
