// Environment, win32 side of the seam.
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

#include "platform/os.h"

uint32_t os_get_environment_variable(const wchar_t* name, wchar_t* buffer, uint32_t size) {
    return GetEnvironmentVariableW(name, buffer, size);
}

void os_set_environment_variable(const wchar_t* name, const wchar_t* value) {
    SetEnvironmentVariableW(name, value);
}

void os_share_environment_variable(const wchar_t* name, const wchar_t* value) {
    // _wputenv takes "NAME=value" and keeps the text; it sets the process's block as well.
    size_t name_length = wcslen(name), value_length = wcslen(value);
    wchar_t* text = (wchar_t*)malloc((name_length + 1 + value_length + 1) * sizeof(wchar_t));
    if (text == nullptr) {
        SetEnvironmentVariableW(name, value);
        return;
    }
    wmemcpy(text, name, name_length);
    text[name_length] = L'=';
    wmemcpy(text + name_length + 1, value, value_length + 1);
    if (_wputenv(text) != 0) SetEnvironmentVariableW(name, value);
}
