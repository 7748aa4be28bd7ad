#pragma once
// The text of the exception a read throws, for tests of the exact error texts of a refused input.
#include <functional>
#include <string>

namespace vek::test {

// What the read threw, or "read without error" when it threw nothing.
std::string ErrorOf(const std::function<void()>& read);

}  // namespace vek::test
