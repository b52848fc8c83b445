// The copy that does an ended cached start's removals: when a start leaves them to one, and
// the value that tells a copy what to do, which nothing else passes for.
#include <gtest/gtest.h>

#include <string>

#include "cache/leftover_copy.h"
#include "paths/bounded_text.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/run_reset.h"

namespace {

// The payload identifier that a value must name for a copy to act on it.
const wchar_t* const payload = L"00000000000000c1";
// Only the last component of this path must match the value's directory; the folder before it may
// differ.
const wchar_t* const expected = L"C:\\Users\\u\\AppData\\Local\\tarvos-onefile\\app-00000000000000c1";

// format_leftover_copy_value writes "pid payload directory". parse_leftover_copy_value accepts
// only a value with a numeric pid, single spaces, this payload, and an absolute directory, a UNC
// share included, whose last component equals the expected name.
TEST(LeftoverCopy, OnlyTheValueAStartMadeForThisPayloadTellsACopyWhatToDo) {
    wchar_t made[LEFTOVER_COPY_VALUE_CAPACITY];
    // The start's TEMP or profile may differ from the copy's: the folder may, the name may not.
    ASSERT_TRUE(format_leftover_copy_value(made, 4242, payload, L"D:\\Profiles\\u\\tarvos-onefile\\app-00000000000000c1"));
    EXPECT_EQ(std::wstring(made), L"4242 00000000000000c1 D:\\Profiles\\u\\tarvos-onefile\\app-00000000000000c1");
    struct Case {
        const wchar_t* value;
        bool copy;
    } const cases[] = {
        {made, true},
        {L"1", false},
        {L"", false},
        {L"4242 00000000000000c2 C:\\x\\app-00000000000000c1", false},  // another payload
        {L"4242 00000000000000c1 C:\\x\\other", false},                  // another name
        {L"4242 00000000000000c1 x\\app-00000000000000c1", false},        // not absolute
        {L"4242 00000000000000c1 app-00000000000000c1", false},
        {L"x 00000000000000c1 C:\\x\\app-00000000000000c1", false},
        {L"4242  00000000000000c1 C:\\x\\app-00000000000000c1", false},
        {L"4242 00000000000000c1 \\\\server\\share\\app-00000000000000c1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.value));
        // Preset so that a copy case shows the directory was overwritten; the preset is not
        // checked when parsing is refused.
        wchar_t directory[PATH_CAPACITY] = L"unchanged";
        EXPECT_EQ(parse_leftover_copy_value(c.value, payload, expected, directory), c.copy);
        // The prefix "4242 00000000000000c1 " is 4+1+16+1 = 22 characters, so the rest is the
        // directory.
        if (c.copy) EXPECT_EQ(std::wstring(directory), std::wstring(c.value).substr(22));
    }
}

// leftovers_may_remain answers from the folder's contents. A single older version of the same
// application is kept, and other applications' versions don't count. Two older versions, or any
// .new-/.old- sibling, call for a copy.
TEST(LeftoverCopy, ACopyOnlyWhenTheFolderShowsSomethingToRemove) {
    const std::wstring folder = L"C:\\Users\\u\\AppData\\Local\\tarvos-onefile";
    struct Case {
        const char* name;
        std::vector<std::wstring> beside;  // what else is in the folder
        bool keeps_newest;
        bool copy;
    } const cases[] = {
        {"alone", {}, true, false},
        {"one older version, which is kept", {L"app-00000000000000b1"}, true, false},
        {"two older versions", {L"app-00000000000000b1", L"app-00000000000000a1"}, true, true},
        {"another application's versions", {L"tool-00000000000000b1", L"tool-00000000000000a1"}, true, false},
        {"a sibling being filled or set aside", {L"app-00000000000000c1.new-AAAAAAAAAAA"}, true, true},
        {"an old version's sibling", {L"app-00000000000000b1.old-AAAAAAAAAAA"}, true, true},
        {"another spec: a sibling", {L"app-00000000000000c1.old-AAAAAAAAAAA"}, false, true},
        {"another spec: other names", {L"app-00000000000000b1", L"app-00000000000000a1"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case so that folders arranged for one case do not count in the next.
        reset_launcher_state();
        fake_os().files[folder].is_directory = true;
        // The expected directory itself is always present and never counts as a leftover.
        fake_os().files[std::wstring(expected)].is_directory = true;
        for (const std::wstring& name : c.beside) fake_os().files[folder + L"\\" + name].is_directory = true;
        // With keeps_newest false, older versions alone give no copy, but a sibling of the
        // expected name still does.
        EXPECT_EQ(leftovers_may_remain(expected, c.keeps_newest), c.copy);
    }
}

}  // namespace
