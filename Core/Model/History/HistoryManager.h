#pragma once
// The document history recorder: when a patient document is created or changed in the imaging
// sibling, one create or edit record names the signed-in second user, the patient and the
// document.
#include <mutex>
#include <string>

namespace kv {

class TBaseDocument;
class TSecondUser;

// The second user signed in on this workstation, set by the host program (none by default). The
// model neither holds nor frees it.
TSecondUser* CurrentSecondUser();
void SetCurrentSecondUser(TSecondUser* user);

class THistoryManager {
public:
    // Identifies the host's current run; empty until the host sets it.
    std::string GetSessionID() const;
    void SetSessionID(const std::string& value);

    // Each writes one stored record (TDocumentCreateHistory / TDocumentEditHistory) on the
    // document's connector, or nothing without a signed-in second user, a document or its
    // respondent. A failing store propagates.
    void CreateDocument(TBaseDocument* doc);
    void EditDocument(TBaseDocument* doc);
    // The same with a TDocumentPrintHistory: the document printed or exported.
    void PrintDocument(TBaseDocument* doc);

private:
    template <class THistory>
    void Record(TBaseDocument* doc);

    mutable std::mutex guard_;
    std::string sessionID_;
};

// The process-wide recorder, made on first use.
THistoryManager& HistoryManager();
// Frees the recorder (module shutdown); the next HistoryManager() makes a new one.
void FreeHistoryManager();

}  // namespace kv
