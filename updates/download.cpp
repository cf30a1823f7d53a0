// download_pending_update: the found update's package fetched into memory
// with a progress event per chunk, its signature checked, and the verified
// bytes stored beside the update; a download asked for while one runs waits
// for that one.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>

#include "base/echo.h"
#include "base/url.h"
#include "updates/commands.h"

namespace nimbo::updates {

namespace {

constexpr char kDownloadFaulted[] = "the update download under way failed inside";

// Fetches the package into memory and checks its signature; nothing of it
// touches the disk.
Result<PackageBuffer> fetch_package(UpdateContext& context, const FoundUpdate& update) {
  const std::optional<nimbo::HttpsUrl> url = nimbo::HttpsUrl::of(update.download_url);
  if (!url) {
    return make_error("the update package must be fetched over https, not from " +
                      echo(update.download_url.to_string()));
  }
  const HttpRequest request{url->to_string(), {{"Accept", "application/octet-stream"}}, user_agent(),
                            context.package_limits};
  PackageBuffer buffer;
  Status sent = bounded_get(
      context.http, context.clock, request, TransferNames{"the update package", "the update package download"},
      [](const HttpHead& head) -> Result<bool> {
        if (is_success(head.status)) return true;
        const std::string_view reason = reason_phrase(head.status);
        return make_error("`Download request failed with status: " + std::to_string(head.status) + " " +
                          std::string(reason.empty() ? "<unknown status code>" : reason) + "`");
      },
      [&](const BodyChunk& chunk) {
        const auto [name, payload] = make_progress_event(
            kProgressEvent,
            DownloadProgress{chunk.received, chunk.announced, progress_percent(chunk.received, chunk.announced)});
        if (context.emit) context.emit(name, payload);
        return buffer.append(chunk.bytes, context.package_limits.max_body_bytes);
      });
  if (!sent) return sent.failure();

  if (Status checked = context.signature.verify(buffer.bytes(), update.signature, update.pubkey); !checked) {
    return make_error(checked.error());
  }
  return buffer;
}

}  // namespace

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
      return make_error(std::string(kNoPendingUpdate));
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

}  // namespace nimbo::updates
