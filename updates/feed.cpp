#include "updates/feed.h"

#include <array>
#include <cstdio>

#include "platform/args.h"

#ifndef NIMBO_PACKAGE_KIND
#define NIMBO_PACKAGE_KIND "nsis"
#endif

namespace nimbo::updates {

namespace {

// ---- Dates ------------------------------------------------------------------------

constexpr char kPrematureEnd[] = "premature end of input";
constexpr char kInvalid[] = "input contains invalid characters";
constexpr char kOutOfRange[] = "input is out of range";
constexpr char kTrailing[] = "trailing input";

class DateCursor {
 public:
  explicit DateCursor(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip() { ++pos_; }

  // Exactly `count` digits.
  Result<int> digits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_end()) return make_error(kPrematureEnd);
      const char c = text_[pos_];
      if (c < '0' || c > '9') return make_error(kInvalid);
      value = value * 10 + (c - '0');
      ++pos_;
    }
    return value;
  }

  Status expect(std::string_view any_of) {
    if (at_end()) return make_error(kPrematureEnd);
    if (any_of.find(text_[pos_]) == std::string_view::npos) return make_error(kInvalid);
    ++pos_;
    return ok_status();
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// A leap second stands at 23:59:60 UTC on the last day of a month; in
// another offset at the local time of that instant.
bool is_leap_second_place(const FeedDate& d) {
  int minutes = d.hour * 60 + d.minute - d.offset_seconds / 60;
  int year = d.year, month = d.month, day = d.day;
  if (minutes < 0) {
    minutes += 24 * 60;
    if (--day == 0) {
      if (--month == 0) month = 12, --year;
      day = days_in_month(year, month);
    }
  } else if (minutes >= 24 * 60) {
    minutes -= 24 * 60;
    if (++day > days_in_month(year, month)) {
      day = 1;
      if (++month == 13) month = 1, ++year;
    }
  }
  return minutes == 23 * 60 + 59 && day == days_in_month(year, month);
}

// ---- The feed document --------------------------------------------------------------

constexpr char kNoUrl[] = "the `url` field was not set on the updater response";
constexpr char kNoSignature[] = "the `signature` field was not set on the updater response";

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return make_error(platform::invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

Result<std::optional<std::string>> read_optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  Result<std::string> text = read_text(value);
  if (!text) return make_error(text.error());
  return std::optional<std::string>(std::move(text).value());
}

// An absolute URL: the address the package is fetched from, kept as parsed.
Result<nimbo::Url> read_url(const Json& value) {
  Result<std::string> text = read_text(value);
  if (!text) return make_error(text.error());
  return nimbo::Url::parse(text.value());
}

Result<FeedPackage> read_platform(const Json& value) {
  if (!value.is_object()) return make_error(platform::invalid_type_text(value, "struct ReleaseFeedPlatform"));
  std::optional<nimbo::Url> url;
  std::optional<std::string> signature;
  for (const auto& [key, member] : value.items()) {
    if (key == "url") {
      if (url) return make_error("duplicate field `url`");
      Result<nimbo::Url> u = read_url(member);
      if (!u) return make_error(u.error());
      url = std::move(u).value();
    } else if (key == "signature") {
      if (signature) return make_error("duplicate field `signature`");
      Result<std::string> s = read_text(member);
      if (!s) return make_error(s.error());
      signature = std::move(s).value();
    }
  }
  if (!url) return make_error(missing_field("url"));
  if (!signature) return make_error(missing_field("signature"));
  return FeedPackage{std::move(*url), std::move(*signature)};
}

// One member of the feed, by its name; the array form names them by position.
Status read_member(ReleaseFeed& feed, bool& have_version, std::string_view key, const Json& value) {
  if (key == "version" || key == "name") {
    if (have_version) return make_error("duplicate field `version`");
    have_version = true;
    Result<std::string> text = read_text(value);
    if (!text) return make_error(text.error());
    std::string_view v = text.value();
    while (v.starts_with('v')) v.remove_prefix(1);
    Result<nimbo::SemVer> version = nimbo::SemVer::parse(v);
    if (!version) return make_error(version.error());
    feed.version = std::move(version).value();
  } else if (key == "notes") {
    Result<std::optional<std::string>> notes = read_optional_text(value);
    if (!notes) return make_error(notes.error());
    feed.notes = std::move(notes).value();
  } else if (key == "pub_date") {
    Result<std::optional<std::string>> text = read_optional_text(value);
    if (!text) return make_error(text.error());
    if (text.value()) {
      Result<FeedDate> date = parse_rfc3339(*text.value());
      if (!date) return make_error("invalid value for `pub_date`: " + date.error());
      feed.pub_date = date.value();
    } else {
      feed.pub_date.reset();
    }
  } else if (key == "platforms") {
    if (value.is_null()) {
      feed.platforms.reset();
      return ok_status();
    }
    if (!value.is_object()) return make_error(platform::invalid_type_text(value, "a map"));
    std::vector<std::pair<std::string, FeedPackage>> platforms;
    for (const auto& [name, entry] : value.items()) {
      Result<FeedPackage> package = read_platform(entry);
      if (!package) return make_error(package.error());
      platforms.emplace_back(name, std::move(package).value());
    }
    feed.platforms = std::move(platforms);
  } else if (key == "url") {
    if (value.is_null()) {
      feed.url.reset();
      return ok_status();
    }
    Result<nimbo::Url> url = read_url(value);
    if (!url) return make_error(url.error());
    feed.url = std::move(url).value();
  } else if (key == "signature") {
    Result<std::optional<std::string>> signature = read_optional_text(value);
    if (!signature) return make_error(signature.error());
    feed.signature = std::move(signature).value();
  }
  return ok_status();
}

Result<ReleaseFeed> finish(ReleaseFeed feed, bool have_version) {
  if (!have_version) return make_error(missing_field("version"));
  if (!feed.platforms) {
    if (!feed.url) return make_error(kNoUrl);
    if (!feed.signature) return make_error(kNoSignature);
  }
  return feed;
}

bool needs_encoding(unsigned char c) { return c < 0x20 || c == 0x7F || c == '+' || c >= 0x80; }

std::string percent_encode_version(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

Result<FeedDate> parse_rfc3339(std::string_view text) {
  DateCursor c(text);
  FeedDate d;
  auto take = [](Result<int> r, int& into) -> Status {
    if (!r) return make_error(r.error());
    into = r.value();
    return ok_status();
  };
  if (Status s = take(c.digits(4), d.year); !s) return make_error(s.error());
  if (Status s = c.expect("-"); !s) return make_error(s.error());
  if (Status s = take(c.digits(2), d.month); !s) return make_error(s.error());
  if (Status s = c.expect("-"); !s) return make_error(s.error());
  if (Status s = take(c.digits(2), d.day); !s) return make_error(s.error());
  if (Status s = c.expect("Tt "); !s) return make_error(s.error());
  if (Status s = take(c.digits(2), d.hour); !s) return make_error(s.error());
  if (Status s = c.expect(":"); !s) return make_error(s.error());
  if (Status s = take(c.digits(2), d.minute); !s) return make_error(s.error());
  if (Status s = c.expect(":"); !s) return make_error(s.error());
  if (Status s = take(c.digits(2), d.second); !s) return make_error(s.error());
  if (!c.at_end() && c.peek() == '.') {
    c.skip();
    int count = 0;
    std::uint32_t nanos = 0;
    while (!c.at_end() && c.peek() >= '0' && c.peek() <= '9') {
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(c.peek() - '0');
      ++count;
      c.skip();
    }
    if (count == 0) return make_error(c.at_end() ? kPrematureEnd : kInvalid);
    for (int i = count; i < 9; ++i) nanos *= 10;
    d.nanosecond = nanos;
  }
  if (c.at_end()) return make_error(kPrematureEnd);
  const char zone = c.peek();
  if (zone == 'Z' || zone == 'z') {
    c.skip();
  } else if (zone == '+' || zone == '-') {
    c.skip();
    int hours = 0, minutes = 0;
    if (Status s = take(c.digits(2), hours); !s) return make_error(s.error());
    if (Status s = c.expect(":"); !s) return make_error(s.error());
    if (Status s = take(c.digits(2), minutes); !s) return make_error(s.error());
    if (hours > 23 || minutes > 59) return make_error(kOutOfRange);
    d.offset_seconds = (zone == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  } else {
    return make_error(kInvalid);
  }
  if (!c.at_end()) return make_error(kTrailing);
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month) || d.hour > 23 ||
      d.minute > 59 || d.second > 60 || (d.second == 60 && !is_leap_second_place(d))) {
    return make_error(kOutOfRange);
  }
  return d;
}

std::string format_feed_date(const FeedDate& d) {
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%09u", d.nanosecond);
  std::string frac(fraction);
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
  const int offset = d.offset_seconds < 0 ? -d.offset_seconds : d.offset_seconds;
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %d:%02d:%02d.%s %c%02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second, frac.c_str(), d.offset_seconds < 0 ? '-' : '+', offset / 3600,
                offset / 60 % 60, offset % 60);
  return out;
}

Result<ReleaseFeed> read_release_feed(const Json& document) {
  static constexpr std::array<std::string_view, 6> kPositions = {"version",   "notes", "pub_date",
                                                                  "platforms", "url",   "signature"};
  ReleaseFeed feed;
  bool have_version = false;
  if (document.is_object()) {
    for (const auto& [key, value] : document.items()) {
      if (Status s = read_member(feed, have_version, key, value); !s) return make_error(s.error());
    }
  } else if (document.is_array()) {
    if (document.size() != kPositions.size()) {
      return make_error("invalid length " + std::to_string(document.size()) +
                        ", expected struct ReleaseFeed with 6 elements");
    }
    for (std::size_t i = 0; i < kPositions.size(); ++i) {
      // The array form holds null for an absent optional member; the version is required.
      if (i > 0 && document[i].is_null()) continue;
      if (Status s = read_member(feed, have_version, kPositions[i], document[i]); !s) return make_error(s.error());
    }
  } else {
    return make_error(platform::invalid_type_text(document, "struct ReleaseFeed"));
  }
  return finish(std::move(feed), have_version);
}

PlatformKind this_platform() {
  return PlatformKind{"windows", "x86_64", NIMBO_PACKAGE_KIND};
}

std::vector<std::string> platform_keys(const PlatformKind& platform) {
  std::vector<std::string> keys;
  const std::string base = platform.target + "-" + platform.arch;
  if (platform.bundle_type != "unknown") keys.push_back(base + "-" + platform.bundle_type);
  keys.push_back(base);
  return keys;
}

Result<FeedPackage> choose_package(const ReleaseFeed& feed, const std::vector<std::string>& keys) {
  if (!feed.platforms) {
    // The reader has made sure of both; a feed made otherwise is told the same.
    if (!feed.url) return make_error(kNoUrl);
    if (!feed.signature) return make_error(kNoSignature);
    return FeedPackage{*feed.url, *feed.signature};
  }
  for (const std::string& key : keys) {
    for (const auto& [name, package] : *feed.platforms) {
      if (name == key) return package;
    }
  }
  std::string list = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) list += ", ";
    list += "\"" + keys[i] + "\"";
  }
  list += "]";
  return make_error("None of the fallback platforms `" + list + "` were found in the response `platforms` object");
}

