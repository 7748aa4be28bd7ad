#pragma once
// The stored password form account files and tools rely on: a decimal salt and the SHA-256 (hex)
// of the password followed by that salt.
#include <string>
#include <string_view>

namespace gpauth::sqlite {

// Five 32-bit numbers from the operating system's secure random source, their decimal texts
// appended (5 to 50 digits), so no salt can be predicted from another.
std::string NewPasswordSalt();

std::string PasswordHash(std::string_view password, std::string_view salt);

// Compares in time that does not depend on where the texts differ.
bool HashesEqual(std::string_view a, std::string_view b);

}  // namespace gpauth::sqlite
