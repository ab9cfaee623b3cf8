#include "Session.h"

#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <tuple>

#include "Core/Model/Foundation/BaseObject.h"
#include "Core/Model/History/HistoryManager.h"
#include "Core/Model/People/PatientSearch.h"
#include "Core/Model/People/SignIn.h"
#include "Platform/Persistence/Dates.h"
#include "ModelText.h"

namespace kv::viewer {

const char* const Session::kRefusedMessage = "The login or password is not right. Nothing was opened.";

namespace {

// The engine's codes of a connection that is gone (iberror.h).
constexpr std::intptr_t kConnectionGoneCodes[] = {
    335544324,  // isc_bad_db_handle
    335544506,  // isc_shutinprog
    335544528,  // isc_shutdown
    335544648,  // isc_conn_lost
    335544721,  // isc_network_error
    335544726,  // isc_net_read_err
    335544727,  // isc_net_write_err
    335544741,  // isc_lost_db_connection
    335544856,  // isc_att_shutdown
};

// The server part of "host[/port]:path".
std::string HostOf(const std::string& connection) {
    std::string host = connection.substr(0, connection.find(':'));
    return host.substr(0, host.find('/'));
}

// The path part of a connection: the whole text for a file, after "host[/port]:" on a server.
std::string PathOf(const std::string& connection) {
    return fb::IsServerConnection(connection) ? connection.substr(connection.find(':') + 1) : connection;
}

// What a person signing in is told about a failure to open the database.
std::string OpeningFailure(const std::string& connection, const std::exception& failure) {
    if (const auto* engine = dynamic_cast<const fb::FirebirdError*>(&failure)) {
        if (engine->IsDatabaseInUse())
            return "The practice's database is open in another program. Close that program, or open the practice "
                   "through its server.";
        if (engine->IsFileMissing()) return "There is no database at " + PathOf(connection) + ".";
        if (engine->IsServerUnreachable()) return "The server " + HostOf(connection) + " does not answer.";
    }
    return "Cannot open the practice \"" + connection + "\".";
}

}  // namespace

bool Session::IsConnectionLost(const std::exception& failure) {
    const auto* engine = dynamic_cast<const fb::FirebirdError*>(&failure);
    if (!engine) return false;
    for (const std::intptr_t code : kConnectionGoneCodes)
        if (engine->HasCode(code)) return true;
    return false;
}

std::unique_ptr<Session> Session::Open(const std::string& connection, const std::string& login,
                                       const std::string& password, std::string& error, std::string* details) {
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
        error = OpeningFailure(connection, e);
        if (details) *details = e.what();
        return nullptr;
    }
    // Histories and answers are written and read as this user, on this connection.
    kp::Connector::SetDefault(session->connector_.get());
    SetCurrentCreator(session->user_.get());
    SetCurrentSecondUser(session->login_.get());
    session->signedIn_ = true;
    // Each sign-in is a run of its own in the audit history.
    HistoryManager().SetSessionID(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    try {
        HistoryManager().Login(*session->connector_, QSysInfo::machineHostName().toStdString());
    } catch (const std::exception& e) {
        session->signInNotRecorded_ = std::string("The sign-in was not recorded in the audit history: ") + e.what();
    }
    return session;
}

std::string Session::RecordSignOut() {
    if (!signedIn_ || signOutRecorded_) return {};
    signOutRecorded_ = true;
    try {
        HistoryManager().Logout(*connector_);
        return {};
    } catch (const std::exception& e) {
        return std::string("The sign-out was not recorded in the audit history: ") + e.what();
    }
}

Session::~Session() {
    // A connection that is gone records nothing; the session ends all the same.
    RecordSignOut();
    if (signedIn_) {
        SetCurrentSecondUser(nullptr);
        SetCurrentCreator(nullptr);
        kp::Connector::SetDefault(nullptr);
    }
    // A connection the server or a signal has shut down fails to close; it is gone either way.
    try {
        login_.Reset();
        user_.Reset();
        connector_.reset();
        if (database_ && database_->IsOpen()) database_->Close();
    } catch (const std::exception&) {
    }
}

std::vector<kp::Handle<TRespondent>> Session::FindPatients(const std::string& text) {
    return FindPatients(ReadSearchText(QString::fromStdString(text)));
}

std::vector<kp::Handle<TRespondent>> Session::FindPatients(const SearchText& search) {
    using Kind = SearchText::Kind;
    std::vector<kp::Handle<TRespondent>> found;
    switch (search.kind) {
    case Kind::OwnPatients: found = PatientsOf(*user_); break;
    case Kind::NoSuchDate: break;
    case Kind::BirthDate: {
        const QDate& born = search.birthDate;
        const std::chrono::local_days day{std::chrono::year(born.year()) / born.month() / born.day()};
        found = kv::FindPatientsBornOn(*connector_, kp::FromLocalDays(day), kListedPatients);
        break;
    }
    case Kind::Words:
        found = kv::FindPatients(*connector_, ToModelText(search.text), kListedPatients);
        for (const NameStarts& name : search.names)
            for (kp::Handle<TRespondent>& patient :
                 kv::FindPatientsByName(*connector_, ToModelText(name.last), ToModelText(name.first), kListedPatients))
                found.push_back(std::move(patient));
        break;
    }
    // Patients of one name oldest first, so the list reads the same every time.
    std::sort(found.begin(), found.end(), [](const kp::Handle<TRespondent>& a, const kp::Handle<TRespondent>& b) {
        return std::make_tuple(a->GetLastName(), a->GetFirstName(), a->GetDOB(), a->Id()) <
               std::make_tuple(b->GetLastName(), b->GetFirstName(), b->GetDOB(), b->Id());
    });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const kp::Handle<TRespondent>& a, const kp::Handle<TRespondent>& b) { return a->Id() == b->Id(); }),
                found.end());
    if (found.size() > kListedPatients) found.resize(kListedPatients);
    return found;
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
