// System error texts, fake side of the seam.
#include <stdlib.h>
#include <string.h>

#include "platform/fake/fake_os.h"
#include "platform/os.h"

uint32_t os_format_system_message(uint32_t code, char** text) {
    *text = nullptr;
    auto found = fake_os().system_messages.find(code);
    // fake_os_call runs first, so every query is logged even when no text is known. *text stays
    // null whenever 0 is returned.
    if (fake_os_call("FormatMessageA", std::to_string(code)) ||
        found == fake_os().system_messages.end()) {
        return 0;
    }
    *text = strdup(found->second.c_str());
    return (uint32_t)found->second.size();
}

void os_free_system_message(char* text) { free(text); }

// Only the fake calls that fail set last_error; a success does not clear it.
uint32_t os_last_error(void) { return fake_os().last_error; }
