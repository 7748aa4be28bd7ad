/*
 * Returns the message of a std::exception the read throws; other exception types reach the caller.
 */
#include "support/ErrorOf.h"

#include <exception>

namespace vek::test {

std::string ErrorOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "read without error";
}

}  // namespace vek::test
