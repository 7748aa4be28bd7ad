#pragma once
// A kind of settling work of the tests' own: a piece that names itself in flight and left undone,
// so that a test can post settling work with the ticket that is its one mark.
#include <string>
#include <utility>

#include <spdlog/logger.h>

#include "career/SettlingWork.h"

namespace vek::test {

class Delivery final : public career::IUnsettledWork {
 public:
  explicit Delivery(std::string what) : what_(std::move(what)) {}
  void NameInFlight(spdlog::logger& logger) const override { logger.warn("Delivery in flight: {}", what_); }
  void NameLeftUndone(spdlog::logger& logger) const override { logger.error("Delivery not made: {}", what_); }

 private:
  const std::string what_;
};

}  // namespace vek::test
