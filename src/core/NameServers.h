#pragma once
// The name servers an owner may name in VEK_NAME_SERVERS in place of those of /etc/resolv.conf,
// read by one rule both when the server starts, which a value naming none stops, and at each
// look-up, which asks no other name servers.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vek::server {

inline constexpr const char* kNameServersVariable = "VEK_NAME_SERVERS";
// Where a name server listens when no port is written.
inline constexpr std::uint16_t kNameServerPort = 53;

// Why a text names no name server to ask.
enum class NameServersFault {
  Form,         // a part is not an address with a port or without
  Unspecified,  // a part names 0.0.0.0 or ::, where no name server can be asked: the one on this
                // machine answers from 127.0.0.1, not from the address asked
};

// The name servers text names, as the look-up hands them on ("127.0.0.1:5353,[::1]:53"), or why
// some part of it names none (a part of the wrong form first). Each is an IPv4 address or an IPv6
// address in brackets, with a port or without (53), or an IPv6 address bare; several are
// separated by commas, and nothing else is written: no blank, no name, no empty place between two
// commas.
std::variant<std::string, NameServersFault> ReadNameServers(std::string_view text);

// The variable's value when the server started, empty when it is unset: read once, by the start's
// check and by every look-up alike.
const std::string& NameServersVariable();

// Throws std::runtime_error when the variable is set and names no name server, naming it, the
// form to write and its value (which holds no secret). Empty counts as unset.
void CheckNameServersVariable();

}  // namespace vek::server