bool is_update(const nimbo::SemVer& offered, const nimbo::SemVer& running) {
  return nimbo::compare_including_build(offered, running) == std::strong_ordering::greater;
}

std::string fill_address_templates(std::string_view address, std::string_view current_version,
                                   const PlatformKind& platform) {
  const std::string version = percent_encode_version(current_version);
  std::string out(address);
  replace_all(out, "%7B%7Bcurrent_version%7D%7D", version);
  replace_all(out, "%7B%7Btarget%7D%7D", platform.target);
  replace_all(out, "%7B%7Barch%7D%7D", platform.arch);
  replace_all(out, "%7B%7Bbundle_type%7D%7D", platform.bundle_type);
  replace_all(out, "{{current_version}}", version);
  replace_all(out, "{{target}}", platform.target);
  replace_all(out, "{{arch}}", platform.arch);
  replace_all(out, "{{bundle_type}}", platform.bundle_type);
  return out;
}

Json UpdateInfo::to_json() const {
  Json j = Json::object();
  j["version"] = version;
  j["currentVersion"] = current_version;
  j["notes"] = notes ? Json(*notes) : Json(nullptr);
  j["date"] = date ? Json(*date) : Json(nullptr);
  return j;
}

std::string write_update_info(const std::optional<UpdateInfo>& info) {
  return info ? info->to_json().dump() : std::string("null");
}

}  // namespace nimbo::updates
