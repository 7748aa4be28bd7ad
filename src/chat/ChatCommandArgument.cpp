#include "chat/ChatCommandArgument.h"

#include <boost/lexical_cast.hpp>

namespace vek::server {

std::int32_t ParseInt32Token(std::string_view token) {
  return boost::lexical_cast<std::int32_t>(token);
}

std::uint32_t ParseUint32Token(std::string_view token) {
  // The library would wrap "-5" to 2^32 - 5; an amount or a level typed negative is a mistake,
  // never a huge number.
  if (!token.empty() && token.front() == '-') throw boost::bad_lexical_cast();
  return boost::lexical_cast<std::uint32_t>(token);
}

float ParseFloatToken(std::string_view token) {
  return boost::lexical_cast<float>(token);
}

}  // namespace vek::server
