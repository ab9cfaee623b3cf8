// envcheck, hotbutton and waitnote started where no X display can be opened: each says which
// display is missing in one line and ends with exit code 69, instead of Qt's abort.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/fixtures/process/ProgramProcess.h"
#include "tests/fixtures/FileBytes.h"
#include "tests/fixtures/TempFolder.h"

namespace {

using namespace std::chrono_literals;

// Each case runs the built program with DISPLAY set to a display it cannot open, or set to empty.
// Its output is captured to a file and compared byte for byte.
TEST(ProgramsWithoutDisplay, OneLineNamingTheDisplayAndExitCode69) {
    const kv::testing::TempFolder temp("kv_no_display_");
    struct Case {
        const char* program;
        const char* name;
        const char* display;
        std::string expected;
    };
    // An empty display string selects the "DISPLAY is not set" message. hotbutton is checked only
    // with a named display.
    const Case cases[] = {
        {KV_ENVCHECK_PATH, "envcheck", ":4711", "envcheck: cannot open the X display \":4711\"\n"},
        {KV_HOTBUTTON_PATH, "hotbutton", ":4711", "hotbutton: cannot open the X display \":4711\"\n"},
        {KV_WAITNOTE_PATH, "waitnote", ":4711", "waitnote: cannot open the X display \":4711\"\n"},
        {KV_ENVCHECK_PATH, "envcheck", "", "envcheck: no X display: DISPLAY is not set\n"},
        {KV_WAITNOTE_PATH, "waitnote", "", "waitnote: no X display: DISPLAY is not set\n"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case, for example: envcheck on ":4711".
        SCOPED_TRACE(std::string(c.name) + " on \"" + c.display + "\"");
        // One output file per case keeps one program's text from mixing with the next.
        const auto output = temp.Path() / (std::string(c.name) + ".txt");
        // QT_QPA_PLATFORM=xcb makes Qt need an X display. TMPDIR and both registry variables keep
        // the run's files inside the temporary folder.
        kv::testing::ProgramProcess program(
            c.program, {}, {"QT_QPA_PLATFORM=xcb", std::string("DISPLAY=") + c.display, "TMPDIR=" + temp.Path().string(),
                            "KESTROVIA_REGISTRY_USER=" + (temp.Path() / "user.reg").string(),
                            "KESTROVIA_REGISTRY_MACHINE=" + (temp.Path() / "machine.reg").string()},
            output);
        // The wait is bounded at ten seconds; a run that is still going returns nullopt, which
        // fails this check.
        EXPECT_EQ(program.WaitForExit(10s), 69);
        // The exact comparison also requires exactly one line, ending in a newline.
        EXPECT_EQ(kv::testing::ReadFileBytes(output), c.expected);
    }
}

}  // namespace
