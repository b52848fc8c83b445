/*
 * Scans the fake platform's call log in order, collecting every entry that begins with a prefix or
 * finding the index of the first one.
 */
#include "tests/unit/call_log.h"

#include <algorithm>

#include "platform/fake/fake_os.h"

std::vector<std::string> calls_starting(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& call : fake_os().calls) {
        // rfind starting at position 0 can match only at the very start.
        if (call.rfind(prefix, 0) == 0) found.push_back(call);
    }
    return found;
}

size_t position_of(const std::string& prefix) {
    auto& calls = fake_os().calls;
    auto found = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    return found == calls.end() ? std::string::npos : (size_t)(found - calls.begin());
}
