// The rules of --extract-dir as pure functions: which specs are refused and why, the build-time
// tokens, the SHA-256 behind {PAYLOAD_ID} (and behind signature digests, with SHA-1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/extract_dir_spec.h"
#include "pack/sha1.h"
#include "pack/sha256.h"

using namespace pack;

namespace {

template <size_t N>
std::string hex(const std::array<uint8_t, N>& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string sha256_hex(const std::string& data) {
    Sha256 hash;
    hash.add(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    return hex(hash.finish());
}

TEST(Sha256, KnownDigests) {
    // FIPS 180-4 examples, and lengths either side of the one-block and two-block padding.
    struct Case {
        std::string data;
        const char* digest;
    } const cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        EXPECT_EQ(sha256_hex(c.data), c.digest);
    }
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    std::string data;
    for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7 + (i >> 3));
    std::string whole = sha256_hex(data);
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 127u, 4096u}) {
        SCOPED_TRACE(piece);
        Sha256 hash;
        for (size_t at = 0; at < data.size(); at += piece) {
            hash.add(reinterpret_cast<const uint8_t*>(data.data()) + at, std::min(piece, data.size() - at));
        }
        EXPECT_EQ(hex(hash.finish()), whole);
    }
}

// The known digests and the pieces above, once more with the portable rounds alone: on a
// processor with SHA extensions the tests above ran those; here the others.
TEST(Sha256, PortableRoundsGiveTheSameDigests) {
    std::string data;
    for (int i = 0; i < 300000; ++i) data += static_cast<char>((i * 2654435761u) >> 13);
    std::vector<std::string> with_extensions;
    for (size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 1000u, 300000u}) {
        with_extensions.push_back(sha256_hex(data.substr(0, size)));
    }
    bool before = pack::sha256_uses_processor_extensions(false);
    size_t i = 0;
    for (size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 1000u, 300000u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(sha256_hex(data.substr(0, size)), with_extensions[i++]);
    }
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    pack::sha256_uses_processor_extensions(before);
}

TEST(Sha1, KnownDigests) {
    struct Case {
        std::string data;
        const char* digest;
    } const cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        for (size_t piece : {1u, 63u, 64u, 1000000u}) {
            pack::Sha1 hash;
            for (size_t at = 0; at < c.data.size(); at += piece) {
                hash.add(reinterpret_cast<const uint8_t*>(c.data.data()) + at, std::min(piece, c.data.size() - at));
            }
            EXPECT_EQ(hex(hash.finish()), c.digest);
        }
    }
}

TEST(ExtractDirSpec, Accepted) {
    const char* const specs[] = {
        "{TEMP}\\myapp_{PID}_{RANDOM}",
        "{temp}\\myapp",
        "{HOME}\\.apps\\{NAME}",
        "{CACHE_DIR}\\tarvos-onefile\\{NAME}-{PAYLOAD_ID}",
        "{Program_Dir}\\{NAME}.files",
        "{TEMP}\\{PID}",
        "{TEMP}\\a{TIME}{TIME_US}{PROGRAM_BASE}",
        // Windows separates folders with either slash.
        "{TEMP}/myapp",
        "{HOME}\\apps/{NAME}\\x",
        // Dots and spaces inside a name, or starting one, do not climb.
        "{TEMP}\\a..b\\..x\\.hidden",
        "{TEMP}\\ x\\. y",
        "{TEMP}\\my app\\x",
        // Empty components are dropped by Windows and climb nowhere.
        "{TEMP}\\\\x",
    };
    for (const char* spec : specs) {
        SCOPED_TRACE(spec);
        EXPECT_EQ(extract_dir_spec_problem(spec, false), "");
        EXPECT_EQ(extract_dir_spec_problem(spec, true), "");
    }
}

