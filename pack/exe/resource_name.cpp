/*
 * Turns an option's value into a resource name: a text of digits alone becomes a numeric ID from 1
 * to 65535, anything else a text name that is checked for length, a leading '#' and printable
 * ASCII, then upper-cased. resource_name_text turns either kind back into text for display.
 */
#include "pack/exe/resource_name.h"

#include "pack/error.h"
#include "pack/options.h"

namespace pack::exe {

ResourceName parse_resource_name(const std::string& option, const std::string& text) {
    std::string shown = option + " " + printable(text);
    if (text.empty()) throw UsageError(option + ": must not be empty (a name, or an ID from 1 to 65535)");
    ResourceName name;
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        uint32_t id = 0;
        for (char c : text) {
            id = id * 10 + static_cast<uint32_t>(c - '0');
            // Stopping once the value passes 0xffff keeps a long run of digits such as
            // "99999999999" from overflowing uint32_t, and the check below then refuses it.
            // Leading zeros are harmless: "007" gives 7.
            if (id > 0xffff) break;
        }
        // "0" and "000" both give 0 and are refused here.
        if (id == 0 || id > 0xffff) throw UsageError(shown + ": an ID must be from 1 to 65535");
        name.id = static_cast<uint16_t>(id);
        return name;
    }
    if (text.size() > kMaxResourceNameLength) {
        throw UsageError(option + ": too long (" + std::to_string(text.size()) + " characters, at most " +
                         std::to_string(kMaxResourceNameLength) + ")");
    }
    if (text[0] == '#') {
        throw UsageError(shown + ": a name cannot start with '#' (Windows reads \"#N\" as the ID N and finds no "
                                 "other name starting with '#'); give an ID as digits alone");
    }
    for (char c : text) {
        // A byte of a non-ASCII UTF-8 character is negative when char is signed and above 0x7e
        // when it is unsigned, so either test refuses it, along with blanks and control
        // characters.
        if (c < 0x21 || c > 0x7e) {
            throw UsageError(shown + ": a name may hold only ASCII letters, digits and punctuation (Windows "
                                     "upper-cases a name by its own tables before it looks it up)");
        }
    }
    // A named resource gets id 0, not the struct's default of 1.
    name.id = 0;
    name.text = text;
    for (char& c : name.text) {
        // Only a to z change, so "Icon-2" is kept as "ICON-2".
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

std::string resource_name_text(const ResourceName& name) {
    return name.text.empty() ? std::to_string(name.id) : name.text;
}

}  // namespace pack::exe
