// check_for_update: the release feed fetched and read, and the update it
// offers stored in the pending state.
#include <filesystem>
#include <optional>

#include "base/json.h"
#include "base/url.h"
#include "platform/os_error.h"
#include "updates/commands.h"
#include "updates/feed.h"

namespace nimbo::updates {

namespace {

// The folder of the running program, where the update's files are unpacked.
Result<std::string> program_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(platform::os_error_text(ec.value()));
  if (!exe.has_parent_path()) return make_error("Failed to determine updater package extract path.");
  return exe.parent_path().string();
}

// The feed's body, or nothing when the server answered 204 (no update).
Result<std::optional<std::string>> fetch_feed(UpdateContext& context, const std::string& address) {
  int status = 0;
  std::string body;
  const HttpRequest request{address, {{"Accept", "application/json"}}, user_agent(), context.feed_limits};
  Status sent = bounded_get(
      context.http, context.clock, request, TransferNames{"the release feed", "the release feed"},
      [&](const HttpHead& head) -> Result<bool> {
        status = head.status;
        return status != 204 && is_success(status);  // else the body is not read
      },
      [&](const BodyChunk& chunk) {
        body.append(reinterpret_cast<const char*>(chunk.bytes.data()), chunk.bytes.size());
        return ok_status();
      });
  if (!sent) return sent.failure();
  if (status == 204) return std::optional<std::string>();
  if (!is_success(status)) return make_error("Could not fetch a valid release JSON from the remote");
  return std::optional<std::string>(std::move(body));
}

// The update that the feed's text offers over the running version, if any.
Result<std::optional<FoundUpdate>> read_offer(UpdateContext& context, const std::string& body,
                                              const PlatformKind& platform, std::string folder) {
  const UpdateSettings& settings = context.settings;
  // Refused before any value is built when it nests too deep.
  Result<Json, JsonError> parsed = parse_json(body);
  if (!parsed) {
    return make_error(parsed.failure().kind == JsonRefusal::TooDeep
                          ? "error decoding response body: " + parsed.error()
                          : std::string("error decoding response body"));
  }
  Json document = std::move(parsed).value();
  Result<ReleaseFeed> feed = read_release_feed(document);
  if (!feed) return feed.failure();
  Result<FeedPackage> package = choose_package(feed.value(), platform_keys(platform));
  if (!package) return package.failure();
  if (!is_update(feed.value().version, settings.version)) return std::optional<FoundUpdate>();

  FoundUpdate u;
  u.version = feed.value().version;
  u.current_version = settings.version;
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
  u.program_folder = std::move(folder);
  return std::optional<FoundUpdate>(std::move(u));
}

// The found update's answer form.
UpdateInfo info_of(const FoundUpdate& u) {
  return UpdateInfo{u.version.to_string(), u.current_version.to_string(), u.notes,
                    u.date ? std::optional<std::string>(format_feed_date(*u.date)) : std::nullopt};
}

}  // namespace

Result<Json> check_for_update(UpdateContext& context) {
  Result<std::string> folder = program_folder();
  if (!folder) return folder.failure();

  const PlatformKind platform = this_platform();
  Result<nimbo::Url> url = nimbo::Url::parse(
      fill_address_templates(context.settings.feed.to_string(), context.settings.version.to_string(), platform));
  if (!url) return make_error(url.error());

  Result<std::optional<std::string>> body = fetch_feed(context, url.value().to_string());
  if (!body) return body.failure();
  std::optional<FoundUpdate> found;
  if (body.value()) {
    Result<std::optional<FoundUpdate>> offer = read_offer(context, *body.value(), platform, std::move(folder).value());
    if (!offer) return offer.failure();
    found = std::move(offer).value();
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

}  // namespace nimbo::updates
