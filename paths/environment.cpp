// Environment access by ASCII name. Operating-system independent.
#include "paths/environment.h"

#include <stdint.h>

#include "paths/bounded_text.h"
#include "platform/os.h"

static wchar_t env_name[ENV_NAME_CAPACITY];
static wchar_t env_value[ENV_VALUE_CAPACITY];

static const wchar_t* widen_name(const char* name) {
    env_name[0] = 0;
    append_narrow_widened(env_name, name, ENV_NAME_CAPACITY);
    return env_name;
}

wchar_t* env_get(const char* name) { return env_get_wide(widen_name(name)); }

wchar_t* env_get_wide(const wchar_t* name) {
    uint32_t length = os_get_environment_variable(name, env_value, ENV_VALUE_CAPACITY);
    // 0: absent or empty. A length that is not below the capacity is the size the value would
    // need: it did not fit.
    if (length == 0 || length >= ENV_VALUE_CAPACITY) return nullptr;
    return duplicate_wide(env_value);
}

void env_set(const char* name, const wchar_t* value) {
    os_set_environment_variable(widen_name(name), value);
}

void env_unset(const char* name) { os_set_environment_variable(widen_name(name), nullptr); }
