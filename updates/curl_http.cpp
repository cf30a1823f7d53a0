/*
 * Fetches one HTTPS resource per call with libcurl and streams it to two caller callbacks: one for
 * the response head (status and headers), one for each body chunk. Each get call builds a fresh
 * easy handle, sets up trust for the optional extra CA file, adds the request headers and runs one
 * blocking transfer. The header and body callbacks share a Transfer record, and the head is handed
 * over once, before the first chunk or after an empty body. A callback that returns false stops
 * the transfer, and get then reports success.
 */
#include "updates/curl_http.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "base/echo.h"
#include "platform/os_error.h"

namespace nimbo::updates {

namespace {

// More redirects than this end the transfer with CURLE_TOO_MANY_REDIRECTS, which get reports as a
// redirect error.
constexpr long kMaxRedirects = 10;
// Receive buffer size passed to libcurl: 100 * 1024 = 102400 bytes.
constexpr long kBufferBytes = 100 * 1024;

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error(platform::os_error_text(errno));
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return make_error(platform::os_error_text(errno));
  return out.str();
}

// Strips spaces and tabs at both ends, and CR and LF only at the end, so "Content-Type:
// text/plain\r\n" gives the value "text/plain".
std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// State shared by on_header and on_body through libcurl's user pointer; the callback pointers
// refer to get's arguments and are valid only during curl_easy_perform.
struct Transfer {
  CURL* easy = nullptr;
  const std::function<bool(const HttpHead&)>* on_head = nullptr;
  const std::function<bool(std::span<const std::uint8_t>)>* on_chunk = nullptr;
  HttpHead head;
  bool head_given = false;
  bool stopped = false;

  // Once per transfer, before the first chunk or at its end.
  bool give_head() {
    // Later calls do not run on_head again; they only report whether the transfer was stopped.
    if (head_given) return !stopped;
    head_given = true;
    long status = 0;
    // After redirects this is the status of the last response.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    head.status = static_cast<int>(status);
    if (!(*on_head)(head)) stopped = true;
    return !stopped;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Each status line starts a new response, so only the final response's headers reach on_head.
  if (line.starts_with("HTTP/")) {
    t->head.headers.clear();  // a new response (after a redirect or an interim one)
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    t->head.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Returning 0 instead of n makes libcurl abort with CURLE_WRITE_ERROR, which get reads as a
  // requested stop because stopped is set.
  if (!t->give_head()) return 0;
  if (!(*t->on_chunk)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n))) {
    t->stopped = true;
    return 0;
  }
  return n;
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(std::string extra_ca_file) : extra_ca_file_(std::move(extra_ca_file)) {
    static std::once_flag once;
    // call_once runs the global init one time per process, even when several clients are built at
    // once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Status get(const HttpRequest& request, const std::function<bool(const HttpHead&)>& on_head,
             const std::function<bool(std::span<const std::uint8_t>)>& on_chunk) override {
    // The address may come from the feed: an error quotes only its start.
    const std::string for_url = " for url (" + echo(request.url) + ")";
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return make_error("error building the HTTP client: libcurl could not start a transfer");
    CURL* c = easy.get();

    // The extra CA file beside the system's certificates. Where the system
    // keeps them as a hashed folder too, the file goes in as the CA file and
    // the folder stays: the folder is read one certificate at a time as a
    // chain asks, not parsed whole for every transfer as a joined bundle is.
    std::string ca_bundle;
    std::string ca_folder;
    if (!extra_ca_file_.empty()) {
      char* system_folder = nullptr;
      curl_easy_getinfo(c, CURLINFO_CAPATH, &system_folder);
      // With a system hash folder, only readability is checked now, so an unreadable file fails
      // before any connection; otherwise both files are joined into one in-memory bundle.
      if (system_folder != nullptr && std::filesystem::is_directory(system_folder)) {
        if (::access(extra_ca_file_.c_str(), R_OK) != 0) {
          return make_error("error building the HTTP client: the CA file " + extra_ca_file_ +
                            " cannot be read: " + platform::os_error_text(errno));
        }
        ca_folder = system_folder;
      } else {
        Result<std::string> bundle = trusted_bundle(c);
        if (!bundle) return make_error("error building the HTTP client: " + bundle.error());
        ca_bundle = std::move(bundle).value();
      }
    }

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
      // On failure curl_slist_append returns null and the list built so far stays owned by
      // headers, so it is freed.
      curl_slist* next = curl_slist_append(headers.get(), (name + ": " + value).c_str());
      if (next == nullptr) return make_error("error building the HTTP client: out of memory");
      // Appending to a non-empty list returns the same head, so release comes first; reset with
      // the pointer it already holds would free the list just grown.
      headers.release();
      headers.reset(next);
    }

