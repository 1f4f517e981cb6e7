#pragma once

#include <string>
#include <string_view>

namespace dedar::link {

class DispatchTarget;

// How the account message, which opens the database, begins.
inline constexpr std::string_view kAccountPrefix = "KONFIG|DBACCOUNT|";

// Runs one message from the dispatch server through the six tests of the dispatch table, in order;
// every test that matches acts. A field that a test reads but the message lacks raises dedar::Error
// ("List index out of bounds (n)"); what earlier tests did stays done. linkHost is the host that start-up
// gave the link the message came on.
void DispatchMessage(std::string_view message, const std::string& linkHost, DispatchTarget& target);

}  // namespace dedar::link
