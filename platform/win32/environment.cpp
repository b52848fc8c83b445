// Environment, win32 side of the seam.
#include <windows.h>

#include "platform/os.h"

uint32_t os_get_environment_variable(const wchar_t* name, wchar_t* buffer, uint32_t size) {
    return GetEnvironmentVariableW(name, buffer, size);
}

void os_set_environment_variable(const wchar_t* name, const wchar_t* value) {
    SetEnvironmentVariableW(name, value);
}