    // Zeroed so an empty first byte means libcurl wrote no error text.
    char error_text[CURL_ERROR_SIZE] = {0};
    Transfer t;
    t.easy = c;
    t.on_head = &on_head;
    t.on_chunk = &on_chunk;

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Only https is allowed, both for the first request and for every redirect target.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which matters when transfers run on
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.limits.connect.count()));
    // The transfer is aborted when it runs slower than this many bytes per second for
    // low_speed_time seconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.limits.low_speed_bytes_per_second);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.limits.low_speed_time.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.limits.total.count()));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBufferBytes);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (!ca_folder.empty()) {
      curl_easy_setopt(c, CURLOPT_CAINFO, extra_ca_file_.c_str());
      curl_easy_setopt(c, CURLOPT_CAPATH, ca_folder.c_str());
    } else if (!ca_bundle.empty()) {
      // CURL_BLOB_NOCOPY makes libcurl read ca_bundle in place, so the string must outlive
      // curl_easy_perform, as this local does.
      curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }

    const CURLcode rc = curl_easy_perform(c);
    // A stop asked for by a callback counts as success.
    if (rc == CURLE_WRITE_ERROR && t.stopped) return ok_status();
    if (rc != CURLE_OK) {
      // libcurl's own text may quote the host or a header of the answer.
      const std::string detail = echo(error_text[0] != '\0' ? trim(error_text) : curl_easy_strerror(rc));
      // Once the head was given, the failure came while the body was arriving.
      if (t.head_given) return make_error("error reading a body from connection" + for_url + ": " + detail);
      if (rc == CURLE_TOO_MANY_REDIRECTS) return make_error("error following redirect" + for_url + ": " + detail);
      return make_error("error sending request" + for_url + ": " + detail);
    }
    // With an empty body on_body never runs, so the head is delivered here; its return value does
    // not change the result.
    t.give_head();  // an empty body: the head alone
    return ok_status();
  }

 private:
  // The system bundle that libcurl trusts by default, then the extra file.
  Result<std::string> trusted_bundle(CURL* c) const {
    char* system_path = nullptr;
    curl_easy_getinfo(c, CURLINFO_CAINFO, &system_path);
    std::string bundle;
    // When libcurl reports no default bundle, only the extra file is used.
    if (system_path != nullptr) {
      Result<std::string> system = read_file(system_path);
      if (!system) return make_error("the system CA bundle " + std::string(system_path) + " cannot be read: " +
                                     system.error());
      bundle = std::move(system).value();
      // Keeps the last certificate of the system bundle and the first of the extra file on
      // separate lines.
      bundle += "\n";
    }
    Result<std::string> extra = read_file(extra_ca_file_);
    if (!extra) return make_error("the CA file " + extra_ca_file_ + " cannot be read: " + extra.error());
    bundle += extra.value();
    return bundle;
  }

  std::string extra_ca_file_;
};

}  // namespace

std::unique_ptr<HttpClient> make_curl_client(std::string extra_ca_file) {
  return std::make_unique<CurlClient>(std::move(extra_ca_file));
}

}  // namespace nimbo::updates
