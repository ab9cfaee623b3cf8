#pragma once
// How the model tells its host that it is enciphering, deciphering or copying a large document's
// content. The model draws nothing: a GUI host installs a reporter at start-up, for example the
// window kit's progress window,
//
//   kv::SetCryptProgressReporter(&kv::TCryptProgressForm::Reporter());   // Core/UI/CryptProgress.h
//
// and a console host installs none, so nothing is reported. Text is Windows-1252 bytes.
#include <cstdint>
#include <string>

namespace kv {

class TCryptProgressReporter {
public:
    virtual ~TCryptProgressReporter() = default;
    // Caption is "Encrypting...", "Decrypting..." or "Copying to Kestrovia..."; Size is the
    // content's length in bytes (the reporter decides from what size it shows anything).
    virtual void Start(const std::string& Caption, const std::string& DocName, std::int64_t Size) = 0;
    // The conversion begun by the last Start has ended.
    virtual void Stop() = 0;
};

// Installs the reporter the documents of the default connector report to; null installs none.
// The host keeps the reporter alive until it installs another or null.
void SetCryptProgressReporter(TCryptProgressReporter* reporter);
TCryptProgressReporter* CryptProgressReporter();

}  // namespace kv
