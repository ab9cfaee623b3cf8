#pragma once
// The database builder: creates the database of the registered model, or upgrades an existing
// one to it, from the command line. The program's main only hands over its arguments.
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Firebird/Firebird.h"

namespace kv::dbbuilder {

// Runs the tool with its arguments (without the program name). Reports go to out, failures to
// err; with --password-stdin the password is the first line of in. Returns the exit code (0
// done, 2 a check found something, 1 failed).
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, std::istream& in = std::cin);

// A demo database (made with --demo) carries this mark in its description, so that demodata
// adds sample logins with published passwords to no other database. MarkDemoDatabase sets it in
// the transaction; IsDemoDatabase tells whether the database carries it.
inline constexpr const char* kDemoDatabaseMark =
    "Kestrovia demo database: sample records and logins with published passwords, never a practice database";
void MarkDemoDatabase(fb::Database& database, fb::Transaction& transaction);
bool IsDemoDatabase(fb::Database& database, fb::Transaction& transaction);

// The message for a failure to reach the database, in the user's terms.
std::string DescribeFailure(const fb::FirebirdError& error, const std::string& connection);

}  // namespace kv::dbbuilder
