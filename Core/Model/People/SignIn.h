#pragma once
/// @file
/// Signing a user of the suite in by login and password, and the patients a user provides for:
/// what a host program does before it shows a practice's records.
///
/// A user's login is the user's `NickName`; the password is checked against the stored
/// `InternalPassword` deciphered with the user's key, exactly as TCreator::GetPassword reads it.
///
/// @code
///   kv::fb::Database database({"/var/lib/kestrovia/Morvane.fdb", "", ""});
///   database.Open();
///   kv::persistence::RelationalConnector connector(database);
///   auto user = kv::SignIn(connector, "hmarsh", password);   // throws kv::SignInError
///   for (auto& patient : kv::PatientsOf(*user)) std::cout << patient->GetLastName() << "\n";
/// @endcode
#include <string>
#include <vector>

#include "Core/Model/People/People.h"
#include "Platform/Errors/Errors.h"

namespace kv {

/// A refused sign-in. The message names the login and never the password given or stored.
class SignInError : public kv::Error {
public:
    using kv::Error::Error;
};

/// The user whose login is @p login and whose password is @p password, retrieved through
/// @p connector. Patients (TRespondent and descendants) are not users and never sign in; nor does
/// a user without a password. An unknown login and a wrong password are refused with the same
/// message, so the refusal does not tell which logins exist.
/// @throws SignInError when the sign-in is refused.
kp::Handle<TCreator> SignIn(kp::Connector& connector, const std::string& login, const std::string& password);

/// The patients whose providing user (`ProviderInPractice`) is @p user, through the user's
/// connector, ordered by last name, first name and Id.
std::vector<kp::Handle<TRespondent>> PatientsOf(const TCreator& user);

}  // namespace kv
