#include "updates/commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <optional>

#include "base/echo.h"
#include "base/fault.h"
#include "base/semver.h"
#include "base/url.h"
#include "platform/os_error.h"
#include "updates/feed.h"

namespace nimbo::updates {

namespace {

constexpr char kNoPendingUpdate[] = "no pending update";
constexpr char kNotDownloaded[] = "update not downloaded";
constexpr char kDownloadFaulted[] = "the update download under way failed inside";

bool is_success(int status) { return status >= 200 && status <= 299; }

// The folder of the running program, where the update's files are unpacked.
Result<std::string> program_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(platform::os_error_text(ec.value()));
  if (!exe.has_parent_path()) return make_error("Failed to determine updater package extract path.");
  return exe.parent_path().string();
}

std::string seconds_text(std::chrono::seconds s) { return std::to_string(s.count()) + " seconds"; }

// The found update's answer form.
UpdateInfo info_of(const FoundUpdate& u) {
  return UpdateInfo{u.version, u.current_version, u.notes,
                    u.date ? std::optional<std::string>(format_feed_date(*u.date)) : std::nullopt};
}

// Fetches the package into memory and checks its signature; nothing of it
// touches the disk.
Result<PackageBuffer> fetch_package(UpdateContext& context, const FoundUpdate& update) {
  const std::optional<nimbo::HttpsUrl> url = nimbo::HttpsUrl::of(update.download_url);
  if (!url) {
    return make_error("the update package must be fetched over https, not from " +
                      echo(update.download_url.to_string()));
  }
  const TransferLimits& limits = context.package_limits;
  HttpRequest request{url->to_string(), {{"Accept", "application/octet-stream"}}, user_agent(), limits};

  const auto deadline = context.clock.now() + limits.total;
  std::optional<std::string> failure;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  PackageBuffer buffer;
  const std::string too_large =
      "the update package is larger than the limit of " + std::to_string(limits.max_body_bytes) + " bytes";

  Status sent = context.http.get(
      request,
      [&](const HttpHead& head) {
        if (!is_success(head.status)) {
          std::string_view reason = reason_phrase(head.status);
          failure = "`Download request failed with status: " + std::to_string(head.status) + " " +
                    std::string(reason.empty() ? "<unknown status code>" : reason) + "`";
          return false;
        }
        total = content_length(head.headers);
        if (total && *total > limits.max_body_bytes) {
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
        if (context.clock.now() > deadline) {
          failure = "the update package download took longer than " + seconds_text(limits.total);
          return false;
        }
        const auto [name, payload] =
            make_progress_event(kProgressEvent, DownloadProgress{received, total, progress_percent(received, total)});
        if (context.emit) context.emit(name, payload);
        if (Status kept = buffer.append(chunk, limits.max_body_bytes); !kept) {
          failure = kept.error();
          return false;
        }
        return true;
      });
  if (!sent) return make_error(sent.error());
  if (failure) return make_error(*failure);

  if (Status checked = context.signature.verify(buffer.bytes(), update.signature, update.pubkey); !checked) {
    return make_error(checked.error());
  }
  return buffer;
}

}  // namespace

std::string user_agent() { return "nimbo-updater/1.0"; }

Json updater_configured() { return true; }

Result<Json> check_for_update(UpdateContext& context) {
  Result<std::string> folder = program_folder();
  if (!folder) return folder.failure();
  // The first check of a run (at sign-in) clears what installs killed in
  // earlier runs left; the install does it again before it writes.
  if (context.pending.installs().first_look_for_leftovers()) {
    if (Result<std::filesystem::path> root = install_root(context.install)) {
      remove_leftover_folders(root.value(), context.settings.product_name);
    }
  }

  const UpdateSettings& settings = context.settings;
  const std::string running = settings.version.to_string();
  const PlatformKind platform = this_platform();
  Result<nimbo::Url> url = nimbo::Url::parse(fill_address_templates(settings.feed.to_string(), running, platform));
  if (!url) return make_error(url.error());
  const std::string address = url.value().to_string();

  const TransferLimits& limits = context.feed_limits;
  HttpRequest request{address, {{"Accept", "application/json"}}, user_agent(), limits};
  const auto deadline = context.clock.now() + limits.total;
  int status = 0;
  std::optional<std::string> failure;
  std::string body;
  const std::string too_large =
      "the release feed is larger than the limit of " + std::to_string(limits.max_body_bytes) + " bytes";
  Status sent = context.http.get(
      request,
      [&](const HttpHead& head) {
        status = head.status;
        if (status == 204 || !is_success(status)) return false;  // the body is not read
        if (auto length = content_length(head.headers); length && *length > limits.max_body_bytes) {
          failure = too_large;
          return false;
        }
        return true;
      },
      [&](std::span<const std::uint8_t> chunk) {
        if (body.size() + chunk.size() > limits.max_body_bytes) {
          failure = too_large;
          return false;
        }
        if (context.clock.now() > deadline) {
          failure = "the release feed took longer than " + seconds_text(limits.total);
          return false;
        }
        body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return true;
      });
  if (!sent) return make_error(sent.error());
  if (failure) return make_error(*failure);

  std::optional<FoundUpdate> found;
  if (status != 204) {
    if (!is_success(status)) return make_error("Could not fetch a valid release JSON from the remote");
    // Refused before any value is built when it nests too deep.
    Result<Json> parsed = parse_json(body);
    if (!parsed) {
      return make_error(parsed.error() == kJsonTooDeep ? "error decoding response body: " + parsed.error()
                                                        : std::string("error decoding response body"));
    }
    Json document = std::move(parsed).value();
    Result<ReleaseFeed> feed = read_release_feed(document);
    if (!feed) return make_error(feed.error());
    Result<FeedPackage> package = choose_package(feed.value(), platform_keys(platform));
    if (!package) return make_error(package.error());
    if (is_update(feed.value().version, settings.version)) {
      FoundUpdate u;
      u.version = feed.value().version.to_string();
      u.current_version = running;
      u.notes = feed.value().notes;
      u.date = feed.value().pub_date;
      u.download_url = package.value().url;
      u.signature = package.value().signature;
      u.feed = std::move(document);
      u.target = platform.target;
      u.app_name = settings.product_name;
      u.pubkey = settings.pubkey;
      u.install_mode = settings.install_mode;
      u.program_args = context.program_args;
      u.program_folder = folder.value();
      found = std::move(u);
    }
  }

  if (!found) {
    if (Status cleared = clear_pending_update(context.pending); !cleared) return make_error(cleared.error());
    return Json(nullptr);
  }
  const UpdateInfo info = info_of(*found);
  Status stored = context.pending.with_lock([&](PendingState& s) {
    s.found_update = std::move(*found);
    s.package_bytes.reset();
  });
  if (!stored) return make_error(stored.error());
  return info.to_json();
}

Result<Json> download_pending_update(UpdateContext& context) {
  const auto answer = [](const Status& s) -> Result<Json> {
    if (!s) return s.failure();
    return Json(nullptr);
  };
  // One look at the state: bytes already held, nothing to fetch, a download
  // under way to wait for, or the update taken for this call's download.
  enum class Seen { Held, Nothing, Running, Taken };
  auto run = std::make_shared<DownloadRun>();
  std::shared_ptr<DownloadRun> running;
  std::optional<FoundUpdate> taken;
  Result<Seen> seen = context.pending.with_lock([&](PendingState& s) {
    if (s.package_bytes) return Seen::Held;
    if (!s.found_update) return Seen::Nothing;
    // An update stored by a check while a download runs is not fetched beside
    // it: this call answers what the running download answers.
    if (s.download) {
      running = s.download;
      return Seen::Running;
    }
    taken = std::move(s.found_update);
    s.found_update.reset();
    s.download = run;
    return Seen::Taken;
  });
  if (!seen) return make_error(seen.error());
  switch (seen.value()) {
    case Seen::Held:
      return Json(nullptr);
    case Seen::Nothing:
      return make_error(kNoPendingUpdate);
    case Seen::Running:
      return answer(running->wait());
    case Seen::Taken:
      break;
  }
  FoundUpdate update = std::move(*taken);

  // Whatever ends this call, the calls waiting for it get an answer.
  struct Finish {
    PendingUpdate& pending;
    std::shared_ptr<DownloadRun> run;
    bool answered = false;
    ~Finish() {
      if (answered) return;
      run->finish(make_error(std::string(kDownloadFaulted)));
      try {
        (void)pending.with_lock([this](PendingState& s) {
          if (s.download == run) s.download.reset();
        });
      } catch (...) {  // nothing more can be done for it here
      }
    }
  } finish{context.pending, run};

  Result<PackageBuffer> package = fetch_package(context, update);
  Status stored = context.pending.with_lock([&](PendingState& s) {
    s.found_update = std::move(update);
    s.download.reset();
    if (!package) {
      s.package_bytes.reset();
      return;
    }
    s.package_bytes = std::move(package).value();
    if (context.emit) context.emit(kFinishedEvent, "null");
  });
  const Status result = !stored ? stored : package ? ok_status() : Status(package.failure());
  run->finish(result);
  finish.answered = true;
  return answer(result);
}

Result<Json> install_pending_update(UpdateContext& context) {
  enum class Missing { None, Update, Bytes };
  std::optional<FoundUpdate> update;
  PackageBuffer package;
  Result<Missing> taken = context.pending.with_lock([&](PendingState& s) {
    if (!s.found_update) return Missing::Update;
    update = std::move(s.found_update);
    s.found_update.reset();
    if (!s.package_bytes) {
      update.reset();
      return Missing::Bytes;
    }
    package = std::move(*s.package_bytes);
    s.package_bytes.reset();
    return Missing::None;
  });
  if (!taken) return make_error(taken.error());
  if (taken.value() == Missing::Update) return make_error(kNoPendingUpdate);
  if (taken.value() == Missing::Bytes) return make_error(kNotDownloaded);

  // The run's installs, which the end of the program stops.
  InstallHooks hooks = context.install;
  hooks.installs = &context.pending.installs();
  Status installed = install_update(*update, package.bytes(), context.launcher, hooks);
  if (installed) {
    context.exit(0);
    return Json(nullptr);
  }
  // Nothing was launched: the update and its verified package stay pending
  // for a retry, unless a check has stored something else meanwhile.
  Status kept = context.pending.with_lock([&](PendingState& s) {
    if (s.found_update || s.package_bytes) return;
    s.found_update = std::move(update);
    s.package_bytes = std::move(package);
  });
  if (!kept) return make_error(kept.error());
  return make_error(installed.error());
}

std::optional<float> progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  const float d = static_cast<float>(downloaded);
  const float t = static_cast<float>(*total);
  const float quotient = d / t;
  const float product = quotient * 100.0f;
  return std::min(product, 100.0f);
}

std::pair<std::string, std::string> make_progress_event(std::string_view event, const DownloadProgress& p) {
  std::string json = "{\"downloaded\":" + std::to_string(p.downloaded) + ",\"total\":";
  json += p.total ? std::to_string(*p.total) : "null";
  json += ",\"percent\":";
  if (p.percent && std::isfinite(*p.percent)) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, *p.percent).ptr;
    std::string number(text, end);
    if (number.find_first_of(".e") == std::string::npos) number += ".0";
    json += number;
  } else {
    json += "null";
  }
  json += "}";
  return {std::string(event), std::move(json)};
}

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
  struct Phrase {
    int status;
    std::string_view text;
  };
  static constexpr Phrase kPhrases[] = {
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
  for (const Phrase& p : kPhrases) {
    if (p.status == status) return p.text;
  }
  return {};
}

}  // namespace nimbo::updates
