// Semantic versions (Semantic Versioning 2.0.0): parsing, precedence and the
// canonical text form.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace nimbo {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // dot-separated identifiers after "-", empty: none
  std::string build;        // dot-separated identifiers after "+", empty: none

  // Reads exactly one version, "MAJOR.MINOR.PATCH[-PRE][+BUILD]", with no
  // text around it (no leading "v", no spaces). Numeric parts have no leading
  // zeros. The error text describes what is wrong.
  static Result<SemVer> parse(std::string_view text);

  // The canonical text: "0.2.12", "1.0.0-rc.1+build.5".
  std::string to_string() const;

  // Precedence by the standard: major, minor, patch, then pre-release (a
  // version without one ranks above any with one). Build metadata plays no
  // part, so versions that differ only there compare equal.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

// Precedence as above, then the build metadata compared identifier by
// identifier in the manner of pre-release identifiers (none below some), so
// that only versions with the same text compare equal.
std::strong_ordering compare_including_build(const SemVer& a, const SemVer& b);

// True when both hold exactly the same parts, build metadata included.
inline bool identical(const SemVer& a, const SemVer& b) {
  return compare_including_build(a, b) == std::strong_ordering::equal;
}

}  // namespace nimbo
