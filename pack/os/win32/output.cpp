// The seam's writing side on Windows: temporary outputs, removed whatever ends the process
// before they are complete, and their completion.
#include "pack/os/os.h"

#include <windows.h>

#include <string.h>

#include <algorithm>

#include "pack/os/win32/wide_paths.h"

namespace pack::os {

namespace {

HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// The temporary file the console handler must remove. Only one output is open at a time.
wchar_t g_temp_path[32768];
volatile LONG g_temp_active = 0;

// Runs on a thread of its own when the user presses Ctrl+C or Ctrl+Break or closes the
// console. Returning FALSE passes the event on to the default handler, which ends the process.
BOOL WINAPI remove_temp_on_interrupt(DWORD) {
    if (InterlockedCompareExchange(&g_temp_active, 0, 0)) DeleteFileW(g_temp_path);
    return FALSE;
}

void guard_on_interrupt(const std::wstring& path) {
    static bool installed = false;
    if (path.size() >= sizeof g_temp_path / sizeof g_temp_path[0]) return;
    memcpy(g_temp_path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    InterlockedExchange(&g_temp_active, 1);
    if (!installed) installed = SetConsoleCtrlHandler(remove_temp_on_interrupt, TRUE) != 0;
}

// Six characters that make a name no other run uses. CREATE_NEW, not the name, guarantees
// that no existing file is taken; the name only has to collide rarely. Lower case and digits,
// since names that differ only in case are one name here.
std::string random_suffix() {
    static uint64_t counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t x = static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32) ^
                 (++counter * 0x9e3779b97f4a7c15u);
    // splitmix64's finaliser, so that neighbouring inputs give unrelated names.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    x ^= x >> 31;
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 6; ++i, x /= 36) suffix += alphabet[x % 36];
    return suffix;
}

// Creates the new file PREFIX + a suffix with FLAGS; 0 with its handle and "\\?\" path, or the
// error of the last attempt.
int create_new(const std::string& prefix, DWORD share, DWORD flags, HANDLE* handle, std::string* path,
               std::wstring* api) {
    int e = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS); ++attempt) {
        *path = prefix + random_suffix();
        if ((e = api_path(*path, api)) != 0) return e;
        *handle = CreateFileW(api->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, share, nullptr, CREATE_NEW, flags,
                              nullptr);
        if (*handle != INVALID_HANDLE_VALUE) return 0;
        e = static_cast<int>(GetLastError());
    }
    return e;
}

bool mark_for_deletion(HANDLE handle, bool on) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = on ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

int create_temporary(const std::string& prefix, std::string* path, FileHandle* file) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring api;
    // FILE_SHARE_DELETE lets the console handler remove the file while it is open. The file
    // takes the permissions its folder passes on, those of any new file there.
    if (int e = create_new(prefix, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_ATTRIBUTE_NORMAL, &handle, path, &api)) {
        return e;
    }
    // Marked for deletion, the file goes when its handle closes, however the process ends:
    // a failure, Ctrl+C, a closed console, TerminateProcess. commit_file lifts the mark; the
    // console handler covers the moment between that and the rename.
    if (!mark_for_deletion(handle, true)) {
        int e = static_cast<int>(GetLastError());
        CloseHandle(handle);
        DeleteFileW(api.c_str());
        return e;
    }
    guard_on_interrupt(api);
    *file = reinterpret_cast<FileHandle>(handle);
    return 0;
}

void forget_on_interrupt() { InterlockedExchange(&g_temp_active, 0); }

int create_anonymous(const std::string& prefix, FileHandle* file) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string path;
    std::wstring api;
    // The name stays visible while the handle is open (Windows cannot unlink an open file
    // without it), and the system removes the file when the handle closes.
    if (int e = create_new(prefix, FILE_SHARE_READ, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, &handle,
                           &path, &api)) {
        return e;
    }
    *file = reinterpret_cast<FileHandle>(handle);
    return 0;
}

int write_all(FileHandle file, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD n = 0;
        DWORD want = static_cast<DWORD>(std::min<size_t>(size, size_t{1} << 30));
        if (!WriteFile(handle_of(file), bytes, want, &n, nullptr)) return static_cast<int>(GetLastError());
        if (n == 0) return ERROR_DISK_FULL;
        bytes += n;
        size -= n;
    }
    return 0;
}

int commit_file(FileHandle file, bool) {
    HANDLE handle = handle_of(file);
    // Errors the file system defers (no space, quota, I/O) surface when the data is flushed.
    int result = FlushFileBuffers(handle) ? 0 : static_cast<int>(GetLastError());
    if (result == 0 && !mark_for_deletion(handle, false)) result = static_cast<int>(GetLastError());
    if (!CloseHandle(handle) && result == 0) result = static_cast<int>(GetLastError());
    return result;
}

int replace_file(const std::string& from, const std::string& to) {
    std::wstring from_api, to_api;
    if (int e = api_path(from, &from_api)) return e;
    if (int e = api_path(to, &to_api)) return e;
    return MoveFileExW(from_api.c_str(), to_api.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : static_cast<int>(GetLastError());
}

void remove_file(const std::string& path) {
    std::wstring api;
    if (api_path(path, &api) == 0) DeleteFileW(api.c_str());
}

int create_folder(const std::string& path) {
    std::wstring api;
    if (int e = api_path(path, &api)) return e;
    return CreateDirectoryW(api.c_str(), nullptr) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace pack::os
