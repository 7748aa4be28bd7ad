/*
 * Makes and checks the stored password form: a random decimal salt, a SHA-256 hex hash of the
 * password followed by the salt, and a comparison that takes equal time.
 */
#include "login/gpauth/sqlite/PasswordHash.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "core/Sha256Hex.h"

namespace gpauth::sqlite {

namespace {

constexpr std::size_t kSaltNumbers = 5;

}  // namespace

std::string NewPasswordSalt() {
  std::array<std::uint32_t, kSaltNumbers> numbers{};
  // Throws when the random source fails; no salt is made from anything else.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(numbers.data()), sizeof(numbers)) != 1) {
    throw std::runtime_error("no secure random numbers for a password salt");
  }
  std::string salt;
  for (std::uint32_t number : numbers) salt += std::to_string(number);
  return salt;
}

std::string PasswordHash(std::string_view password, std::string_view salt) {
  // Password first, then salt: "abc" with salt "42" hashes "abc42".
  std::string text(password);
  text += salt;
  return vek::Sha256Hex(text);
}

bool HashesEqual(std::string_view a, std::string_view b) {
  // The length of a hash is no secret: every stored hash has 64 characters.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace gpauth::sqlite
