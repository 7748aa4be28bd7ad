#pragma once
#include <string>
#include <string_view>

namespace vek::sqlite {

// The name as a quoted SQL identifier ("name", inner quotes doubled).
std::string QuoteIdentifier(std::string_view name);

}  // namespace vek::sqlite
