#pragma once
// The name servers an owner may name in VEK_NAME_SERVERS in place of those of /etc/resolv.conf,
// read by one rule both when the server starts, which a value naming none stops, and at each
// look-up, which asks no other name servers.
#include <optional>
#include <string>
#include <string_view>

namespace vek::server {

inline constexpr const char* kNameServersVariable = "VEK_NAME_SERVERS";

// The name servers text names, as the look-up hands them on ("127.0.0.1:5353,[::1]:53"); nothing
// when any part of it names none. Each is an IPv4 address or an IPv6 address in brackets, with a
// port or without (53), or an IPv6 address bare; several are separated by commas, and nothing
// else is written: no blank, no name, no empty place between two commas.
std::optional<std::string> ReadNameServers(std::string_view text);

// Throws std::runtime_error when the variable is set and names no name server, naming it, the
// form to write and its value (which holds no secret).
void CheckNameServersVariable();

}  // namespace vek::server
