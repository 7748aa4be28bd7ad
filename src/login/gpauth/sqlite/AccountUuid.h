#pragma once
#include <string>
#include <string_view>

namespace gpauth::sqlite {

// The name-based (version 5, SHA-1) UUID of a stored user name in the accounts' namespace, in
// the 36-character lower-case form.
std::string AccountUuid(std::string_view stored_username);

}  // namespace gpauth::sqlite
