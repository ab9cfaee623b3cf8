#pragma once
// Unattended runs of envcheck, chosen by the environment (read here and nowhere else):
//   KESTROVIA_EXIT_AFTER_PAINT=1    end the process right after the window's first paint
//                                   (start-up timing; no module shutdown)
//   KESTROVIA_SCREENSHOT=<file.png> once the report the user would see is complete, save a
//                                   picture of the window there and end
// Without them the program runs as usual.
namespace kv::envcheck {

class TMainForm;

// Call before the form is shown.
void InstallRunHooks(TMainForm& form);

}  // namespace kv::envcheck
