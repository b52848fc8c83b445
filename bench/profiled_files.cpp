// The real file calls of platform/win32/files.cpp, each one timed: linked in its place into
// extract_bench_profile, which reports where the writing half of the extraction goes.
#include <windows.h>

#include "bench/profiled_files.h"
#include "platform/os.h"

file_call_profile file_profile;

static long long counter_now(void) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

os_handle os_create_file_for_writing(const wchar_t* path) {
    long long start = counter_now();
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    file_profile.create.add(counter_now() - start);
    return file;
}

bool os_write_file(os_handle file, const void* bytes, uint32_t size) {
    long long start = counter_now();
    DWORD written = 0;
    bool ok = WriteFile(file, bytes, size, &written, nullptr) != 0;
    file_profile.write.add(counter_now() - start);
    return ok;
}

void os_close_handle(os_handle handle) {
    long long start = counter_now();
    CloseHandle(handle);
    file_profile.close.add(counter_now() - start);
}

bool os_create_directory(const wchar_t* path) {
    long long start = counter_now();
    bool ok = CreateDirectoryW(path, nullptr) != 0;
    DWORD error = GetLastError();
    file_profile.create_directory.add(counter_now() - start);
    // The caller reads the reason of a failure (already there or not).
    SetLastError(error);
    return ok;
}
