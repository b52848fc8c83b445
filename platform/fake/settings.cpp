// The executable's settings section, fake side of the seam: FakeOs::settings_section. Not a
// recorded call, as the real one makes no system call.
#include "platform/fake/fake_os.h"
#include "platform/os.h"

bool os_settings_section(const uint8_t** start, uint64_t* size) {
    if (!fake_os().has_settings_section) return false;
    *start = (const uint8_t*)fake_os().settings_section.data();
    *size = fake_os().settings_section.size();
    return true;
}
