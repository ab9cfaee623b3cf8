// kestrovia-host: a small host program of the Kestrovia core, written the way the suite's larger
// programs use the model. It opens a practice's database, signs a user in, lists the user's
// patients, shows one patient's notes (deciphered) and prescriptions, and adds a note with its
// creation history.
//
//   kestrovia-host CONNECTION LOGIN [--patient LASTNAME] [--add-note TEXT]  < password
//
// Text is UTF-8 on this side and Windows-1252 in the model and the database: everything typed goes
// in through kv::charset::Utf8ToCp1252 and everything shown comes out through Cp1252ToUtf8.
//
// CONNECTION is a database file (embedded engine) or host[/port]:path on a Firebird server, whose
// login comes from ISC_USER and ISC_PASSWORD. The user's password is read from the first line of
// standard input, never from the command line.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Core/Model/Clinical/Prescriptions.h"
#include "Core/Model/Documents/DocumentKinds.h"
#include "Core/Model/Model.h"
#include "Core/Model/History/HistoryManager.h"
#include "Core/Model/People/SignIn.h"
#include "Core/Version.h"
#include "Platform/Charset/Utf8.h"
#include "Platform/Firebird/Firebird.h"
#include "Platform/Persistence/Dates.h"
#include "Platform/Persistence/Persistence.h"
#include "Platform/Persistence/Query.h"

namespace kp = kv::persistence;
using kv::charset::Cp1252ToUtf8;
using kv::charset::Utf8ToCp1252;

