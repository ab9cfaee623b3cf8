// Windows' limits on the registry (key depth 512, key name 255 characters, value name 16,383)
// and the hive file's size bound, each refused quickly with a message naming the file, whether
// the hive file holds too much or a program asks for it; and what lies at the limits works.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "Platform/Registry/RegFile.h"
#include "Platform/Registry/Registry.h"
#include "tests/Platform/Registry/TestSupport.h"
#include "tests/fixtures/FileBytes.h"

namespace kv::registry {
namespace {

using namespace std::chrono_literals;

// A refusal reads at most the file's first line that breaks a limit, so it is quick whatever
// follows; a hive of 16 MiB is read and refused well within this on any machine, also in a
// sanitizer build on a loaded one.
constexpr auto kRefusedWithin = 10s;

// n names of one letter, "a\a\...", below the root.
std::string Levels(std::size_t n, const std::string& name = "a") {
    std::string path;
    for (std::size_t i = 0; i < n; ++i) path += (i ? "\\" : "") + name;
    return path;
}

std::string HiveText(const std::string& body) { return "Windows Registry Editor Version 5.00\n\n" + body; }

struct LimitCase {
    const char* label;
    // The file's UTF-8 text before the step, if any. Made when the case runs: every process of
    // this test program registers every case, and some of these texts run to megabytes.
    std::function<std::string()> hive;
    std::function<void(TRegistry&)> step;     // what meets the limit
    const char* fault;                        // what the error says
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }

void ReadAnything(TRegistry& reg) { reg.KeyExists("\\K"); }

const std::vector<LimitCase>& LimitCases() {
    const auto text = [](std::function<std::string()> body) {
        return [body] { return HiveText(body()); };
    };
    const std::function<std::string()> noFile;
    static const std::vector<LimitCase> cases = {
        {"FileKeyDeeperThan512", text([] { return "[HKEY_CURRENT_USER\\" + Levels(513) + "]\n"; }), ReadAnything,
         "line 3: a key lies deeper than 512 levels"},
        {"FileKeyOf150000LevelsOnOneLine", text([] { return "[HKEY_CURRENT_USER\\" + Levels(150000) + "]\n"; }),
         ReadAnything, "line 3: a key lies deeper than 512 levels"},
        {"FileDeletionDeeperThan512", text([] { return "[-HKEY_CURRENT_USER\\" + Levels(513) + "]\n"; }),
         ReadAnything, "line 3: a key lies deeper than 512 levels"},
        {"FileKeyNameOver255", text([] { return "[HKEY_CURRENT_USER\\K\\" + std::string(256, 'k') + "]\n"; }),
         ReadAnything, "line 3: a key name is longer than 255 characters"},
        {"FileValueNameOver16383",
         text([] { return "[HKEY_CURRENT_USER\\K]\n\"" + std::string(16384, 'v') + "\"=dword:1\n"; }), ReadAnything,
         "line 4: a value name is longer than 16383 characters"},
        {"FileOver16MiB", text([] { return "[HKEY_CURRENT_USER\\K]\n" + std::string(16 * 1024 * 1024, ';') + "\n"; }),
         ReadAnything, "larger than the limit of 16777216 bytes"},
        {"CreateKeyDeeperThan512", noFile, [](TRegistry& reg) { reg.CreateKey("\\" + Levels(513)); },
         "a key lies deeper than 512 levels"},
        {"OpenKeyDeeperThan512", text([] { return "[HKEY_CURRENT_USER\\" + Levels(512) + "]\n"; }),
         [](TRegistry& reg) { reg.OpenKey("\\" + Levels(512) + "\\b", true); }, "a key lies deeper than 512 levels"},
        {"CreateKeyNameOver255", noFile, [](TRegistry& reg) { reg.CreateKey("\\K\\" + std::string(256, 'k')); },
         "a key name is longer than 255 characters"},
        {"WriteValueNameOver16383", text([] { return std::string("[HKEY_CURRENT_USER\\K]\n"); }),
         [](TRegistry& reg) {
             reg.OpenKey("\\K", false);
             reg.WriteString(std::string(16384, 'v'), "x");
         },
         "a value name is longer than 16383 characters"},
        {"MoveKeyEndingDeeperThan512", text([] { return "[HKEY_CURRENT_USER\\M\\" + Levels(20) + "]\n"; }),
         [](TRegistry& reg) { reg.MoveKey("\\M", "\\" + Levels(500, "b")); }, "a key lies deeper than 512 levels"},
        // 512 levels of 255-character names read (131 KB) but would write as 67 MB, each key
        // line holding its whole path.
        {"WriteOfAFileOver16MiB",
         text([] { return "[HKEY_CURRENT_USER\\" + Levels(512, std::string(255, 'n')) + "]\n"; }),
         [](TRegistry& reg) { reg.OpenKey("\\K", true); },
         "the file would be larger than the limit of 16777216 bytes"},
    };
    return cases;
}

class HiveLimits : public ::testing::TestWithParam<LimitCase> {
protected:
    void SetUp() override { ::setenv("KESTROVIA_REGISTRY_USER", file_.c_str(), 1); }

    kv::testing::TempFolder dir_{"kvreg."};
    std::filesystem::path file_ = dir_.Path() / "user.reg";
};

TEST_P(HiveLimits, AreRefusedQuicklyNamingTheFile) {
    const auto& c = GetParam();
    const std::string hive = c.hive ? c.hive() : std::string();
    if (c.hive) test::WriteBytes(file_, hive);
    TRegistry reg(Root::CurrentUser);
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    try {
        c.step(reg);
    } catch (const RegistryError& e) {
        error = e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(error.find(c.fault), std::string::npos) << "error: " << error.substr(0, 500);
    EXPECT_NE(error.find(file_.string()), std::string::npos) << "error: " << error.substr(0, 500);
    EXPECT_LT(took, kRefusedWithin);
    if (c.hive) {
        EXPECT_EQ(kv::testing::ReadFileBytes(file_), hive) << "a refusal leaves the file as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(EachLimit, HiveLimits, ::testing::ValuesIn(LimitCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(HiveLimits, WhatLiesAtTheLimitsIsReadAndWritten) {
    kv::testing::TempFolder dir("kvreg.");
    const auto file = dir.Path() / "user.reg";
    ::setenv("KESTROVIA_REGISTRY_USER", file.c_str(), 1);
    const std::string longKey(255, 'k'), longValue(16383, 'v');
    test::WriteBytes(file, HiveText("[HKEY_CURRENT_USER\\" + Levels(511) + "]\n[HKEY_CURRENT_USER\\K\\" + longKey +
                                    "]\n\"" + longValue + "\"=dword:7\n"));
    TRegistry reg(Root::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\" + Levels(512), true)) << "the 512th level can be created";
    ASSERT_TRUE(reg.OpenKey("\\K\\" + longKey, false));
    EXPECT_EQ(reg.ReadInteger(longValue), 7);
    reg.WriteInteger(std::string(16383, 'w'), 8);
    ASSERT_TRUE(reg.MoveKey("\\K", "\\" + Levels(511, "b")));
    ASSERT_TRUE(reg.OpenKey("\\" + Levels(511, "b") + "\\" + longKey, false));
    EXPECT_EQ(reg.ReadInteger(std::string(16383, 'W')), 8);
}

}  // namespace
}  // namespace kv::registry
