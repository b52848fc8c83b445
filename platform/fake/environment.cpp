// Environment, fake side of the seam: the variables live in FakeOs::environment.
#include <wchar.h>

#include "platform/fake/fake_os.h"
#include "platform/os.h"

uint32_t os_get_environment_variable(const wchar_t* name, wchar_t* buffer, uint32_t size) {
    if (fake_os_call("GetEnvironmentVariableW", narrow(name))) return 0;
    auto found = fake_os().environment.find(name);
    if (found == fake_os().environment.end()) return 0;
    const std::wstring& value = found->second;
    // When the buffer is too small, the size needed including the terminator is returned: the
    // value "abc" with size 3 gives 4. On success the length without the terminator is returned. A
    // missing name and an injected failure both give 0.
    if (value.size() + 1 > size) return (uint32_t)value.size() + 1;
    wmemcpy(buffer, value.c_str(), value.size() + 1);
    return (uint32_t)value.size();
}

void os_set_environment_variable(const wchar_t* name, const wchar_t* value) {
    if (fake_os_call("SetEnvironmentVariableW",
                     narrow(name) + (value != nullptr ? "=" + narrow(value) : std::string()))) {
        return;
    }
    if (value == nullptr) {
        fake_os().environment.erase(name);
    } else {
        fake_os().environment[name] = value;
    }
}

void os_share_environment_variable(const wchar_t* name, const wchar_t* value) {
    if (fake_os_call("_wputenv", narrow(name) + "=" + narrow(value))) return;
    // Both maps are written, so the process environment and the runtime's copy agree.
    fake_os().environment[name] = value;
    fake_os().runtime_environment[name] = value;
}
