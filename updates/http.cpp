#include "updates/http.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace nimbo::updates {

namespace {

struct ReasonPhrase {
  int status;
  std::string_view text;
};

// The reason phrases of the registered status codes, by number.
constexpr ReasonPhrase kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};
static_assert(std::ranges::is_sorted(kReasonPhrases, {}, &ReasonPhrase::status), "looked up by halving");

std::string seconds_text(std::chrono::seconds s) { return std::to_string(s.count()) + " seconds"; }

}  // namespace

std::optional<std::uint64_t> content_length(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (name.size() != 14 || !std::equal(name.begin(), name.end(), "content-length", [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      continue;
    }
    // The first one only: visible ASCII and tabs, digits after at most one "+".
    for (const char c : value) {
      if (c != '\t' && (c < ' ' || c > '~')) return std::nullopt;
    }
    std::string_view digits = value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

std::string_view reason_phrase(int status) {
  const auto* found = std::ranges::lower_bound(kReasonPhrases, status, {}, &ReasonPhrase::status);
  if (found == std::ranges::end(kReasonPhrases) || found->status != status) return {};
  return found->text;
}

Status bounded_get(HttpClient& http, Clock& clock, const HttpRequest& request, const TransferNames& names,
                   const std::function<Result<bool>(const HttpHead&)>& on_head,
                   const std::function<Status(const BodyChunk&)>& on_chunk) {
  const TransferLimits& limits = request.limits;
  const auto deadline = clock.now() + limits.total;
  const std::string too_large =
      std::string(names.body) + " is larger than the limit of " + std::to_string(limits.max_body_bytes) + " bytes";
  std::optional<std::string> failure;
  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;

  Status sent = http.get(
      request,
      [&](const HttpHead& head) {
        Result<bool> read = on_head(head);
        if (!read) {
          failure = read.error();
          return false;
        }
        if (!read.value()) return false;
        announced = content_length(head.headers);
        if (announced && *announced > limits.max_body_bytes) {
          failure = too_large;
          return false;
        }
        return true;
      },
      [&](std::span<const std::uint8_t> chunk) {
        received += chunk.size();
        if (received > limits.max_body_bytes) {
          failure = too_large;
          return false;
        }
        if (clock.now() > deadline) {
          failure = std::string(names.transfer) + " took longer than " + seconds_text(limits.total);
          return false;
        }
        if (Status kept = on_chunk(BodyChunk{chunk, received, announced}); !kept) {
          failure = kept.error();
          return false;
        }
        return true;
      });
  if (!sent) return sent;
  if (failure) return make_error(*failure);
  return ok_status();
}

}  // namespace nimbo::updates
