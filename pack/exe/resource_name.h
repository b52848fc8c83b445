// The name a resource is stored under at the tree's second level: a number (an ID) or a text.
// Windows' resource compiler stores a text upper-cased, and FindResource upper-cases the text
// it is given before it searches, so a name is found whatever case a program asks in.
#pragma once

#include <stdint.h>

#include <string>

namespace pack::exe {

struct ResourceName {
    uint16_t id = 1;   // the ID, when TEXT is empty
    std::string text;  // upper-case printable ASCII; the resource is named when not empty
};

// The longest text accepted as a name. The tree could hold 65535 UTF-16 units; a name that
// programs look up is a short identifier, and a longer one is a mistake.
constexpr size_t kMaxResourceNameLength = 256;

// Reads the value TEXT of OPTION: digits alone are an ID from 1 to 65535; anything else is a
// name, kept upper-cased. Refuses, as UsageError naming OPTION and showing TEXT as typed: an
// empty text, an ID out of range, a name longer than kMaxResourceNameLength, a name starting
// with '#' (FindResource reads "#N" as the ID N and finds no other such name), and a name with
// anything but printable ASCII other than a blank (Windows upper-cases a name by its own tables
// before it compares; beyond ASCII those may not agree with ours).
ResourceName parse_resource_name(const std::string& option, const std::string& text);

// "7" for an ID, the text for a name: as `info` shows it.
std::string resource_name_text(const ResourceName& name);

}  // namespace pack::exe
