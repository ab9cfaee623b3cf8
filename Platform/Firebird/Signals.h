#pragma once
// Who reacts to SIGINT and SIGTERM in a program that uses the database client.

namespace kv::fb {

// For a program that ends itself on SIGINT and SIGTERM (closing its windows and connections in
// order): the client library's own reaction to those signals, a shutdown of every connection from
// a thread of its own that unloads the engine while the program is still ending, is refused.
void LeaveEndingSignalsToTheProgram();

}  // namespace kv::fb
