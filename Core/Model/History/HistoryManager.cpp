/*
 * Holds the process-wide second-user pointer and a recorder that is made on first use.
 * CreateDocument, EditDocument and PrintDocument each call the one template Record with a
 * different history class. Record copies the signed-in user, the session id, the local time and
 * the respondent's details into a new history, then stores it on the document's connector. The
 * session id has its own mutex inside the recorder, while making and freeing the recorder use a
 * separate file-level mutex.
 */
#include "Core/Model/History/HistoryManager.h"

#include <atomic>
#include <memory>

#include "Core/Model/Documents/BaseDocument.h"
#include "Core/Model/History/Histories.h"
#include "Core/Model/People/People.h"

namespace kv {
namespace {

// Atomic, so the host can set the user on one thread while another records, without a lock; the
// pointer is only read, never owned.
std::atomic<TSecondUser*> currentSecondUser{nullptr};

std::mutex managerGuard;
std::unique_ptr<THistoryManager> manager;

}  // namespace

TSecondUser* CurrentSecondUser() { return currentSecondUser.load(); }

void SetCurrentSecondUser(TSecondUser* user) { currentSecondUser.store(user); }

std::string THistoryManager::GetSessionID() const {
    std::lock_guard lock(guard_);
    return sessionID_;
}

void THistoryManager::SetSessionID(const std::string& value) {
    std::lock_guard lock(guard_);
    sessionID_ = value;
}

template <class THistory>
void THistoryManager::Record(TBaseDocument* doc) {
    // Read once, so the null check and every field below use the same user even if another thread
    // swaps it meanwhile.
    TSecondUser* user = CurrentSecondUser();
    if (!user || !doc) return;
    TCreator* respondent = doc->GetRespondent();
    if (!respondent) return;

    // The document's own connector: a worker thread stores its documents through a connector of its
    // own, and the default one belongs to the thread that set it.
    kp::Handle<THistory> history = kp::Create<THistory>(&doc->GetConnector());
    // GetSessionID takes guard_ for this read only; if SetSessionID runs during Record, whichever
    // finishes first decides the id stored.
    history->SetSessionID(GetSessionID());
    history->SetCurrentUser(user);
    history->SetUserName(user->GetName());
    history->SetTheDate(LocalNow());
    // AccNo is filled only when the respondent's metadata inherits from TRespondent, which makes
    // the static_cast valid; for any other TCreator it keeps its default.
    if (respondent->Metadata().inheritsFrom(TRespondent::StaticMetadata()))
        history->SetAccNo(static_cast<TRespondent*>(respondent)->GetAccountNumber());
    history->SetDOB(respondent->GetDOB());
    history->SetFirstName(respondent->GetFirstName());
    history->SetLastName(respondent->GetLastName());
    history->SetMiddleName(respondent->GetMI());
    history->SetPatient(respondent);
    history->SetName(doc->GetName());
    history->SetDocument(doc);
    history->Store(kp::ConflictAction::Fail);
}

void THistoryManager::CreateDocument(TBaseDocument* doc) { Record<TDocumentCreateHistory>(doc); }

void THistoryManager::EditDocument(TBaseDocument* doc) { Record<TDocumentEditHistory>(doc); }

void THistoryManager::PrintDocument(TBaseDocument* doc) { Record<TDocumentPrintHistory>(doc); }

// The lock covers only creation, not use of the object. The reference stays valid until
// FreeHistoryManager.
THistoryManager& HistoryManager() {
    std::lock_guard lock(managerGuard);
    if (!manager) manager = std::make_unique<THistoryManager>();
    return *manager;
}

// After this, the next HistoryManager() builds a recorder whose session id is empty until the host
// sets it again.
void FreeHistoryManager() {
    std::lock_guard lock(managerGuard);
    manager.reset();
}

}  // namespace kv
