#include "Core/Model/History/HistoryManager.h"

#include <atomic>
#include <memory>

#include "Core/Model/Documents/BaseDocument.h"
#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/History/Histories.h"
#include "Core/Model/People/People.h"

namespace kv {
namespace {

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

namespace {

// The second user signed in, or else the current creator.
TBaseMVObject* Actor() {
    if (TSecondUser* user = CurrentSecondUser()) return user;
    return ModelSwitches().CurrentCreator;
}

std::string NameOf(TBaseMVObject& actor) {
    if (auto* user = dynamic_cast<TSecondUser*>(&actor)) return user->GetName();
    if (auto* creator = dynamic_cast<TCreator*>(&actor)) return creator->GetNickName();
    return {};
}

void FillPatient(TBasePatientHistory& history, TCreator& patient) {
    if (patient.Metadata().inheritsFrom(TRespondent::StaticMetadata()))
        history.SetAccNo(static_cast<TRespondent&>(patient).GetAccountNumber());
    history.SetDOB(patient.GetDOB());
    history.SetFirstName(patient.GetFirstName());
    history.SetLastName(patient.GetLastName());
    history.SetMiddleName(patient.GetMI());
    history.SetPatient(&patient);
}

template <class THistory>
void StoreAtOnce(kp::Handle<THistory>& history, kp::Connector& connector) {
    TRuleTransaction rule(connector);
    history->Store(kp::ConflictAction::Fail);
    rule.Commit();
}

}  // namespace

void THistoryManager::FillEvent(TBaseHistory& history, TBaseMVObject& actor) const {
    history.SetSessionID(GetSessionID());
    history.SetCurrentUser(&actor);
    history.SetUserName(NameOf(actor));
    history.SetTheDate(LocalNow());
}

template <class THistory>
void THistoryManager::Record(TBaseDocument* doc, TBaseMVObject* actor) {
    if (!actor || !doc) return;
    TCreator* respondent = doc->GetRespondent();
    if (!respondent) return;

    // The document's own connector: a worker thread stores its documents through a connector of its
    // own, and the default one belongs to the thread that set it.
    kp::Handle<THistory> history = kp::Create<THistory>(&doc->GetConnector());
    FillEvent(*history, *actor);
    FillPatient(*history, *respondent);
    history->SetName(doc->GetName());
    history->SetDocument(doc);
    history->Store(kp::ConflictAction::Fail);
}

template <class THistory>
void THistoryManager::RecordAtOnce(TBaseDocument* doc) {
    TBaseMVObject* actor = Actor();
    if (!actor || !doc || !doc->GetRespondent()) return;
    TRuleTransaction rule(doc->GetConnector());
    Record<THistory>(doc, actor);
    rule.Commit();
}

void THistoryManager::CreateDocument(TBaseDocument* doc) { Record<TDocumentCreateHistory>(doc, CurrentSecondUser()); }

void THistoryManager::EditDocument(TBaseDocument* doc) { Record<TDocumentEditHistory>(doc, CurrentSecondUser()); }

void THistoryManager::ViewDocument(TBaseDocument* doc) { RecordAtOnce<TDocumentViewHistory>(doc); }

void THistoryManager::PrintDocument(TBaseDocument* doc) { RecordAtOnce<TDocumentPrintHistory>(doc); }

void THistoryManager::OpenPatient(TCreator* patient) {
    TBaseMVObject* actor = Actor();
    if (!actor || !patient) return;
    auto history = kp::Create<TPatientLogin>(&patient->GetConnector());
    FillEvent(*history, *actor);
    FillPatient(*history, *patient);
    StoreAtOnce(history, patient->GetConnector());
}

void THistoryManager::Login(kp::Connector& connector, const std::string& computerName) {
    TBaseMVObject* actor = Actor();
    if (!actor) return;
    TRuleTransaction rule(connector);
    auto login = kp::Create<TLoginHistory>(&connector);
    FillEvent(*login, *actor);
    login->Store(kp::ConflictAction::Fail);
    if (auto* creator = dynamic_cast<TCreator*>(ModelSwitches().CurrentCreator)) {
        auto workstation = kp::Create<TWorkStationLoginHistory>(&connector);
        workstation->SetComputerName(computerName);
        workstation->SetTheDate(login->GetTheDate());
        workstation->SetUser(creator);
        workstation->Store(kp::ConflictAction::Fail);
    }
    rule.Commit();
}

void THistoryManager::Logout(kp::Connector& connector) {
    TBaseMVObject* actor = Actor();
    if (!actor) return;
    auto logout = kp::Create<TUnLoginHistory>(&connector);
    FillEvent(*logout, *actor);
    logout->SetUser(CurrentSecondUser());
    StoreAtOnce(logout, connector);
}

THistoryManager& HistoryManager() {
    std::lock_guard lock(managerGuard);
    if (!manager) manager = std::make_unique<THistoryManager>();
    return *manager;
}

void FreeHistoryManager() {
    std::lock_guard lock(managerGuard);
    manager.reset();
}

}  // namespace kv
