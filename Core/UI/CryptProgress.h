#pragma once
// TCryptProgressForm: the small borderless, always-on-top notice shown while a large document
// is enciphered or deciphered. Everything goes through the static calls:
//
//   kv::TCryptProgressForm::SetMainThreadHandle(std::this_thread::get_id());  // host, once
//   kv::TCryptProgressForm::Start("Encrypting...", name, content.size());     // shows when >= 1024000 bytes
//   ... convert ...
//   kv::TCryptProgressForm::Stop();
//
// Nothing shows unless the calling thread is the one set as MainThreadHandle (unset by default,
// so programs that never set it never see the window) and SuppressCryptProgress is off.
// Text is Windows-1252 bytes.
//
// The model reports its document conversions through its own interface; a GUI host shows them in
// this window by installing Reporter() at start-up:
//
//   kv::SetCryptProgressReporter(&kv::TCryptProgressForm::Reporter());
#include "Core/Model/Documents/ProgressReporter.h"
#include "Core/UI/ResizedForm.h"

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace kv {

class TCryptProgressForm : public TBaseMVResizedForm {
    Q_OBJECT
public:
    static bool IsMainThread();
    static std::optional<std::thread::id> MainThreadHandle();
    static void SetMainThreadHandle(std::optional<std::thread::id> handle);
    static bool SuppressCryptProgress();
    static void SetSuppressCryptProgress(bool on);

    static void Start(const std::string& Caption, const std::string& DocName, std::int64_t Size);
    static void Stop();
    // The one window while it exists, else null.
    static TCryptProgressForm* Instance();
    // The model's progress reports shown in this window (Start and Stop above).
    static TCryptProgressReporter& Reporter();

    QLabel* CaptionLabel() const { return captionLabel_; }
    QLabel* DocLabel() const { return docLabel_; }

private:
    TCryptProgressForm();
    QLabel* captionLabel_;
    QLabel* docLabel_;
};

}  // namespace kv
