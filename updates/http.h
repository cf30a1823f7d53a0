// The update commands' HTTP seam: one GET with its head and body chunks
// reported as they arrive, the limits every transfer runs under, and the
// one GET held to those limits that the check and the download both make.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace nimbo::updates {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A transfer gives up when it cannot connect in time, when it stalls below
// a low speed for long, or when the whole of it takes too long.
struct TransferLimits {
  std::chrono::seconds connect{30};
  long low_speed_bytes_per_second = 100;
  std::chrono::seconds low_speed_time{60};
  std::chrono::seconds total{60};
  std::uint64_t max_body_bytes = 4u << 20;
};

// The feed is a small document; a package is held whole in memory.
inline TransferLimits feed_limits() { return TransferLimits{}; }
inline TransferLimits package_limits() {
  TransferLimits l;
  l.total = std::chrono::minutes(30);
  l.max_body_bytes = std::uint64_t{512} << 20;  // 512 MiB
  return l;
}

struct HttpRequest {
  std::string url;      // https: only; redirects (at most 10) stay on https:
  Headers headers;      // sent as given (Accept among them)
  std::string user_agent;
  TransferLimits limits;
};

struct HttpHead {
  int status = 0;
  Headers headers;  // of the final response, in the order received
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the GET and reports the final response's head once; answering
  // false there leaves the body unread. Each body chunk then goes to
  // `on_chunk`; answering false stops the transfer. A transfer that a
  // callback stopped is a success here: the caller knows why it stopped.
  // The error is the client's description of a failure on the way.
  virtual Status get(const HttpRequest& request, const std::function<bool(const HttpHead&)>& on_head,
                     const std::function<bool(std::span<const std::uint8_t>)>& on_chunk) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
};

class SteadyClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

inline bool is_success(int status) { return status >= 200 && status <= 299; }

// The first Content-Length value when it is an unsigned 64-bit decimal number.
std::optional<std::uint64_t> content_length(const Headers& headers);

// "Not Found" for 404; empty for a number without a reason phrase.
std::string_view reason_phrase(int status);

// How a bounded GET names what it fetches in its errors: "{body} is larger
// than the limit of N bytes", "{transfer} took longer than N seconds".
struct TransferNames {
  std::string_view body;      // "the release feed"
  std::string_view transfer;  // "the release feed", "the update package download"
};

// One body chunk that kept within the bounds.
struct BodyChunk {
  std::span<const std::uint8_t> bytes;
  std::uint64_t received = 0;                // the body's bytes so far, these included
  std::optional<std::uint64_t> announced;    // the head's Content-Length
};

// The GET of `request`, held to `request.limits`. The final head goes to
// `on_head` first: true reads the body, false leaves it unread (the GET
// succeeds), an error ends the GET with it. Then a Content-Length past
// `max_body_bytes`, a body that grows past it, or a transfer that goes on
// past `total` (from the call on, looked at with each chunk) ends the GET
// with the error that says so; every chunk within the bounds goes to
// `on_chunk`, whose error ends the GET too. A failure of the client itself
// is the error before any of these.
Status bounded_get(HttpClient& http, Clock& clock, const HttpRequest& request, const TransferNames& names,
                   const std::function<Result<bool>(const HttpHead&)>& on_head,
                   const std::function<Status(const BodyChunk&)>& on_chunk);

}  // namespace nimbo::updates
