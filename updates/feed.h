// The release feed as the program reads it: the document, the choice of this
// platform's package, the version rule, the publication date and its answer
// form, and the feed address templates. Pure functions over plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/semver.h"
#include "base/url.h"

namespace nimbo::updates {

// An RFC 3339 date-time with the offset the feed gave; second 60 is a leap
// second, kept as written.
struct FeedDate {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;
  int offset_seconds = 0;  // east of UTC positive

  friend bool operator==(const FeedDate&, const FeedDate&) = default;
};

// "2025-03-07T09:05:00Z" and the like; the error describes the fault.
Result<FeedDate> parse_rfc3339(std::string_view text);

// The answer's form: "2025-03-07 9:05:00.0 +00:00:00".
std::string format_feed_date(const FeedDate& date);

struct FeedPackage {
  nimbo::Url url;  // as parsed here; any absolute URL (the download refuses all but https)
  std::string signature;
};

struct ReleaseFeed {
  nimbo::SemVer version;
  std::optional<std::string> notes;
  std::optional<FeedDate> pub_date;
  // Per-platform packages in document order; absent: the top-level package serves all.
  std::optional<std::vector<std::pair<std::string, FeedPackage>>> platforms;
  std::optional<nimbo::Url> url;
  std::optional<std::string> signature;
};

// Reads the feed document; the error is the reader's text ("missing field
// `version`", "duplicate field `version`", ...).
Result<ReleaseFeed> read_release_feed(const Json& document);

// What this build is: the target (the operating system), the architecture
// and the package kind ("nsis", "msi" or "unknown").
struct PlatformKind {
  std::string target;
  std::string arch;
  std::string bundle_type;
};

// "windows", "x86_64" and the package kind mark of the build: what this
// host installs is the Windows installer of the feed, handed to the
// installer runner.
PlatformKind this_platform();

// The keys looked up in "platforms", in order: "{target}-{arch}-{kind}"
// (unless the kind is unknown), then "{target}-{arch}".
std::vector<std::string> platform_keys(const PlatformKind& platform);

// The package for these keys (the first key present), or the top-level one
// when the feed has no "platforms".
Result<FeedPackage> choose_package(const ReleaseFeed& feed, const std::vector<std::string>& keys);

// True when `offered` is newer than `running`: semantic-version precedence,
// then the build metadata, so that only the same text is equal.
bool is_update(const nimbo::SemVer& offered, const nimbo::SemVer& running);

// The feed address with its templates filled in ({{current_version}},
// {{target}}, {{arch}}, {{bundle_type}}, also in their percent-encoded forms).
std::string fill_address_templates(std::string_view address, std::string_view current_version,
                                   const PlatformKind& platform);

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;

  Json to_json() const;  // "version", "currentVersion", "notes", "date", in this order
};

// Compact JSON text of the answer; "null" when there is no update.
std::string write_update_info(const std::optional<UpdateInfo>& info);

}  // namespace nimbo::updates
