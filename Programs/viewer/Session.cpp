#include "Session.h"

#include <cstdlib>
#include <exception>

#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/History/HistoryManager.h"
#include "Core/Model/People/PatientSearch.h"
#include "Core/Model/People/SignIn.h"

namespace kv::viewer {

const char* const Session::kRefusedMessage = "The login or password is not right. Nothing was opened.";

std::unique_ptr<Session> Session::Open(const std::string& connection, const std::string& login,
                                       const std::string& password, std::string& error) {
    if (connection.empty()) {
        error = "Give the practice's database: a file, or host/port:path on a server.";
        return nullptr;
    }
    fb::ConnectionSettings settings{connection, "", ""};
    if (fb::IsServerConnection(connection)) {
        const char* user = std::getenv("ISC_USER");
        const char* serverPassword = std::getenv("ISC_PASSWORD");
        settings.user = user ? user : "";
        settings.password = serverPassword ? serverPassword : "";
    }
    std::unique_ptr<Session> session(new Session);
    session->connection_ = connection;
    try {
        session->database_ = std::make_unique<fb::Database>(settings);
        session->database_->Open();
        session->connector_ = std::make_unique<kp::RelationalConnector>(*session->database_);
        session->user_ = kv::SignIn(*session->connector_, login, password);
        // The workstation login of the same name, when there is one, is named in the histories.
        kp::Query logins("select * from TSecondUser where Name = :Name", session->connector_.get());
        logins.SetParam("Name", login);
        logins.SetMaxRows(1);
        if (auto found = logins.OpenAs<TSecondUser>(); !found.empty()) session->login_ = std::move(found.front());
    } catch (const SignInError&) {
        error = kRefusedMessage;
        return nullptr;
    } catch (const std::exception& e) {
        error = "Cannot open the practice \"" + connection + "\": " + e.what();
        return nullptr;
    }
    // Histories and answers are written and read as this user, on this connection.
    kp::Connector::SetDefault(session->connector_.get());
    SetCurrentCreator(session->user_.get());
    SetCurrentSecondUser(session->login_.get());
    session->signedIn_ = true;
    return session;
}

Session::~Session() {
    if (signedIn_) {
        SetCurrentSecondUser(nullptr);
        SetCurrentCreator(nullptr);
        kp::Connector::SetDefault(nullptr);
    }
    login_.Reset();
    user_.Reset();
    connector_.reset();
    if (database_ && database_->IsOpen()) database_->Close();
}

std::vector<kp::Handle<TRespondent>> Session::FindPatients(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos ? PatientsOf(*user_)
                                                               : kv::FindPatients(*connector_, text, kListedPatients);
}

kp::Handle<TNotes> Session::AddNote(TRespondent& patient, const std::string& name, const std::string& text) {
    connector_->StartTransaction();
    try {
        auto note = TBaseDocument::Create<TNotes>(user_.get(), connector_.get());
        note->SetName(name);
        // The text is enciphered with the patient's key, so the patient comes first.
        note->SetRespondent(&patient);
        note->SetNote(text);
        note->Store();
        HistoryManager().CreateDocument(note.get());
        connector_->CommitTransaction();
        return note;
    } catch (...) {
        connector_->RollbackTransaction();
        throw;
    }
}

}  // namespace kv::viewer
