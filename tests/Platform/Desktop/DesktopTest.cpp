/*
 * Checks the X11 window lookups, geometry reads and message posting of the desktop layer, plus the
 * process-wide desktop accessor and the display check made before Qt starts. Tests without a
 * server run against absent displays. The typed X11DesktopTest fixture runs each case on a display
 * from XvfbTest, once for each window manager in WindowManagers, and SiblingProcess helpers own
 * the windows being searched. Raw xcb clients map windows the helpers cannot make, such as one
 * without WM_CLASS. Several tests change DISPLAY and QT_QPA_PLATFORM and clear them again before
 * the checks that follow.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Desktop.h"
#include "Platform/Desktop/Display.h"
#include "Platform/Desktop/X11Desktop.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/sibling/SiblingProcess.h"
#include "tests/fixtures/xvfb/XvfbTest.h"

namespace {

using kv::desktop::kNoWindow;
using kv::desktop::WindowMessage;
using kv::desktop::WindowRect;
using kv::desktop::X11Desktop;
using kv::testing::SiblingProcess;

TEST(DesktopWithoutDisplay, LookupsFindNothingAndPostsFail) {
    // An empty display name and a display number that no server answers must both give the same
    // results: no window from either lookup, no rectangle, and a failed post.
    for (const char* display : {"", ":987"}) {
        SCOPED_TRACE(display);
        X11Desktop desktop(display);
        // For the empty name DISPLAY is also cleared, so no display is left in the environment
        // either.
        if (*display == '\0') {
            unsetenv("DISPLAY");
        }
        EXPECT_EQ(desktop.FindWindowByClass("TQuillonMainForm"), kNoWindow);
        EXPECT_EQ(desktop.FindWindowByTitle("RemoteCapture DC"), kNoWindow);
        EXPECT_EQ(desktop.GetWindowRect(0x200001), std::nullopt);
        EXPECT_FALSE(desktop.PostMessage(0x200001, {1089, 0, 0}));
    }
}

TEST(MissingDisplay, OnlyWhenQtWillUseAnXDisplayThatCannotBeOpened) {
    struct Case {
        const char* platformVariable;  // nullptr: unset
        const char* displayVariable;   // nullptr: unset
        std::vector<const char*> arguments;
        std::optional<std::string> missing;
    };
    // The same text is expected whether the display comes from DISPLAY or from a -display
    // argument, as in the seventh case.
    const std::string cannot = "cannot open the X display \":4711\"";
    // Per the cases, a platform list counts as X when its first entry is xcb, and a -platform or
    // --platform argument overrides QT_QPA_PLATFORM. With no display named, an unset and an empty
    // DISPLAY both give the "not set" text.
    const Case cases[] = {
        {nullptr, ":4711", {}, cannot},
        {"xcb", ":4711", {}, cannot},
        {"xcb:nomitshm;offscreen", ":4711", {}, cannot},
        {"offscreen", ":4711", {}, std::nullopt},
        {"xcb", ":4711", {"-platform", "offscreen"}, std::nullopt},
        {"offscreen", ":4711", {"--platform", "xcb"}, cannot},
        {nullptr, nullptr, {"-display", ":4711"}, cannot},
        {nullptr, nullptr, {}, "no X display: DISPLAY is not set"},
        {nullptr, "", {}, "no X display: DISPLAY is not set"},
    };
    for (const Case& c : cases) {
        // Each case sets or clears both variables itself, so no case inherits the previous one's
        // environment.
        if (c.platformVariable) setenv("QT_QPA_PLATFORM", c.platformVariable, 1); else unsetenv("QT_QPA_PLATFORM");
        if (c.displayVariable) setenv("DISPLAY", c.displayVariable, 1); else unsetenv("DISPLAY");
        // argv starts with a program name, as a real argv does, so the case's arguments begin at
        // index 1.
        std::vector<const char*> argv{"program"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // The streamed platform and argument count identify which case failed.
        EXPECT_EQ(kv::desktop::MissingDisplay(static_cast<int>(argv.size()), argv.data()), c.missing)
            << (c.platformVariable ? c.platformVariable : "(unset)") << " " << argv.size();
    }
    // Both variables are cleared so that neither the last case's values nor a platform override
    // affect the final check.
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    // A display that is there.
    kv::testing::XvfbDisplay server;
    const char* argv[] = {"program"};
    EXPECT_EQ(kv::desktop::MissingDisplay(1, argv), std::nullopt);
}

// Returns the fixed handles 42 and 43 from the lookups, so a test can tell that calls went to it
// and not to an X11 desktop.
class FakeDesktop : public kv::desktop::IDesktop {
public:
    kv::desktop::WindowHandle FindWindowByClass(const std::string&) override { return 42; }
    kv::desktop::WindowHandle FindWindowByTitle(const std::string&) override { return 43; }
    std::optional<WindowRect> GetWindowRect(kv::desktop::WindowHandle) override { return std::nullopt; }
    bool PostMessage(kv::desktop::WindowHandle, const WindowMessage&) override { return true; }
};

TEST(DesktopAccessor, InstalledDesktopReplacesTheProgramsOwnUntilReset) {
    // Without DISPLAY the X11 desktop chosen below can find no window, which the last expectation
    // relies on.
    unsetenv("DISPLAY");
    // A program that never chose a desktop (a console host of the model) has one without windows.
    EXPECT_EQ(dynamic_cast<X11Desktop*>(&kv::desktop::Desktop()), nullptr);
    EXPECT_EQ(kv::desktop::Desktop().FindWindowByClass("any"), kNoWindow);
    EXPECT_FALSE(kv::desktop::Desktop().PostMessage(1, {1089, 0, 0}));

    FakeDesktop fake;
    // The fake is installed before UseX11Desktop to show that choosing the X11 desktop afterwards
    // does not displace an installed one.
    kv::desktop::SetDesktop(&fake);
    kv::desktop::UseX11Desktop();
    EXPECT_EQ(kv::desktop::Desktop().FindWindowByClass("any"), 42u) << "the installed desktop comes first";
    // Removing the installed desktop falls back to the X11 desktop chosen above, not to the
    // windowless one from the start.
    kv::desktop::SetDesktop(nullptr);
    EXPECT_NE(dynamic_cast<X11Desktop*>(&kv::desktop::Desktop()), nullptr);
    EXPECT_EQ(kv::desktop::Desktop().FindWindowByClass("any"), kNoWindow) << "no display, no window";
}

using kv::testing::WindowManagerNames;
using kv::testing::WindowManagers;

// Runs each typed test on a display from XvfbTest with one window manager type. desktop_ is
// default-constructed for each test, and tempDir_ gives each test a folder for the files its
// helpers write.
template <typename WindowManager>
class X11DesktopTest : public kv::testing::XvfbTest<WindowManager> {
protected:
    // True when the fixture's display runs a window manager, which puts client windows into frames
    // and so changes where their content sits.
    static bool Managed() { return X11DesktopTest::display_->HasWindowManager(); }

    kv::testing::TempFolder tempDir_{"kv_desktop_"};
    X11Desktop desktop_;
};

TYPED_TEST_SUITE(X11DesktopTest, WindowManagers, WindowManagerNames);

TYPED_TEST(X11DesktopTest, FindsTopmostWindowOfClassAndByExactTitle) {
    // lower is started before upper, and the expectations treat the later one as on top of the
    // stacking order.
    SiblingProcess lower("TQuillonMainForm", "Imaging lower");
    SiblingProcess upper("TQuillonMainForm", "Imaging upper");
    SiblingProcess other("TDVMainForm", "Builder");

    const auto upperWindow = this->desktop_.FindWindowByTitle("Imaging upper");
    const auto lowerWindow = this->desktop_.FindWindowByTitle("Imaging lower");
    ASSERT_NE(upperWindow, kNoWindow);
    ASSERT_NE(lowerWindow, kNoWindow);
    EXPECT_NE(upperWindow, lowerWindow);
    // With two windows of one class, the class lookup must return the upper one, as found by its
    // title.
    EXPECT_EQ(this->desktop_.FindWindowByClass("TQuillonMainForm"), upperWindow);
    EXPECT_EQ(this->desktop_.FindWindowByClass("TDVMainForm"), this->desktop_.FindWindowByTitle("Builder"));

    // Exact matches only; the instance part of WM_CLASS is not the class name.
    for (const char* absentClass : {"tquillonmainform", "TQuillonMainFor", "kv_sibling", ""}) {
        EXPECT_EQ(this->desktop_.FindWindowByClass(absentClass), kNoWindow) << absentClass;
    }
    // A title prefix, a change of case and a trailing space must each miss.
    for (const char* absentTitle : {"Imaging", "imaging upper", "Imaging upper "}) {
        EXPECT_EQ(this->desktop_.FindWindowByTitle(absentTitle), kNoWindow) << absentTitle;
    }

    // Once the upper window's owner stops, the class lookup falls back to the lower window.
    upper.Stop();
    EXPECT_EQ(this->desktop_.FindWindowByClass("TQuillonMainForm"), lowerWindow);
}

// Maps a window with a title and, when given, a raw WM_CLASS value; returns once the server has it.
xcb_window_t MapRawWindow(xcb_connection_t* connection, const std::string& title, const std::string* wmClass) {
    // Uses the first screen of the connection's setup.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // Creates a 10x10 window at the root's origin with no border, the root visual and no window
    // attributes.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // WM_NAME is stored as 8-bit STRING data holding exactly the title's bytes, with no
    // terminator.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    // WM_CLASS is written byte for byte as given, so the caller controls the NUL-separated
    // instance and class parts.
    if (wmClass != nullptr) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(wmClass->size()), wmClass->data());
    }
    xcb_map_window(connection, window);
    // A request with a reply makes xcb flush and wait until the server has handled every earlier
    // request on this connection; the reply itself is discarded.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return window;
}

TYPED_TEST(X11DesktopTest, SkipsWindowsWithoutClass) {
    // Like a toolkit's hidden client-leader window: a title but no WM_CLASS.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    // This window has the title but no WM_CLASS, and it stays mapped until the connection closes
    // at the end of the test.
    MapRawWindow(connection, "Leader", nullptr);

    SiblingProcess sibling("TMVMainForm", "Leader");
    // The title lookup must pass over the class-less window and return the helper's window.
    EXPECT_EQ(this->desktop_.FindWindowByTitle("Leader"), sibling.Window());
    sibling.Stop();
    // After the helper stops, only the class-less window has the title, and it must not be found.
    EXPECT_EQ(this->desktop_.FindWindowByTitle("Leader"), kNoWindow);
    xcb_disconnect(connection);
}

TYPED_TEST(X11DesktopTest, EmptyClassNameNamesNoWindow) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    // Ten bytes: the instance "importer", a NUL, an empty class part and a closing NUL.
    const std::string emptyClassPart("importer\0\0", 10);
    const xcb_window_t window = MapRawWindow(connection, "Importer", &emptyClassPart);
    // The window can be found by title, so its absence from the class lookup below comes from the
    // empty class alone.
    EXPECT_EQ(this->desktop_.FindWindowByTitle("Importer"), window);
    EXPECT_EQ(this->desktop_.FindWindowByClass(""), kNoWindow);
    xcb_disconnect(connection);
}

TYPED_TEST(X11DesktopTest, ReadsAbsoluteRectangleOfContent) {
    SiblingProcess sibling("TQuillonMainForm", "Imaging", "400x300+120+80");
    const std::optional<WindowRect> rect = this->desktop_.GetWindowRect(sibling.Window());
    ASSERT_TRUE(rect.has_value());
    // The content size must match the request whether or not a window manager runs.
    EXPECT_EQ(rect->Width(), 400);
    EXPECT_EQ(rect->Height(), 300);
    if (this->Managed()) {
        // The frame's corner goes where the program asked; the content sits inside the frame
        // (the title bar above it, a border at most at the side).
        EXPECT_GE(rect->left, 120);
        EXPECT_LE(rect->left, 130);
        EXPECT_GT(rect->top, 80);
        EXPECT_LE(rect->top, 140);
    } else {
        // Without a manager the content sits exactly at the requested corner. WindowRect holds
        // left, top, right and bottom, so 120+400 gives 520 and 80+300 gives 380.
        EXPECT_EQ(*rect, (WindowRect{120, 80, 520, 380}));
    }
    // The handle is saved before Stop so that the rectangle of a destroyed window can be asked
    // for.
    const auto window = sibling.Window();
    sibling.Stop();
    EXPECT_EQ(this->desktop_.GetWindowRect(window), std::nullopt);
}

TYPED_TEST(X11DesktopTest, PostedMessagesReachTheWindowsOwnerInOrder) {
    // The helper writes each message it receives to this file as one line.
    const auto record = this->tempDir_.Path() / "messages.txt";
    SiblingProcess sibling("TQuillonMainForm", "Imaging", "320x240+40+50", record);
    const auto window = this->desktop_.FindWindowByClass("TQuillonMainForm");
    ASSERT_EQ(window, sibling.Window());

    // Both posts must succeed, and the order of the recorded lines shows the order of delivery.
    EXPECT_TRUE(this->desktop_.PostMessage(window, {1089, 0, 0}));
    // The second message uses the largest 32-bit unsigned value and a negative value, to show that
    // both fields keep their range and sign end to end.
    EXPECT_TRUE(this->desktop_.PostMessage(window, {1041, 4294967295u, -7}));
    // Waits for two lines in the record; each has the form "message first second".
    EXPECT_EQ(SiblingProcess::WaitForLines(record, 2),
              (std::vector<std::string>{"1089 0 0", "1041 4294967295 -7"}));

    sibling.Stop();
    // A post to the handle of a window that no longer exists must fail.
    EXPECT_FALSE(this->desktop_.PostMessage(window, {1089, 0, 0}));
}

TYPED_TEST(X11DesktopTest, ProcessDesktopFollowsDisplay) {
    // After this choice, Desktop() answers from the fixture's display and finds the helper by its
    // class.
    kv::desktop::UseX11Desktop();
    SiblingProcess sibling("TTransitMainForm");
    EXPECT_EQ(kv::desktop::Desktop().FindWindowByClass("TTransitMainForm"), sibling.Window());
}

TYPED_TEST(X11DesktopTest, DecoderAcceptsOnlyTheSuitesMessages) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const kv::desktop::MessageDecoder decoder(connection);
    const char* name = kv::desktop::kMessageAtomName;
    // only_if_exists is 1, so this looks the atom up without creating it. The test owns the reply
    // and frees it at the end.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    ASSERT_NE(atom, nullptr);

    // A zeroed event is filled in as a format-32 client message of the suite's atom. Its first
    // three words carry the message, the first parameter and the second parameter.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.type = atom->atom;
    event.data.data32[0] = 1089;
    event.data.data32[1] = 5;
    // -2 travels as its 32-bit pattern and must decode back to a negative second parameter.
    event.data.data32[2] = static_cast<std::uint32_t>(-2);
    EXPECT_EQ(decoder.Decode(&event), (WindowMessage{1089, 5, -2}));

    // The high bit of response_type marks an event sent by SendEvent, and the decoder must ignore
    // that bit.
    event.response_type = XCB_CLIENT_MESSAGE | 0x80;  // sent by another client
    EXPECT_EQ(decoder.Decode(&event), (WindowMessage{1089, 5, -2}));

    // Each copy changes one field, and each must be refused: another atom, 8-bit data, or another
    // kind of event.
    auto otherType = event;
    otherType.type = XCB_ATOM_WM_NAME;
    EXPECT_EQ(decoder.Decode(&otherType), std::nullopt);
    auto otherFormat = event;
    otherFormat.format = 8;
    EXPECT_EQ(decoder.Decode(&otherFormat), std::nullopt);
    auto otherEvent = event;
    otherEvent.response_type = XCB_PROPERTY_NOTIFY;
    EXPECT_EQ(decoder.Decode(&otherEvent), std::nullopt);
    free(atom);
    xcb_disconnect(connection);
}

}  // namespace
