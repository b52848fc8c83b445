// The text work of the packer's Windows side, run natively: the "\\?\" form every path takes
// before a file call, and names converted between UTF-16 and UTF-8 without loss.
#include <gtest/gtest.h>

#include <string>

#include "pack/os/wide_text.h"
#include "pack/os/windows_path.h"
#include "pack/text.h"

using namespace pack;
using namespace pack::os;

namespace {

struct LongPathCase {
    const char* path;
    const char* base;  // the current folder, or that of the path's drive
    const char* want;
};

TEST(WindowsLongPath, EveryFormBecomesOneVerbatimAbsolutePath) {
    const LongPathCase cases[] = {
        // Drive paths, either slash, resolved lexically as the system does it.
        {"C:\\app\\x.dll", "", "\\\\?\\C:\\app\\x.dll"},
        {"C:/app/x.dll", "", "\\\\?\\C:\\app\\x.dll"},
        {"c:\\app\\\\sub\\.\\x.dll", "", "\\\\?\\c:\\app\\sub\\x.dll"},
        {"C:\\app\\sub\\..\\x.dll", "", "\\\\?\\C:\\app\\x.dll"},
        {"C:\\..\\..\\x.dll", "", "\\\\?\\C:\\x.dll"},
        {"C:\\", "", "\\\\?\\C:\\"},
        {"C:\\app\\", "", "\\\\?\\C:\\app"},
        // Names the system's own completion would change stay as they are: the packer opens
        // exactly what it listed.
        {"C:\\app\\dir.\\x.txt ", "", "\\\\?\\C:\\app\\dir.\\x.txt "},
        {"C:\\app\\nul.txt", "", "\\\\?\\C:\\app\\nul.txt"},
        {"C:\\app\\...", "", "\\\\?\\C:\\app\\..."},
        // Completed by the current folder.
        {"app\\x.dll", "Z:\\work", "\\\\?\\Z:\\work\\app\\x.dll"},
        {"..\\app", "Z:\\work\\sub", "\\\\?\\Z:\\work\\app"},
        {".", "Z:\\work", "\\\\?\\Z:\\work"},
        {"\\app", "Z:\\work\\sub", "\\\\?\\Z:\\app"},
        {"/app", "\\\\server\\share\\work", "\\\\?\\UNC\\server\\share\\app"},
        {"C:app", "C:\\current\\on\\c", "\\\\?\\C:\\current\\on\\c\\app"},
        {"C:", "C:\\current", "\\\\?\\C:\\current"},
        {"app", "\\\\server\\share\\", "\\\\?\\UNC\\server\\share\\app"},
        // UNC paths.
        {"\\\\server\\share\\app\\x.dll", "", "\\\\?\\UNC\\server\\share\\app\\x.dll"},
        {"//server/share/app/../x.dll", "", "\\\\?\\UNC\\server\\share\\x.dll"},
        {"\\\\server\\share", "", "\\\\?\\UNC\\server\\share\\"},
        // Already verbatim: only '/' becomes '\'.
        {"\\\\?\\C:\\app\\..\\x", "", "\\\\?\\C:\\app\\..\\x"},
        {"\\\\?\\UNC\\server\\share\\x", "", "\\\\?\\UNC\\server\\share\\x"},
        {"\\\\?\\C:\\app/x", "", "\\\\?\\C:\\app\\x"},
        // Device paths: drives become verbatim drive paths, others stay.
        {"\\\\.\\C:\\app\\..\\x", "", "\\\\?\\C:\\x"},
        {"\\\\.\\pipe\\name", "", "\\\\.\\pipe\\name"},
        // A base that is itself verbatim still completes a relative path.
        {"app", "\\\\?\\C:\\long", "\\\\?\\C:\\long\\app"},
    };
    for (const LongPathCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.base);
        EXPECT_EQ(windows_long_path(c.path, c.base), c.want);
    }
}

