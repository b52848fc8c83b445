// Standard stream query and the failure message box, win32 side of the seam.
#include <windows.h>

#include "platform/os.h"
#include "platform/win32/window_station.h"

typedef DWORD(WINAPI* file_type_function)(HANDLE);

bool os_standard_stream_reaches_anything(int stream) {
    HANDLE handle = GetStdHandle(stream == OS_STANDARD_OUTPUT ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    // The runtime opens a standard stream on such a handle only when its type can be told.
    // Looked up here, as only an executable with the option asks: the import table stays as
    // it is for every other.
    file_type_function file_type =
        (file_type_function)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFileType");
    if (file_type == nullptr) return true;
    SetLastError(NO_ERROR);
    return file_type(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

typedef int(WINAPI* message_box_function)(HWND, LPCWSTR, LPCWSTR, UINT);
typedef HWINSTA(WINAPI* window_station_function)(void);
typedef BOOL(WINAPI* object_information_function)(HANDLE, int, PVOID, DWORD, LPDWORD);

// A service, or a task that runs whether the user is logged on or not, has a station of its own
// that nobody sees: a box there waits for a click that never comes, and the process with it.
// When it cannot be told, the box is shown, as before.
bool on_a_visible_window_station(HMODULE user32) {
    window_station_function station = (window_station_function)(void*)GetProcAddress(user32, "GetProcessWindowStation");
    object_information_function information =
        (object_information_function)(void*)GetProcAddress(user32, "GetUserObjectInformationW");
    if (station == nullptr || information == nullptr) return true;
    HWINSTA own = station();
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    if (own == nullptr || !information(own, UOI_FLAGS, &flags, sizeof flags, &needed)) return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

void os_show_failure_dialog(const wchar_t* text) {
    // From the system directory only: the folder of the executable (a downloads folder, say)
    // is no place to take a library from.
    HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (user32 == nullptr) return;
    message_box_function message_box = (message_box_function)(void*)GetProcAddress(user32, "MessageBoxW");
    if (message_box == nullptr || !on_a_visible_window_station(user32)) return;
    static wchar_t program[4097];
    DWORD length = GetModuleFileNameW(nullptr, program, 4097);
    const wchar_t* caption = L"Error";
    if (length > 0 && length < 4097) {
        caption = program;
        for (DWORD i = 0; i < length; ++i) {
            if (program[i] == L'\\' || program[i] == L'/') caption = program + i + 1;
        }
    }
    message_box(nullptr, text, caption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
