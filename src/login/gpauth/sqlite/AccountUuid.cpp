/*
 * Derives an account's UUID from its stored user name alone, so the same name always yields the
 * same UUID.
 */
#include "login/gpauth/sqlite/AccountUuid.h"

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace gpauth::sqlite {

namespace {

constexpr const char* kAccountNamespace = "689863f2-886b-45c9-aac0-2042a6bc244c";

}  // namespace

std::string AccountUuid(std::string_view stored_username) {
  // Parsed once, on the first call; changing the namespace text changes every derived UUID.
  static const boost::uuids::uuid kNamespace = boost::uuids::string_generator()(kAccountNamespace);
  const boost::uuids::name_generator_sha1 generate(kNamespace);
  return boost::uuids::to_string(generate(stored_username.data(), stored_username.size()));
}

}  // namespace gpauth::sqlite
