#pragma once
// Before a program starts Qt: can it reach the X display it is about to use? Qt's X platform
// ends the process with an abort when it cannot connect, which tells the user nothing; the
// programs ask first and end with one clear line instead.
//
//   if (const auto missing = kv::desktop::MissingDisplay(argc, argv)) {
//       std::fprintf(stderr, "envcheck: %s\n", missing->c_str());
//       return kv::desktop::kNoDisplayExitCode;
//   }
//   QApplication application(argc, argv);
//
// Pass the arguments Qt will see: they may choose the platform ("-platform offscreen") or the
// display ("-display :3").
#include <optional>
#include <string>

namespace kv::desktop {

// Exit code of a program that could not open its display (EX_UNAVAILABLE of sysexits.h).
inline constexpr int kNoDisplayExitCode = 69;

// nullopt when the X display can be opened, or when Qt is told to use a platform without one
// (QT_QPA_PLATFORM or "-platform" naming another first choice, such as offscreen). Otherwise
// the reason, naming the display: "cannot open the X display \":7\"" or
// "no X display: DISPLAY is not set". The display is the "-display" argument, else $DISPLAY.
std::optional<std::string> MissingDisplay(int argc, const char* const* argv);

}  // namespace kv::desktop
