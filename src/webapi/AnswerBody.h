#pragma once
// The body of the web API's answers: a text of the answer's own, or a share of bytes that never
// change (a resource's contents), written to the socket from where they lie. However many slow
// readers wait for one resource, the server holds the one copy it loaded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional/optional.hpp>

namespace vek::server {

class AnswerBytes {
 public:
  using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

  AnswerBytes() = default;
  // Converts, so that an answer's text is given as it is.
  AnswerBytes(std::string text) : own_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  // Holds a share of the bytes until the answer is gone; they must not change meanwhile.
  explicit AnswerBytes(SharedBytes shared) : shared_(std::move(shared)) {}

  const char* data() const { return shared_ ? reinterpret_cast<const char*>(shared_->data()) : own_.data(); }
  std::size_t size() const { return shared_ ? shared_->size() : own_.size(); }
  void clear() {
    own_.clear();
    shared_.reset();
  }

 private:
  std::string own_;
  SharedBytes shared_;
};

struct AnswerBody {
  using value_type = AnswerBytes;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

    void init(boost::beast::error_code& error) { error = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& error) {
      error = {};
      return {{const_buffers_type(body_.data(), body_.size()), false}};
    }

   private:
    const value_type& body_;
  };
};

}  // namespace vek::server
