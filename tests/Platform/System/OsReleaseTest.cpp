/*
 * Checks the os-release support in two parts. ParseOsRelease turns key=value text into an
 * OsRelease whose fields the cases give as name, id, version id and pretty name, defaulting to
 * "Linux", "linux", empty and "Linux". ReadOsRelease reads the file named by KESTROVIA_OS_RELEASE,
 * gives nullopt when that file is missing and reads at most kOsReleaseMaxBytes.
 */
#include "Platform/System/OsRelease.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "tests/fixtures/TempFolder.h"

namespace {

using kv::sys::OsRelease;
using kv::sys::ParseOsRelease;

TEST(OsRelease, ParsesTheFormatsQuotingAndDefaults) {
    const struct {
        const char* text;
        OsRelease expected;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
         "VERSION=\"12 (bookworm)\"\nID=debian\nHOME_URL=\"https://www.debian.org/\"\n",
         {"Debian GNU/Linux", "debian", "12", "Debian GNU/Linux 12 (bookworm)"}},
        {"NAME='Single quoted'\r\nID=fedora\r\nVERSION_ID=40\r\n", {"Single quoted", "fedora", "40", "Linux"}},
        {"# a comment\n\n  PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"\nnot an assignment\n=no key\n",
         {"Linux", "linux", "", "Say \"hi\" \\ $HOME"}},
        {"PRETTY_NAME=\"unterminated\nID=arch\n", {"Linux", "arch", "", "Linux"}},
        {"", {"Linux", "linux", "", "Linux"}},
        {"ID=debian\nID=ubuntu\n", {"Linux", "ubuntu", "", "Linux"}},  // the last assignment counts
    };
    // The cases cover double quotes, single quotes with CRLF, backslash escapes, comments, blank
    // and invalid lines, and empty input. They also cover an unterminated quote, which loses only
    // its own line, since ID=arch on the next line is still read.
    for (const auto& c : cases) EXPECT_EQ(ParseOsRelease(c.text), c.expected) << c.text;
}

TEST(OsRelease, ReadsTheConfiguredFileBoundedOrNothing) {
    kv::testing::TempFolder temp("kv_osrelease_");
    const auto file = temp.Path() / "os-release";
    // The file does not exist yet, so the first read has nothing to return.
    setenv("KESTROVIA_OS_RELEASE", file.c_str(), 1);
    EXPECT_EQ(kv::sys::ReadOsRelease(), std::nullopt);

    {
        std::ofstream out(file, std::ios::binary);
        out << "ID=debian\nVERSION_ID=12\n";
        // A huge file is read only up to the bound: the assignment after it is never seen.
        out << std::string(kv::sys::kOsReleaseMaxBytes, '#') << "\nID=beyond\n";
    }
    // The padding line alone is kOsReleaseMaxBytes long, so ID=beyond lies past the bound and id
    // keeps the earlier value.
    const auto release = kv::sys::ReadOsRelease();
    ASSERT_TRUE(release);
    EXPECT_EQ(release->id, "debian");
    EXPECT_EQ(release->versionId, "12");
    unsetenv("KESTROVIA_OS_RELEASE");
}

}  // namespace
