#include "Core/Model/People/SignIn.h"

#include <openssl/crypto.h>

#include "Platform/Persistence/Query.h"

namespace kv {

namespace {

// Compares in time that does not depend on where the texts first differ.
bool SamePassword(const std::string& given, const std::string& stored) {
    return given.size() == stored.size() && CRYPTO_memcmp(given.data(), stored.data(), given.size()) == 0;
}

// A login nobody has, or a user without a password, is checked against this stand-in's stored
// password, so that a refusal takes the same work whether the login exists or not.
constexpr const char* kStandInId = "00000000000000000000000000000000";
constexpr const char* kStandInPassword = "no-such-user";

// The stand-in's stored password under the current pass phrase, made once per thread and phrase.
const std::string& StandInStoredPassword() {
    thread_local std::string passPhrase, stored;
    if (stored.empty() || passPhrase != UserKeyPassPhrase()) {
        passPhrase = UserKeyPassPhrase();
        stored = TCreator::EncipherPasswordOf(kStandInId, kStandInPassword);
    }
    return stored;
}

// Whether password is the one stored as stored for the user whose Id is id; a stored password
// that does not decipher under the user's key matches no password.
bool PasswordMatches(const std::string& id, const std::string& stored, const std::string& password) {
    try {
        return SamePassword(password, TCreator::DecipherPasswordOf(id, stored));
    } catch (const kv::Error&) {
        return false;
    }
}

SignInError Refused(const std::string& login) {
    return SignInError("Sign-in refused for the login \"" + login + "\": unknown login or wrong password");
}

}  // namespace

kp::Handle<TCreator> SignIn(kp::Connector& connector, const std::string& login, const std::string& password) {
    if (login.empty()) throw SignInError("Sign-in refused: no login given");
    kp::Query query("select * from TCreator where NickName = :Login", &connector);
    query.SetParam("Login", login);
    std::vector<kp::Handle<TCreator>> users;
    for (kp::Handle<TCreator>& candidate : query.OpenAs<TCreator>())
        if (!dynamic_cast<TRespondent*>(candidate.get())) users.push_back(std::move(candidate));
    if (users.size() > 1)
        throw SignInError("Sign-in refused for the login \"" + login + "\": it belongs to " +
                          std::to_string(users.size()) + " users; give each user a login of their own");
    if (users.empty() || users.front()->GetInternalPassword().empty()) {
        PasswordMatches(kStandInId, StandInStoredPassword(), password);
        throw Refused(login);
    }
    kp::Handle<TCreator>& user = users.front();
    if (!PasswordMatches(user->Id(), user->GetInternalPassword(), password)) throw Refused(login);
    return std::move(user);
}

std::vector<kp::Handle<TRespondent>> PatientsOf(const TCreator& user) {
    kp::Query query("select * from TRespondent where ProviderInPractice = :User order by LastName, FirstName, Id",
                    &user.GetConnector());
    query.SetParam("User", user.Id());
    return query.OpenAs<TRespondent>();
}

}  // namespace kv
