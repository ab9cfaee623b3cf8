#pragma once
// The viewer's connection to a practice: the database, the model's connector on it and the
// signed-in user. A session exists only for a user whose login and password were accepted; a
// refused sign-in leaves nothing open.
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Core/Model/People/People.h"
#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Persistence.h"
#include "Chart.h"
#include "SearchText.h"

namespace kv::viewer {

class Session {
public:
    // What a refused sign-in says: the same for an unknown login and a wrong password.
    static const char* const kRefusedMessage;

    // Opens the connection (a database file for the embedded engine, or host[/port]:path on a
    // server with the server login from ISC_USER and ISC_PASSWORD) and signs the login in. On
    // refusal or failure returns null with a message for the person signing in in error (UTF-8),
    // and in details the engine's own words when it gave any.
    static std::unique_ptr<Session> Open(const std::string& connection, const std::string& login,
                                         const std::string& password, std::string& error,
                                         std::string* details = nullptr);
    // True when the failure is the loss of the connection (the server went away, the engine shut
    // the connection down): nothing more can be read on this session.
    static bool IsConnectionLost(const std::exception& failure);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    kp::RelationalConnector& Connector() { return *connector_; }
    const std::string& ConnectionName() const { return connection_; }
    TCreator& User() { return *user_; }
    // The workstation login of the user's login name; null when the practice has none.
    TSecondUser* Login() { return login_.get(); }

    // At most this many patients are listed by a search: a screenful and more, and each listed
    // patient is a loaded object, so a wide search costs no more than this many.
    static constexpr std::size_t kListedPatients = 50;

    // The patients the search finds, in name order, at most kListedPatients of them: by a name's
    // start or an account number, by the last and first names the text may hold, by the date of
    // birth; with a blank text, the patients the signed-in user provides for. The string form
    // reads UTF-8 text as the search box does.
    std::vector<kp::Handle<TRespondent>> FindPatients(const SearchText& search);
    std::vector<kp::Handle<TRespondent>> FindPatients(const std::string& text);
    PatientChart Chart(const std::string& patientId) { return LoadChart(*connector_, patientId); }
    // What went wrong recording the sign-in in the audit history; empty when it was recorded.
    const std::string& SignInNotRecorded() const { return signInNotRecorded_; }
    // Records the sign-out in the audit history (once; the session's end records it otherwise)
    // and returns what went wrong, or empty when it was recorded.
    std::string RecordSignOut();

    // Stores a note on the patient's chart, written by the signed-in user: its text enciphered
    // with the patient's key and its creation history recorded, in one transaction.
    kp::Handle<TNotes> AddNote(TRespondent& patient, const std::string& name, const std::string& text);

private:
    Session() = default;

    std::string connection_;
    std::unique_ptr<fb::Database> database_;
    std::unique_ptr<kp::RelationalConnector> connector_;
    kp::Handle<TCreator> user_;
    kp::Handle<TSecondUser> login_;
    bool signedIn_ = false;
    bool signOutRecorded_ = false;
    std::string signInNotRecorded_;
};

}  // namespace kv::viewer
