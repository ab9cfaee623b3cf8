#pragma once
// The document history recorder: when a patient document is created or changed in the imaging
// sibling, one create or edit record names the signed-in second user, the patient and the
// document. A host records the other events through it too: signing in and out, a patient's
// record opened, a document viewed or printed.
#include <mutex>
#include <string>

#include "Platform/Persistence/Persistence.h"

namespace kv {

namespace kp = ::kv::persistence;

class TBaseDocument;
class TBaseHistory;
class TBaseMVObject;
class TCreator;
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

    // The events a host records as they happen. Each is stored at once in a rule transaction of
    // its own (TRuleTransaction: committed with every open level, the connector's level left as
    // found); a failing store propagates and leaves nothing of the record. The acting user is the signed-in second user, or else the current
    // creator (a user of the suite without a workstation login of that name); without either,
    // or without the object, nothing is recorded.
    //
    // Signing in: a TLoginHistory, and a TWorkStationLoginHistory naming the current creator and
    // the workstation.
    void Login(kp::Connector& connector, const std::string& computerName);
    // Signing out: a TUnLoginHistory whose User is the second user (none without one).
    void Logout(kp::Connector& connector);
    // A patient's record opened (TPatientLogin), on the patient's connector.
    void OpenPatient(TCreator* patient);
    // A document viewed (TDocumentViewHistory) or printed or exported (TDocumentPrintHistory),
    // filled as the create and edit records are, on the document's connector.
    void ViewDocument(TBaseDocument* doc);
    void PrintDocument(TBaseDocument* doc);

private:
    template <class THistory>
    void Record(TBaseDocument* doc, TBaseMVObject* actor);
    template <class THistory>
    void RecordAtOnce(TBaseDocument* doc);
    // The acting user, the time and the run on any record.
    void FillEvent(TBaseHistory& history, TBaseMVObject& actor) const;

    mutable std::mutex guard_;
    std::string sessionID_;
};

// The process-wide recorder, made on first use.
THistoryManager& HistoryManager();
// Frees the recorder (module shutdown); the next HistoryManager() makes a new one.
void FreeHistoryManager();

}  // namespace kv
