#include "Core/Model/People/SignIn.h"

#include <openssl/crypto.h>

#include "Platform/Persistence/Query.h"

namespace kv {

namespace {

// Compares in time that does not depend on where the texts first differ.
bool SamePassword(const std::string& given, const std::string& stored) {
    return given.size() == stored.size() && CRYPTO_memcmp(given.data(), stored.data(), given.size()) == 0;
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
    if (users.empty()) throw Refused(login);
    kp::Handle<TCreator>& user = users.front();
    // A stored password that does not decipher under the user's key cannot match any password.
    std::string stored;
    try {
        stored = user->GetPassword();
    } catch (const kv::Error&) {
        throw Refused(login);
    }
    if (stored.empty() || !SamePassword(password, stored)) throw Refused(login);
    return std::move(user);
}

std::vector<kp::Handle<TRespondent>> PatientsOf(const TCreator& user) {
    kp::Query query("select * from TRespondent where ProviderInPractice = :User order by LastName, FirstName, Id",
                    &user.GetConnector());
    query.SetParam("User", user.Id());
    return query.OpenAs<TRespondent>();
}

}  // namespace kv