// The absolute form handed to other programs: completed as the packer's own calls complete a
// path, without the "\\?\" prefix that not every program takes.
TEST(WindowsLongPath, AbsoluteFormForOtherPrograms) {
    const LongPathCase cases[] = {
        {"-x.exe", "C:\\work", "C:\\work\\-x.exe"},
        {"out/-x.exe", "C:\\work\\", "C:\\work\\out\\-x.exe"},
        {"\\-x.exe", "D:\\work\\sub", "D:\\-x.exe"},
        {"C:-x.exe", "C:\\on c", "C:\\on c\\-x.exe"},
        {"-x.exe", "\\\\server\\share\\work", "\\\\server\\share\\work\\-x.exe"},
        {"-x.exe", "\\\\?\\C:\\long", "C:\\long\\-x.exe"},
        {"D:\\out\\..\\x.exe", "C:\\work", "D:\\x.exe"},
        {"//server/share/x.exe", "", "\\\\server\\share\\x.exe"},
        // Verbatim and device paths are absolute already and stay as they are.
        {"\\\\?\\C:\\a\\x.exe", "C:\\work", "\\\\?\\C:\\a\\x.exe"},
        {"\\\\?\\UNC\\server\\share\\x.exe", "", "\\\\?\\UNC\\server\\share\\x.exe"},
        // Without an absolute base nothing completes a relative path.
        {"-x.exe", "", "-x.exe"},
    };
    for (const LongPathCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.base);
        EXPECT_EQ(pack::os::windows_absolute_path(c.path, c.base), c.want);
    }
}

TEST(WindowsLongPath, KindOfEachForm) {
    EXPECT_EQ(windows_path_kind("\\\\?\\C:\\x"), WindowsPathKind::verbatim);
    EXPECT_EQ(windows_path_kind("\\\\.\\pipe\\x"), WindowsPathKind::verbatim);
    EXPECT_EQ(windows_path_kind("\\\\.\\C:\\x"), WindowsPathKind::drive_absolute);
    EXPECT_EQ(windows_path_kind("\\\\server\\share"), WindowsPathKind::unc);
    EXPECT_EQ(windows_path_kind("C:\\x"), WindowsPathKind::drive_absolute);
    EXPECT_EQ(windows_path_kind("C:/x"), WindowsPathKind::drive_absolute);
    EXPECT_EQ(windows_path_kind("C:x"), WindowsPathKind::drive_relative);
    EXPECT_EQ(windows_path_kind("C:"), WindowsPathKind::drive_relative);
    EXPECT_EQ(windows_path_kind("\\x"), WindowsPathKind::rooted);
    EXPECT_EQ(windows_path_kind("x\\y"), WindowsPathKind::relative);
    EXPECT_EQ(windows_path_kind("1:x"), WindowsPathKind::relative);
}

TEST(WindowsLongPath, RelativeFormsWithoutAnAbsoluteBaseAreLeftAsTheyAre) {
    // The Windows side always passes an absolute current folder; without one there is nothing
    // to complete with, and nothing may loop.
    EXPECT_EQ(windows_long_path("app/x", ""), "app\\x");
    EXPECT_EQ(windows_long_path("\\app", "relative"), "\\app");
    EXPECT_EQ(windows_long_path("C:app", ""), "C:app");
}

TEST(WideText, RoundTripsEveryUnitSequenceIncludingUnpairedSurrogates) {
    const std::u16string cases[] = {
        u"",
        u"app.exe",
        u"r\u00e9sum\u00e9\\\u65e5\u672c\u8a9e",
        u"emoji_\U0001F600",
        std::u16string(1, u'\xd800'),             // a high surrogate alone
        std::u16string(u"x") + u'\xdc00' + u"y",  // a low surrogate alone
        std::u16string(1, u'\xdbff') + u'\xdbff',  // two highs
        std::u16string(1, u'\xdc00') + u'\xd800',  // low then high: no pair
    };
    for (const std::u16string& units : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(units.begin(), units.end())));
        std::string text = wtf8_from_utf16(units);
        std::optional<std::u16string> back = utf16_from_wtf8(text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, units);
        // Valid UTF-16 gives exactly UTF-8; an unpaired surrogate gives bytes UTF-8 refuses, so
        // the name checks refuse the name.
        bool valid = decode_utf16(units).has_value();
        EXPECT_EQ(decode_utf8(text).has_value(), valid);
        if (valid) EXPECT_EQ(text, encode_utf8(*decode_utf16(units)));
    }
}

TEST(WideText, LoneSurrogateIsItsThreeBytes) {
    EXPECT_EQ(wtf8_from_utf16(std::u16string(1, u'\xd800')), "\xed\xa0\x80");
    EXPECT_EQ(wtf8_from_utf16(std::u16string(1, u'\xdfff')), "\xed\xbf\xbf");
    EXPECT_EQ(wtf8_from_utf16(u"\U0001F600"), "\xf0\x9f\x98\x80");
}

TEST(WideText, RefusesBytesThatAreNoUtf8) {
    for (const char* bad : {"\xff", "\x80", "\xc0\x80", "\xe0\x80\x80", "\xf4\x90\x80\x80", "\xe2\x82", "a\xc3"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(bad)));
        EXPECT_FALSE(utf16_from_wtf8(bad).has_value());
    }
}

}  // namespace
