// The rules of --extract-dir as pure functions: which specs are refused and why, the build-time
// tokens, and the SHA-256 behind {PAYLOAD_ID}.
#include <gtest/gtest.h>

#include <string>

#include "pack/extract_dir_spec.h"
#include "pack/sha256.h"

using namespace pack;

namespace {

std::string hex(const std::array<uint8_t, 32>& digest) {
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
        // Dots and spaces inside a name, or ending one that has more, do not climb.
        "{TEMP}\\a..b\\..x\\x..\\.hidden",
        "{TEMP}\\{PID}..",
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