TEST(ExtractDirSpec, Refused) {
    const std::string known =
        " (known: {TEMP}, {PROGRAM}, {PROGRAM_BASE}, {PROGRAM_DIR}, {PID}, {HOME}, {CACHE_DIR}, {RANDOM}, "
        "{TIME_US}, {TIME}, {PAYLOAD_ID}, {NAME})";
    const std::string shared =
        "must start with {TEMP}, {HOME}, {CACHE_DIR} or {PROGRAM_DIR}: a folder other users can write to lets them "
        "plant a DLL that the application loads (--allow-shared-extract-dir accepts it)";
    struct Case {
        std::string spec;
        std::string problem;
        bool even_when_shared_allowed;
    } const cases[] = {
        {"", "is empty", true},
        {"{TEMP}\\a\xff", "is not valid UTF-8", true},
        {"{TEMP}\\{FOO}", "unknown placeholder {FOO}" + known, true},
        {"{TEMP}\\{PIDS}", "unknown placeholder {PIDS}" + known, true},
        {"{TEMP}\\{}", "empty placeholder {}", true},
        {"{TEMP}\\{PID", "unbalanced braces: a '{' is never closed", true},
        {"{TEMP}\\{AB{PID}", "unbalanced braces: a '{' inside a placeholder", true},
        {"{TEMP}\\PID}", "unbalanced braces: a '}' closes nothing", true},
        {"{TEMP}", "names {TEMP} itself, which the launcher would remove; name a folder below it, as in {TEMP}\\myapp",
         true},
        {"{HOME}\\", "names {HOME} itself, which the launcher would remove; name a folder below it, as in {HOME}\\myapp",
         true},
        {"{CACHE_DIR}x", "names a folder beside {CACHE_DIR}, not below it; put a backslash after {CACHE_DIR}, as in "
                         "{CACHE_DIR}\\myapp",
         true},
        {"{temp}{PID}", "names a folder beside {temp}, not below it; put a backslash after {temp}, as in {temp}\\myapp",
         true},
        {"{TEMP}\\..", "has a '..' component; the directory must be a folder of its own", true},
        {"{TEMP}\\a\\.\\b", "has a '.' component; the directory must be a folder of its own", true},
        // Windows separates at '/' as at '\\', drops the dots and spaces a component ends in, and
        // so climbs at each of these.
        {"{TEMP}\\x{PID}/..", "has a '..' component; the directory must be a folder of its own", true},
        {"{HOME}\\x{PID}/..", "has a '..' component; the directory must be a folder of its own", true},
        {"{PROGRAM_DIR}\\x{PID}/..", "has a '..' component; the directory must be a folder of its own", true},
        {"{CACHE_DIR}\\x/../..", "has a '..' component; the directory must be a folder of its own", true},
        {"{TEMP}\\/..", "has a '..' component; the directory must be a folder of its own", true},
        {"{TEMP}/./x", "has a '.' component; the directory must be a folder of its own", true},
        {"{TEMP}\\x{PID}\\.. ", "has a component '.. ' of dots and spaces only, which Windows drops or reads as "
                                "'.' or '..'; the directory must be a folder of its own", true},
        {"{TEMP}\\x\\...", "has a component '...' of dots and spaces only, which Windows drops or reads as '.' or "
                            "'..'; the directory must be a folder of its own", true},
        {"{TEMP}\\ ", "has a component ' ' of dots and spaces only, which Windows drops or reads as '.' or '..'; "
                      "the directory must be a folder of its own", true},
        {"C:\\Shared\\x\\. .\\y", "has a component '. .' of dots and spaces only, which Windows drops or reads "
                                  "as '.' or '..'; the directory must be a folder of its own", true},
        // Dots ending a name that has more are dropped from it by Windows: the name would not be
        // the one the launcher looks for.
        {"{TEMP}\\a..b\\..x\\x..\\.hidden", "has a component 'x..' ending in a dot, which Windows drops from a folder "
                                         "name", true},
        {"{TEMP}\\{PID}..", "has a component '{PID}..' ending in a dot, which Windows drops from a folder name", true},
        // Only separators below the location: the location itself.
        {"{TEMP}\\/", "names {TEMP} itself, which the launcher would remove; name a folder below it, as in "
                      "{TEMP}\\myapp", true},
        {"{TEMP}//", "names {TEMP} itself, which the launcher would remove; name a folder below it, as in "
                     "{TEMP}\\myapp", true},
        // Environment variables are not expanded: the usual ones are placeholders.
        {"%TEMP%\\myapp", "starts with %TEMP%, an environment variable, which the launcher does not expand; write "
                          "{TEMP} instead, as in {TEMP}\\myapp", true},
        {"%tmp%\\a\\b", "starts with %tmp%, an environment variable, which the launcher does not expand; write "
                        "{TEMP} instead, as in {TEMP}\\a\\b", true},
        {"%UserProfile%\\x", "starts with %UserProfile%, an environment variable, which the launcher does not expand; "
                             "write {HOME} instead, as in {HOME}\\x", true},
        {"%LOCALAPPDATA%\\x", "starts with %LOCALAPPDATA%, an environment variable, which the launcher does not "
                              "expand; write {CACHE_DIR} instead, as in {CACHE_DIR}\\x", true},
        {"C:\\ProgramData\\myapp", shared, false},
        {"{PROGRAM}\\x", shared, false},
        {"\\\\server\\share\\{NAME}", shared, false},
        {"x{TEMP}\\y", shared, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(extract_dir_spec_problem(c.spec, false), c.problem);
        EXPECT_EQ(extract_dir_spec_problem(c.spec, true), c.even_when_shared_allowed ? c.problem : "");
    }
    // Another variable: the message names the placeholders, and the folder itself where a shared
    // folder is allowed.
    const std::string other = "starts with %ProgramData%, an environment variable, which the launcher does not expand; "
                              "use {TEMP}, {HOME}, {CACHE_DIR} or {PROGRAM_DIR}";
    EXPECT_EQ(extract_dir_spec_problem("%ProgramData%\\MyApp", false), other);
    EXPECT_EQ(extract_dir_spec_problem("%ProgramData%\\MyApp", true), other + ", or write the folder itself");
    // Percent signs that make no variable are a folder's name.
    EXPECT_EQ(extract_dir_spec_problem("{TEMP}\\100%\\%x%", false), "");
    EXPECT_EQ(extract_dir_spec_problem("%\\x", true), "");
    EXPECT_EQ(extract_dir_spec_problem("%a b%\\x", true), "");
}

TEST(ExtractDirSpec, LiteralTextFollowsWindowsNameRules) {
    // The rules of the application's own names, applied to the text around the placeholders:
    // a placeholder stands for text of its own (CON{PID} makes CON1234), so only what is
    // literal is judged, and only where the result does not depend on the placeholder.
    const std::string device = ", which Windows reads as a device (CON, NUL, COM1 and the like), not as a folder";
    const std::string not_allowed = ", which Windows does not allow in a folder name";
    struct Case {
        std::string spec;
        bool allow_shared;
        std::string problem;  // "" when accepted
    } const cases[] = {
        // Characters Windows refuses in a name, anywhere in the literal text.
        {"{TEMP}\\x{PID}:$DATA", false, "has a component 'x{PID}:$DATA' holding ':'" + not_allowed +
                                          " (it names a data stream)"},
        {"{TEMP}\\a*b{PID}", false, "has a component 'a*b{PID}' holding '*'" + not_allowed},
        {"{TEMP}\\x{PID}\\a?", false, "has a component 'a?' holding '?'" + not_allowed},
        {"{HOME}\\<{NAME}>", false, "has a component '<{NAME}>' holding '<'" + not_allowed},
        {"{TEMP}\\{PID}>", false, "has a component '{PID}>' holding '>'" + not_allowed},
        {"{TEMP}\\\"x\"_{PID}", false, "has a component '\"x\"_{PID}' holding '\"'" + not_allowed},
        {"{TEMP}\\a|b_{PID}", false, "has a component 'a|b_{PID}' holding '|'" + not_allowed},
        {"{TEMP}\\a\tb_{PID}", false, "has a component 'a\\x09b_{PID}' holding a control character (0x09)" + not_allowed},
        {"{TEMP}\\C:x", false, "has a component 'C:x' holding ':'" + not_allowed + " (it names a data stream)"},
        {"C:\\Shared\\app:x", true, "has a component 'app:x' holding ':'" + not_allowed + " (it names a data stream)"},
        {"\\\\?\\C:\\a?b", true, "has a component 'a?b' holding '?'" + not_allowed},
        // A dot or space ending the literal text of a name.
        {"{TEMP}\\x_{PID}.", false, "has a component 'x_{PID}.' ending in a dot, which Windows drops from a folder name"},
        {"{TEMP}\\x_{PID} ", false, "has a component 'x_{PID} ' ending in a space, which Windows drops from a folder "
                                     "name"},
        {"{TEMP}\\{PID}.\\y", false, "has a component '{PID}.' ending in a dot, which Windows drops from a folder name"},
        {"{HOME}/app. /{NAME}", false, "has a component 'app. ' ending in a space, which Windows drops from a folder "
                                      "name"},
        {"C:\\Shared\\app.", true, "has a component 'app.' ending in a dot, which Windows drops from a folder name"},
        // Device names, in any letter case, with an extension and spaces before it, as the
        // application's own names are judged; also when a placeholder follows the extension's
        // dot, which leaves the device's part literal.
        {"{TEMP}\\CON", false, "has a component 'CON'" + device},
        {"{TEMP}\\x_{PID}\\nul", false, "has a component 'nul'" + device},
        {"{TEMP}\\Aux.txt\\{PID}", false, "has a component 'Aux.txt'" + device},
        {"{TEMP}\\LPT1 .{PID}", false, "has a component 'LPT1 .{PID}'" + device},
        {"{TEMP}\\CON.{PID}", false, "has a component 'CON.{PID}'" + device},
        {"{TEMP}\\com\xC2\xB9", false, "has a component 'com\xC2\xB9'" + device},
        {"{CACHE_DIR}\\CONOUT$", false, "has a component 'CONOUT$'" + device},
        {"C:\\Shared\\PRN\\x_{PID}", true, "has a component 'PRN'" + device},
        // Accepted: a placeholder makes a name of its own, and the rules judge only literals.
        {"{TEMP}\\CON{PID}", false, ""},
        {"{TEMP}\\{PID}CON", false, ""},
        {"{TEMP}\\NUL{NAME}", false, ""},
        {"{TEMP}\\x\\{NAME}.{PID}", false, ""},
        {"{TEMP}\\{PID}.{NAME}", false, ""},
        {"{TEMP}\\CONSOLE\\COM10\\LPT\\x_{PID}", false, ""},
        {"{TEMP}\\a.b c_{PID}\\100%\\[x]\\{RANDOM}", false, ""},
        {"{TEMP}\\x\\", false, ""},
        // The root of a literal path is the path's own syntax: a drive, the \\?\ prefix.
        {"C:\\Shared\\app_{PID}", true, ""},
        {"c:app_{PID}", true, ""},
        {"\\\\?\\C:\\Shared\\app_{PID}", true, ""},
        {"//?/UNC/server/share/app_{PID}", true, ""},
        {"\\\\server\\share\\app_{PID}", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(extract_dir_spec_problem(c.spec, c.allow_shared), c.problem);
        if (!c.allow_shared) EXPECT_EQ(extract_dir_spec_problem(c.spec, true), c.problem);
    }
}

TEST(ExtractDirSpec, CachedSpecsNameNoShortNameAndNoFolderOfTheUsersOwn) {
    // A cached directory is found again by its name at every start and used as it is, or moved
    // aside when its contents do not match: its name must be the folder's own, and not one the
    // user's system already keeps its own things in. Specs that change at every start are
    // accepted with the same names.
    const std::string short_name = " shaped like a short (8.3) name, which Windows resolves to whatever folder carries "
                                   "it; write the folder's full name";
    auto own = [](const std::string& start, const std::string& name, const std::string& typed) {
        return "names the user's own folder " + name + "; add a folder of your application's own below it, as in " +
               start + "\\" + typed + "\\myapp";
    };
    auto local = [](const std::string& start, const std::string& name, const std::string& typed) {
        return "names the folder " + name + " of the user's local application data, which is not the application's "
               "own; add a folder of your application's own below it, as in " + start + "\\" + typed + "\\myapp";
    };
    struct Case {
        std::string spec;
        bool allow_shared;
        std::string problem;  // "" when accepted
    } const cases[] = {
        // Short names, letter case aside, with or without an extension of up to three.
        {"{HOME}\\DOCUME~1", false, "has a component 'DOCUME~1'" + short_name},
        {"{HOME}\\docume~1\\app", false, "has a component 'docume~1'" + short_name},
        {"{CACHE_DIR}\\LONGNA~1.EXE\\{NAME}", false, "has a component 'LONGNA~1.EXE'" + short_name},
        {"{TEMP}\\A~12", false, "has a component 'A~12'" + short_name},
        {"{PROGRAM_DIR}\\app\\DATA~1.x", false, "has a component 'DATA~1.x'" + short_name},
        {"C:\\PROGRA~1\\MyApp", true, "has a component 'PROGRA~1'" + short_name},
        // Not the shape of a short name, or not literal, or not cached.
        {"{TEMP}\\ABCDEFGH~1", false, ""},
        {"{TEMP}\\~1", false, ""},
        {"{TEMP}\\AB~", false, ""},
        {"{TEMP}\\AB~1X", false, ""},
        {"{TEMP}\\AB~1.TOOL", false, ""},
        {"{TEMP}\\AB~1.A.B", false, ""},
        {"{TEMP}\\AB~1{NAME}", false, ""},
        {"{TEMP}\\DOCUME~1\\x{PID}", false, ""},
        {"{HOME}\\PROGRA~1_{RANDOM}", false, ""},
        // A per-user location and exactly one of the folders it holds on every system.
        {"{HOME}\\Documents", false, own("{HOME}", "Documents", "Documents")},
        {"{home}/documents/", false, own("{home}", "Documents", "documents")},
        {"{HOME}\\\\Desktop", false, own("{HOME}", "Desktop", "Desktop")},
        {"{HOME}\\Downloads", false, own("{HOME}", "Downloads", "Downloads")},
        {"{HOME}\\MUSIC", false, own("{HOME}", "Music", "MUSIC")},
        {"{HOME}\\Pictures", false, own("{HOME}", "Pictures", "Pictures")},
        {"{HOME}\\Videos", false, own("{HOME}", "Videos", "Videos")},
        {"{HOME}\\appdata", false, own("{HOME}", "AppData", "appdata")},
        {"{HOME}\\Favorites", false, own("{HOME}", "Favorites", "Favorites")},
        {"{HOME}\\Links", false, own("{HOME}", "Links", "Links")},
        {"{HOME}\\Saved Games", false, own("{HOME}", "Saved Games", "Saved Games")},
        {"{HOME}\\Searches", false, own("{HOME}", "Searches", "Searches")},
        {"{HOME}\\Contacts", false, own("{HOME}", "Contacts", "Contacts")},
        {"{HOME}\\OneDrive", false, own("{HOME}", "OneDrive", "OneDrive")},
        // The folders of AppData, and every folder the OneDrive client makes ("OneDrive - Contoso"
        // for an organisation's): each is there before the first start, not made by the launcher.
        {"{HOME}\\AppData\\Local", false, own("{HOME}", "AppData\\Local", "AppData\\Local")},
        {"{home}/appdata/local/", false, own("{home}", "AppData\\Local", "appdata\\local")},
        {"{HOME}\\AppData\\\\Roaming", false, own("{HOME}", "AppData\\Roaming", "AppData\\Roaming")},
        {"{HOME}\\APPDATA\\LocalLow", false, own("{HOME}", "AppData\\LocalLow", "APPDATA\\LocalLow")},
        {"{HOME}\\OneDrive - Contoso", false, own("{HOME}", "OneDrive - Contoso", "OneDrive - Contoso")},
        {"{HOME}\\onedrive - Personal", false, own("{HOME}", "OneDrive - Personal", "onedrive - Personal")},
        {"{HOME}\\OneDriveBackup", false, own("{HOME}", "OneDriveBackup", "OneDriveBackup")},
        // {CACHE_DIR}'s folders reached from {HOME}.
        {"{HOME}\\AppData\\Local\\Temp", false,
         own("{HOME}", "AppData\\Local\\Temp", "AppData\\Local\\Temp")},
        {"{HOME}\\AppData\\Local\\Programs", false,
         own("{HOME}", "AppData\\Local\\Programs", "AppData\\Local\\Programs")},
        {"{HOME}\\AppData\\Local\\Tarvos-Onefile", false,
         "names tarvos-onefile, the folder that holds the directories of every application packed with --cache; add a "
         "folder of your application's own below it, as in {HOME}\\AppData\\Local\\Tarvos-Onefile\\myapp"},
        {"{CACHE_DIR}\\Temp", false, local("{CACHE_DIR}", "Temp", "Temp")},
        {"{Cache_Dir}\\microsoft", false, local("{Cache_Dir}", "Microsoft", "microsoft")},
        {"{CACHE_DIR}\\Packages", false, local("{CACHE_DIR}", "Packages", "Packages")},
        {"{CACHE_DIR}\\Programs", false, local("{CACHE_DIR}", "Programs", "Programs")},
        {"{CACHE_DIR}\\Tarvos-Onefile", false,
         "names tarvos-onefile, the folder that holds the directories of every application packed with --cache; add a "
         "folder of your application's own below it, as in {CACHE_DIR}\\Tarvos-Onefile\\myapp"},
        // A folder below one of them, another location, or another folder.
        {"{HOME}\\Documents\\myapp", false, ""},
        {"{HOME}\\Documents\\{NAME}", false, ""},
        {"{HOME}\\{NAME}", false, ""},
        {"{HOME}\\My Documents", false, ""},
        {"{HOME}\\Temp", false, ""},
        {"{HOME}\\tarvos-onefile", false, ""},
        {"{TEMP}\\Documents", false, ""},
        {"{CACHE_DIR}\\Documents", false, ""},
        {"{PROGRAM_DIR}\\Documents", false, ""},
        {"{CACHE_DIR}\\Programs\\x", false, ""},
        {"{CACHE_DIR}\\tarvos-onefile\\{NAME}-{PAYLOAD_ID}", false, ""},
        {"{HOME}\\Documents{PID}", false, ""},
        {"{CACHE_DIR}\\Temp\\{PID}", false, ""},
        {"{HOME}\\AppData\\Local\\myapp", false, ""},
        {"{HOME}\\AppData\\Roaming\\{NAME}", false, ""},
        {"{HOME}\\AppData\\Local\\Temp\\myapp", false, ""},
        {"{HOME}\\OneDrive - Contoso\\myapp", false, ""},
        {"{HOME}\\AppData\\Local{PID}", false, ""},
        {"{HOME}\\My OneDrive", false, ""},
        {"{CACHE_DIR}\\AppData\\Local", false, ""},
        {"{CACHE_DIR}\\OneDrive - Contoso", false, ""},
        {"{TEMP}\\AppData\\Local", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(extract_dir_spec_problem(c.spec, c.allow_shared), c.problem);
        if (!c.allow_shared) EXPECT_EQ(extract_dir_spec_problem(c.spec, true), c.problem);
    }
    // --cache's own spec passes its own rules.
    EXPECT_EQ(extract_dir_spec_problem(kCacheExtractDirSpec, false), "");
}

TEST(ExtractDirSpec, CachedWhenNoPlaceholderChangesFromStartToStart) {
    EXPECT_TRUE(spec_is_cached(kCacheExtractDirSpec));
    EXPECT_TRUE(spec_is_cached("{HOME}\\x{PROGRAM_BASE}{NAME}"));
    EXPECT_FALSE(spec_is_cached(kBuiltInExtractDirSpec));
    for (const char* spec : {"{TEMP}\\{pid}", "{TEMP}\\{Time}", "{TEMP}\\{TIME_US}", "{TEMP}\\{random}"}) {
        SCOPED_TRACE(spec);
        EXPECT_FALSE(spec_is_cached(spec));
    }
}

TEST(ExtractDirSpec, BuildTokensReplacedTheRestKept) {
    EXPECT_EQ(substitute_build_tokens("{CACHE_DIR}\\t\\{NAME}-{payload_id}_{Name}{pid}", "0123456789abcdef", "app"),
              "{CACHE_DIR}\\t\\app-0123456789abcdef_app{pid}");
    // Stored with the one separator the launcher splits folders at.
    EXPECT_EQ(substitute_build_tokens("{CACHE_DIR}/tarvos-onefile/{NAME}-{PAYLOAD_ID}", "0123456789abcdef", "a"),
              "{CACHE_DIR}\\tarvos-onefile\\a-0123456789abcdef");
    EXPECT_EQ(substitute_build_tokens("//server/share\\x/{PID}", "0", "a"), "\\\\server\\share\\x\\{PID}");
    std::array<uint8_t, 32> digest{};
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<uint8_t>(i * 17);
    EXPECT_EQ(payload_id_of_digest(digest), "0011223344556677");
}

TEST(ExtractDirSpec, NameOfTheOutput) {
    struct Case {
        PathStyle style;
        const char* output;
        const char* name;
    } const cases[] = {
        {PathStyle::posix, "MyApp.exe", "MyApp"},
        {PathStyle::posix, "out/dir.v2/my.app.exe", "my.app"},
        {PathStyle::posix, "/abs/App", "App"},
        {PathStyle::posix, ".hidden", ".hidden"},
        {PathStyle::posix, "x/.hidden.exe", ".hidden"},
        // On Windows every form of the same file gives the same name.
        {PathStyle::windows, "MyApp.exe", "MyApp"},
        {PathStyle::windows, "outw\\sqlite.exe", "sqlite"},
        {PathStyle::windows, "outw/sqlite.exe", "sqlite"},
        {PathStyle::windows, ".\\sqlite.exe", "sqlite"},
        {PathStyle::windows, "C:sqlite.exe", "sqlite"},
        {PathStyle::windows, "Z:\\work\\out.v2\\sqlite.exe", "sqlite"},
        {PathStyle::windows, "\\\\?\\Z:\\work\\sqlite.exe", "sqlite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(name_of_output(c.output, c.style), c.name);
    }
    EXPECT_EQ(name_token_problem("MyApp"), "");
    EXPECT_EQ(name_token_problem("a{b}"), "holds a brace, which the launcher reads as a placeholder");
    EXPECT_NE(name_token_problem("a:b"), "");
    EXPECT_NE(name_token_problem("CON"), "");
    EXPECT_EQ(name_token_problem("\xff"), "is not valid UTF-8");
}

}  // namespace

// The Linux launcher's rules: its locations only, '.' and '..' alone climb or stay, names
// Windows refuses are fine, and a cached spec names none of a Linux home's own folders.
TEST(ExtractDirSpec, LinuxRules) {
    struct Case {
        const char* spec;
        std::string problem;
    };
    const std::string own = "; add a folder of your application's own below it, as in ";
    const std::vector<Case> cases = {
        {"{CACHE_DIR}/tarvos-onefile/{NAME}-{PAYLOAD_ID}", ""},
        {"{CACHE_DIR}\\tarvos-onefile\\{NAME}-{PAYLOAD_ID}", ""},
        {"{TEMP}/myapp_{PID}_{RANDOM}", ""},
        {"{HOME}/.myapp/run", ""},
        {"{PROGRAM_DIR}/data...", ""},
        {"{CACHE_DIR}/CON/aux.", ""},
        {"{HOME}/documents/app", ""},
        {"{HOME}/Documents/app", ""},
        {"{HOME}/.local/share/myapp", ""},
        {"", "is empty"},
        {"/opt/myapp", "must start with {TEMP}, {HOME}, {CACHE_DIR} or {PROGRAM_DIR}: the Linux launcher unpacks only "
                       "below a folder of the user's own or the executable's"},
        {"{PID}/x", "must start with {TEMP}, {HOME}, {CACHE_DIR} or {PROGRAM_DIR}: the Linux launcher unpacks only "
                    "below a folder of the user's own or the executable's"},
        {"{TEMP}/../x", "has a '..' component; the directory must be a folder of its own"},
        {"{TEMP}/./x", "has a '.' component; the directory must be a folder of its own"},
        {"{TEMP}/", "names {TEMP} itself, which the launcher would remove; name a folder below it, as in {TEMP}/myapp"},
        {"{TEMP}x", "names a folder beside {TEMP}, not below it; put a slash after {TEMP}, as in {TEMP}/myapp"},
        {"{TEMP}/{NOPE}", "unknown placeholder {NOPE} (known: {TEMP}, {PROGRAM}, {PROGRAM_BASE}, {PROGRAM_DIR}, {PID}, "
                          "{HOME}, {CACHE_DIR}, {RANDOM}, {TIME_US}, {TIME}, {PAYLOAD_ID}, {NAME})"},
        {"{HOME}/.config", "names the user's own folder .config" + own + "{HOME}/.config/myapp"},
        {"{HOME}/.local/share", "names the user's own folder .local/share" + own + "{HOME}/.local/share/myapp"},
        {"{HOME}/Documents", "names the user's own folder Documents" + own + "{HOME}/Documents/myapp"},
        {"{HOME}/.cache/tarvos-onefile",
         "names tarvos-onefile, the folder that holds the directories of every application packed with --cache" + own +
             "{HOME}/.cache/tarvos-onefile/myapp"},
        {"{CACHE_DIR}/tarvos-onefile",
         "names tarvos-onefile, the folder that holds the directories of every application packed with --cache" + own +
             "{CACHE_DIR}/tarvos-onefile/myapp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(linux_extract_dir_spec_problem(c.spec), c.problem);
    }
    // A fresh directory per start may be anywhere below the location.
    EXPECT_EQ(linux_extract_dir_spec_problem("{HOME}/Documents_{PID}"), "");
}
