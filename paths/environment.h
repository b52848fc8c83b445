// Environment variables by ASCII name. The values that parent and child instance hand to each
// other travel this way. A variable set to the empty string counts as absent.
#pragma once

#include <wchar.h>

enum {
    ENV_NAME_CAPACITY = 40,      // names of up to 39 characters
    ENV_VALUE_CAPACITY = 32768,  // the largest value the platform keeps, and its terminator
};

// An owned heap copy of the value (release with free), or null when the variable is absent,
// empty, longer than 32767 units or the copy cannot be allocated. A name that does not fit
// ends the process.
wchar_t* env_get(const char* name);
wchar_t* env_get_wide(const wchar_t* name);

// Set or remove a variable of this process; later child processes inherit the change. The
// result is not examined.
void env_set(const char* name, const wchar_t* value);
void env_unset(const char* name);
