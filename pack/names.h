// The rules a file name must meet to go into the payload. The launcher writes each name below
// its extraction folder exactly as stored and checks nothing, so everything that could make a
// name mean something else on Windows (leave the folder, name a device or a stream, collide
// with another name) is refused here, before anything is written.
#pragma once

#include <stddef.h>

#include <map>
#include <string>
#include <utility>

namespace pack {

// Whose rules names meet: Windows' (everything below), or only those of the Linux launcher,
// which writes names as UTF-8 with '/' and refuses what could lead elsewhere (empty, "." and
// ".." components, '/' inside a name), Windows' devices and reserved characters being plain
// names there.
enum class NameRules { kWindows, kLinux };

// The longest name the launcher accepts, in UTF-16 code units.
constexpr size_t kMaxNameUnits = 1023;

// What is wrong with one path component as a Windows file or folder name, or "" if nothing.
// The component is UTF-8 text already decoded into code points.
std::string component_problem(const std::u32string& component);

// The rules component_problem applies, one at a time, for names of which only some pieces are
// known when packing (the literal text of a directory spec around its placeholders).
//
// True for a character Windows does not allow in a file name: the control characters, <>:"|?*
// and the separators \ and /.
bool is_forbidden_in_name(char32_t c);
// C as messages name it: "':'", "a control character (0x0A)", "a backslash".
std::string describe_character(char32_t c);
// True when Windows opens a device for COMPONENT in any folder: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM0-9, LPT0-9 (also with superscript 1-3), with or without an extension (what
// follows the first dot), whatever spaces end the name before it.
bool is_device_name(const std::u32string& component);

// The payload name of a file: REL_PATH (UTF-8, '/' between components, as found below the
// application folder) with backslashes, in UTF-16. Refuses, naming DISPLAY_PATH, a name that
// is not valid UTF-8, breaks a component rule, or is longer than kMaxNameUnits.
std::u16string payload_name(const std::string& rel_path, const std::string& display_path);

// The payload name of a file for the Linux target, where only the launcher's own rules hold: a
// name that is not valid UTF-8 (the launcher writes names as UTF-8) or holds a backslash (the
// payload's separator) is refused, naming DISPLAY_PATH, and so is one longer than
// kMaxNameUnits. Windows' rules (devices, reserved characters, trailing dots) do not apply.
std::u16string linux_payload_name(const std::string& rel_path, const std::string& display_path);

// Last check of a finished payload name, whatever made it: n >= 1 units, none 0, at most
// kMaxNameUnits, valid UTF-16, backslash-separated components that each pass
// component_problem (so no empty, ".", ".." or drive component, no colon). "" if fine. With
// NameRules::kLinux, the components need only be non-empty, not "." or "..", and free of '/'.
std::string payload_name_problem(const std::u16string& name, NameRules rules = NameRules::kWindows);

// Finds names that Windows would take for the same file: equal after simple uppercase folding
// of every code point (the way Windows file systems compare names), including a file whose
// name folds to that of a folder another file lives in.
class CaseCollisions {
public:
    // Adds the file REL_PATH (valid UTF-8, '/' separators); refuses, naming DISPLAY_PATH and
    // the earlier name, when it collides with a file or folder added before.
    void add(const std::string& rel_path, const std::string& display_path);

private:
    struct Seen {
        std::string rel_path;
        std::string display_path;
        bool is_folder;
    };
    void claim(const std::u32string& key, const std::string& rel_path, const std::string& display_path,
               bool is_folder);
    std::map<std::u32string, Seen> seen_;
};

}  // namespace pack
