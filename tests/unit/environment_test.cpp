// Environment access by ASCII name against the fake environment.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "paths/environment.h"
#include "platform/fake/fake_os.h"
#include "tests/unit/capture.h"

namespace {

// Turns an env_get result into a string and frees it, so the caller owns the returned buffer; a
// null result reads as "<absent>", which no stored value in these tests equals.
std::wstring take(wchar_t* value) {
    std::wstring text = value != nullptr ? value : L"<absent>";
    free(value);
    return text;
}

TEST(Environment, AbsentEmptySetAndUnset) {
    fake_os_reset();
    EXPECT_EQ(take(env_get("TARVOS_X")), L"<absent>");
    fake_os().environment[L"TARVOS_X"] = L"";
    EXPECT_EQ(take(env_get("TARVOS_X")), L"<absent>") << "empty counts as absent";
    env_set("TARVOS_X", L"value 1");
    EXPECT_EQ(take(env_get("TARVOS_X")), L"value 1");
    EXPECT_EQ(take(env_get_wide(L"TARVOS_X")), L"value 1");
    // Unsetting erases the key from the fake environment rather than leaving an empty value, as
    // the count check below confirms.
    env_unset("TARVOS_X");
    EXPECT_EQ(take(env_get("TARVOS_X")), L"<absent>");
    EXPECT_EQ(fake_os().environment.count(L"TARVOS_X"), 0u);
}

TEST(Environment, ValueLengthsAtTheBufferEdge) {
    fake_os_reset();
    // 32767 units is the longest value that reads back whole.
    fake_os().environment[L"LONGEST"] = std::wstring(32767, L'v');
    EXPECT_EQ(take(env_get("LONGEST")).size(), 32767u);
    // The platform itself never keeps more; a value that does not fit reads as absent.
    fake_os().environment[L"TOO_LONG"] = std::wstring(32768, L'v');
    EXPECT_EQ(take(env_get("TOO_LONG")), L"<absent>");
}

TEST(Environment, NameOf39FitsAndOf40EndsTheProcess) {
    fake_os_reset();
    std::string name39(39, 'N');
    fake_os().environment[std::wstring(39, L'N')] = L"ok";
    EXPECT_EQ(take(env_get(name39.c_str())), L"ok");
    std::string name40(40, 'N');
    // A 40-character name aborts instead of returning absent, and env_set is held to the same
    // limit.
    Outcome outcome = run_captured([&] { env_get(name40.c_str()); });
    EXPECT_TRUE(outcome.aborted);
    // The abort is silent: nothing reaches stdout or stderr.
    EXPECT_EQ(outcome.out + outcome.err, "");
    EXPECT_TRUE(run_captured([&] { env_set(name40.c_str(), L"x"); }).aborted);
}

}  // namespace
