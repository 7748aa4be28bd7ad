#pragma once
// Requests put to a fair waiting room as the web API puts them, for the room's own tests: what each
// was answered and the place each was given.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "webapi/FairWaitingRoom.h"
#include "webapi/HttpResponses.h"

namespace vek::test {

// What each request was answered, in the order they asked; 0 while unanswered; and the place each
// has been given, null while it waits, once refused or once run.
class RoomRequests {
 public:
  explicit RoomRequests(const std::shared_ptr<server::FairWaitingRoom>& room) : room_(room) {}

  // Asks for a place from this address; the request's work answers 200. Its index.
  std::size_t Ask(const std::string& from) {
    return AskWith(from, [] { return server::Empty(boost::beast::http::status::ok); });
  }
  std::size_t AskWith(const std::string& from, std::function<server::HttpResponse()> work) {
    const std::size_t index = statuses_.size();
    statuses_.push_back(0);
    answers_.push_back(0);
    places_.emplace_back();
    room_->Take(
        boost::asio::ip::make_address(from), std::move(work),
        [this, index](server::HttpResponse response) {
          statuses_[index] = static_cast<int>(response.result_int());
          ++answers_[index];
        },
        [this, index](std::shared_ptr<server::FairWaitingRoom::Place> place) {
          places_[index] = std::move(place);
        });
    return index;
  }
  bool HasPlace(std::size_t index) const { return places_[index] != nullptr; }
  // Runs the request's work in its place, which it then gives back.
  void Run(std::size_t index) {
    const std::shared_ptr<server::FairWaitingRoom::Place> place = std::move(places_[index]);
    ASSERT_NE(place, nullptr) << "request " << index << " has no place";
    place->Run();
  }
  int Status(std::size_t index) const { return statuses_[index]; }
  std::size_t Answers(std::size_t index) const { return answers_[index]; }

 private:
  std::shared_ptr<server::FairWaitingRoom> room_;
  std::vector<int> statuses_;
  std::vector<std::size_t> answers_;
  std::vector<std::shared_ptr<server::FairWaitingRoom::Place>> places_;
};

}  // namespace vek::test
