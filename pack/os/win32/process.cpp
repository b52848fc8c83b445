// The seam's process side on Windows: the C runtime's streams, arguments and environment in
// UTF-16, the packer's own path, the console, processors.
#include "pack/os/os.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <stdio.h>

#include <algorithm>

#include "pack/os/win32/wide_paths.h"

namespace pack::os {

namespace {

// A console (not NUL or a serial port, the other character devices): it has a console mode.
bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode);
}

// Writes TEXT to a console as characters, in pieces that never end inside a surrogate pair.
bool write_console(HANDLE handle, const std::string& text) {
    std::wstring units = wide(text);
    size_t done = 0;
    while (done < units.size()) {
        size_t take = std::min<size_t>(units.size() - done, 8192);
        if (done + take < units.size() && take > 1 && units[done + take - 1] >= 0xd800 &&
            units[done + take - 1] <= 0xdbff) {
            --take;
        }
        DWORD written = 0;
        if (!WriteConsoleW(handle, units.data() + done, static_cast<DWORD>(take), &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

void prepare_process() {
    // In text mode the C runtime writes "\r\n" for "\n": binary mode gives scripts the same
    // bytes as on Linux, and a console ends a line at "\n" anyway.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // A path on a drive without a medium is an error to report, not a dialog to click away.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

int own_executable(std::string* path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return static_cast<int>(GetLastError());
        // GetModuleFileNameW cuts a long path silently: a result that fills the buffer may be cut.
        if (n < buffer.size()) {
            *path = narrow(buffer.data(), n);
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool standard_error_is_terminal() { return is_console(GetStdHandle(STD_ERROR_HANDLE)); }

void write_standard_error(const char* data, size_t size) {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (is_console(handle)) {
        write_console(handle, std::string(data, size));
        return;
    }
    DWORD written = 0;
    while (size > 0 && WriteFile(handle, data, static_cast<DWORD>(std::min<size_t>(size, 1 << 30)), &written, nullptr) &&
           written > 0) {
        data += written;
        size -= written;
    }
}

bool write_standard_output(const std::string& text) {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!is_console(handle)) return fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return fflush(stdout) == 0 && write_console(handle, text);
}

int processor_count() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    int count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
        for (DWORD_PTR bits = process_mask; bits; bits &= bits - 1) ++count;
    }
    if (count <= 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        count = static_cast<int>(info.dwNumberOfProcessors);
    }
    return std::max(count, 1);
}

std::vector<std::string> arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide_args) return args;
    for (int i = 0; i < count; ++i) args.push_back(narrow(wide_args[i], wcslen(wide_args[i])));
    LocalFree(wide_args);
    return args;
}

bool environment_variable(const char* name, std::string* value) {
    std::wstring wide_name = wide(name);
    std::wstring buffer(256, L'\0');
    for (;;) {
        SetLastError(NO_ERROR);
        DWORD n = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        // 0 is both "not set" and "set to nothing"; only the error code tells them apart.
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
            value->clear();
            return true;
        }
        if (n < buffer.size()) {
            *value = narrow(buffer.data(), n);
            return true;
        }
        buffer.resize(n);  // the size needed, terminator included
    }
}

}  // namespace pack::os
