/*
 * Every HTTP request, of any method and path, is copied and passed to Answer, which works under
 * one mutex. It journals the request, matches it to a store route, waits while its player is held,
 * then replies from a script or from the store. The reply's delay is waited out afterwards on the
 * same condition variable. The destructor sets stopping_ and wakes every waiter before stopping
 * the server, so held and delayed handlers return.
 */
#include "support/FakeCareerBackend.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/BindOnLoopback.h"
#include "support/WaitFor.h"

namespace vek::test {

namespace {

// Gives keys such as "GET /players/{}/data/{}", the form scripts_ is keyed by.
std::string ScriptKey(std::string_view method, std::string_view pattern) {
  return std::string(method).append(" ").append(pattern);
}

// Without a '?', find gives npos and the whole target is kept.
std::string_view PathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

// Empty parts are kept: "a//b" gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> FakeCareerRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> FakeCareerRequest::Segments() const {
  std::vector<std::string> segments;
  const std::string_view path = PathOf(target);
  // Split before decoding, so "/a%2Fb" yields the single segment "a/b".
  if (path.empty() || path.front() != '/') return segments;
  for (const std::string_view part : SplitOn(path.substr(1), '/')) {
    segments.push_back(FakeCareerBackend::Decode(part));
  }
  return segments;
}

std::multimap<std::string, std::string> FakeCareerRequest::QueryValues() const {
  std::multimap<std::string, std::string> values;
  const std::size_t at = target.find('?');
  if (at == std::string::npos) return values;
  // "a=1&b" gives a with "1" and b with an empty value.
  for (const std::string_view pair : SplitOn(std::string_view(target).substr(at + 1), '&')) {
    const std::size_t equals = pair.find('=');
    values.emplace(
        FakeCareerBackend::Decode(pair.substr(0, equals)),
        equals == std::string_view::npos ? "" : FakeCareerBackend::Decode(pair.substr(equals + 1)));
  }
  return values;
}

std::string FakeCareerBackend::Decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it, as in "%zz" or a trailing "%4", is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

FakeCareerBackend::FakeCareerBackend() : server_(std::make_unique<httplib::Server>()) {
  const auto handle = [this](const httplib::Request& in, httplib::Response& out) {
    FakeCareerRequest request{in.method, in.target, {in.headers.begin(), in.headers.end()}, in.body};
    const Reply reply = Answer(request);
    Delay(reply.delay);
    out.status = reply.status;
    out.set_content(reply.body, "application/json");
  };
  // Any path at all, line breaks included: the routing is done on the raw target.
  const std::string any = "[\\s\\S]*";
  server_->Get(any, handle);
  server_->Post(any, handle);
  server_->Put(any, handle);
  server_->Delete(any, handle);
  port_ = BindOnLoopback(*server_, "FakeCareerBackend");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop runs would be lost.
  if (!WaitFor([this] { return server_->is_running(); })) {
    throw std::runtime_error("FakeCareerBackend did not start");
  }
}

FakeCareerBackend::~FakeCareerBackend() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that a waiter checking its predicate cannot miss it between the check
    // and the wait.
    stopping_ = true;
  }
  woken_.notify_all();
  server_->stop();
  thread_.join();
}

server::ApiEndpointConfig FakeCareerBackend::Endpoint() const {
  // The loopback address the server was bound on, with the token Answer accepts.
  return {"127.0.0.1", port_, std::string(kToken)};
}

void FakeCareerBackend::Update(const std::function<void(FakeCareerStore&)>& change) {
  std::lock_guard lock(mutex_);
  change(store_);
}

FakeCareerStore FakeCareerBackend::Snapshot() const {
  std::lock_guard lock(mutex_);
  return store_;
}

void FakeCareerBackend::Script(std::string method, std::string pattern, ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  // A later script for the same method and pattern replaces the earlier one.
  scripts_[ScriptKey(method, pattern)] = std::move(answer);
}

void FakeCareerBackend::ClearScripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

std::vector<FakeCareerRequest> FakeCareerBackend::Journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

void FakeCareerBackend::HoldPlayer(std::string username) {
  std::lock_guard lock(mutex_);
  held_players_.insert(std::move(username));
}

void FakeCareerBackend::ReleasePlayer(const std::string& username) {
  {
    std::lock_guard lock(mutex_);
    held_players_.erase(username);
  }
  woken_.notify_all();
}

FakeCareerBackend::Reply FakeCareerBackend::Answer(const FakeCareerRequest& request) {
  std::unique_lock lock(mutex_);
  // Journalled before any refusal or hold, so refused and still-held requests appear too.
  journal_.push_back(request);
  const auto refuse = [](int status, const char* message) {
    return Reply{status, nlohmann::json{{"message", message}}.dump(), {}};
  };
  std::optional<FakeCareerCall> call = FakeCareerStore::Match(request.method, request.Segments());
  // An unknown route gets 404 before the token is checked.
  if (!call) return refuse(404, "No such route");
  if (!call->args.empty()) {
    // Waiting releases the mutex, so other requests, ReleasePlayer and the destructor can proceed.
    woken_.wait(lock, [&] { return stopping_ || !held_players_.contains(call->args.front()); });
  }
  const auto script = scripts_.find(ScriptKey(call->method, call->pattern));
  std::optional<ScriptedAnswer> scripted;
  if (script != scripts_.end()) {
    scripted = script->second;
    // The answer is copied before uses drops: with uses 2 the script serves two requests and is
    // then erased, and with 0 it is never erased.
    if (script->second.uses > 0 && --script->second.uses == 0) scripts_.erase(script);
  }
  // A script that is not carried out answers even a request with a wrong or missing token.
  if (scripted && !scripted->carried_out) return {scripted->status, scripted->body, scripted->delay};
  // A missing header is nullopt, which never equals the token.
  if (request.Header("Authorization") != kToken) return refuse(401, "Bad token");
  for (const auto& [key, value] : request.QueryValues()) call->query.emplace(key, value);
  call->body = request.body;
  // With carried_out the store still changes, and only its answer is discarded.
  const FakeCareerAnswer answer = store_.Handle(*call);
  if (scripted) return {scripted->status, scripted->body, scripted->delay};
  return {answer.status, answer.body, {}};
}

void FakeCareerBackend::Delay(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return;
  std::unique_lock lock(mutex_);
  // Waits the whole delay unless stopping_ is set, with the mutex released meanwhile.
  woken_.wait_for(lock, delay, [this] { return stopping_; });
}

}  // namespace vek::test