namespace {

constexpr const char* kUsage =
    "Usage: kestrovia-host CONNECTION LOGIN [--patient LASTNAME] [--add-note TEXT] < password\n";

struct Options {
    std::string connection, login, patient, note;
};

// A date of the model as YYYY-MM-DD.
std::string DateText(kp::DateTime value) {
    const std::string text = kp::IsoDate(value);
    return text.empty() ? "none" : text;
}

// A password Windows-1252 cannot hold was never stored: refused like a wrong one, without naming
// its characters.
std::string StoredPassword(const std::string& login, const std::string& password) {
    try {
        return Utf8ToCp1252(password);
    } catch (const kv::charset::TextNotStorable&) {
        throw kv::SignInError("Sign-in refused for the login \"" + login + "\": unknown login or wrong password");
    }
}

std::string ReadPassword() {
    if (isatty(STDIN_FILENO)) std::cerr << "Password: " << std::flush;
    std::string password;
    std::getline(std::cin, password);
    return password;
}

void Run(const Options& options, const std::string& password) {
    kv::fb::ConnectionSettings settings{options.connection, "", ""};
    if (kv::fb::IsServerConnection(options.connection)) {
        const char* user = std::getenv("ISC_USER");
        const char* serverPassword = std::getenv("ISC_PASSWORD");
        settings.user = user ? user : "";
        settings.password = serverPassword ? serverPassword : "";
    }
    kv::fb::Database database(settings);
    database.Open();
    kp::RelationalConnector connector(database);
    // Documents and their histories are written through the default connector.
    kp::Connector::SetDefault(&connector);

    kp::Handle<kv::TCreator> user = kv::SignIn(connector, Utf8ToCp1252(options.login),
                                                   StoredPassword(options.login, password));
    std::cout << "Signed in: " << Cp1252ToUtf8(user->GetUserName()) << "\n";
    // Answers and documents are written as this user's; the model only points at the object.
    kv::SetCurrentCreator(user.get());
    struct SignedOut {
        ~SignedOut() { kv::SetCurrentCreator(nullptr); }
    } signedOut;

    const auto patients = kv::PatientsOf(*user);
    std::cout << "Patients (" << patients.size() << "):\n";
    for (const auto& patient : patients)
        std::cout << "  " << Cp1252ToUtf8(patient->GetLastName()) << ", " << Cp1252ToUtf8(patient->GetFirstName()) << "  born "
                  << DateText(patient->GetDOB()) << "\n";
    kv::TRespondent* chosen = patients.empty() ? nullptr : patients.front().get();
    if (!options.patient.empty()) {
        chosen = nullptr;
        const std::string lastName = Utf8ToCp1252(options.patient);
        for (const auto& patient : patients)
            if (patient->GetLastName() == lastName) chosen = patient.get();
        if (!chosen) throw kv::Error("No patient \"" + options.patient + "\" among this user's patients");
    }
    if (!chosen) return;
    std::cout << "\nChart of " << Cp1252ToUtf8(chosen->GetFirstName()) << " " << Cp1252ToUtf8(chosen->GetLastName())
              << "\n";

    if (!options.note.empty()) {
        // Refused before anything is written when the text has a character 1252 lacks.
        const std::string noteText = Utf8ToCp1252(options.note);
        // The creation history names the workstation login of the same name, when there is one.
        kp::Query logins("select * from TSecondUser where Name = :Name", &connector);
        logins.SetParam("Name", Utf8ToCp1252(options.login));
        const auto found = logins.OpenAs<kv::TSecondUser>();
        kv::SetCurrentSecondUser(found.empty() ? nullptr : found.front().get());
        kv::HistoryManager().SetSessionID("kestrovia-host");
        connector.StartTransaction();
        try {
            auto note = kv::TBaseDocument::Create<kv::TNotes>(user.get());
            note->SetName("Note from kestrovia-host");
            // The text is enciphered with the patient's key, so the patient comes first.
            note->SetRespondent(chosen);
            note->SetNote(noteText);
            note->Store();
            kv::HistoryManager().CreateDocument(note.get());
            connector.CommitTransaction();
        } catch (...) {
            connector.RollbackTransaction();
            kv::SetCurrentSecondUser(nullptr);
            throw;
        }
        kv::SetCurrentSecondUser(nullptr);
        std::cout << "Added a note" << (found.empty() ? " (no workstation login: no creation history)" : " with its creation history")
                  << "\n";
    }

    kp::Query notes("select * from TNotes where Respondent = :Patient order by DateCreated, Id", &connector);
    notes.SetParam("Patient", chosen->Id());
    std::cout << "Notes:\n";
    for (const auto& note : notes.OpenAs<kv::TNotes>()) {
        kp::Query created("select * from TDocumentCreateHistory where Document = :Document", &connector);
        created.SetParam("Document", note->Id());
        const bool recorded = !created.Open().empty();
        std::cout << "  [" << DateText(note->GetDateCreated()) << "] " << Cp1252ToUtf8(note->GetName()) << " ("
                  << Cp1252ToUtf8(note->GetAuthorFullName()) << (recorded ? ", creation recorded" : "")
                  << "): " << Cp1252ToUtf8(note->GetNote()) << "\n";
    }

    kp::Query scripts("select * from TScript where Respondent = :Patient order by DateCreated, Id", &connector);
    scripts.SetParam("Patient", chosen->Id());
    std::cout << "Prescriptions:\n";
    for (const auto& script : scripts.OpenAs<kv::TScript>())
        std::cout << "  " << Cp1252ToUtf8(script->GetDrug()) << " " << Cp1252ToUtf8(script->GetDosage())
                  << ": daily " << Cp1252ToUtf8(script->GetDaily())
                  << ", expires " << DateText(script->GetExpDate()) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::cout << kUsage << "Built against Kestrovia " << KV_VERSION << "\n";
            return 0;
        }
        if ((argument == "--patient" || argument == "--add-note") && i + 1 < argc) {
            (argument == "--patient" ? options.patient : options.note) = argv[++i];
        } else if (!argument.empty() && argument[0] != '-') {
            positional.push_back(argument);
        } else {
            std::cerr << "kestrovia-host: unknown option " << argument << "\n" << kUsage;
            return 2;
        }
    }
    if (positional.size() != 2) {
        std::cerr << kUsage;
        return 2;
    }
    options.connection = positional[0];
    options.login = positional[1];
    const std::string password = ReadPassword();

    kv::InitializeModelModule();
    int code = 0;
    try {
        Run(options, password);
    } catch (const std::exception& e) {
        std::cerr << "kestrovia-host: " << e.what() << "\n";
        code = 1;
    }
    kp::Connector::SetDefault(nullptr);
    kv::FinalizeModelModule();
    return code;
}
