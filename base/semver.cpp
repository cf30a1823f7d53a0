#include "base/semver.h"

#include <vector>

namespace nimbo {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// One of MAJOR, MINOR, PATCH at `pos`, advancing it.
Result<std::uint64_t> read_number(std::string_view text, std::size_t& pos, const char* what) {
  std::size_t start = pos;
  std::uint64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    unsigned digit = static_cast<unsigned>(text[pos] - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      return make_error(std::string("value of ") + what + " version number exceeds 64 bits");
    }
    value = value * 10 + digit;
    ++pos;
  }
  if (pos == start) {
    if (pos == text.size()) {
      return make_error(std::string("unexpected end of input while parsing ") + what +
                        " version number");
    }
    return make_error(std::string("unexpected character '") + text[pos] + "' while parsing " +
                      what + " version number");
  }
  if (pos - start > 1 && text[start] == '0') {
    return make_error(std::string("invalid leading zero in ") + what + " version number");
  }
  return value;
}

// Checks a dot-separated identifier list. Numeric identifiers of a
// pre-release part may not have leading zeros; build identifiers may.
Status check_identifiers(std::string_view part, bool pre_release) {
  const char* what = pre_release ? "pre-release" : "build metadata";
  if (part.empty()) return make_error(std::string("empty identifier segment in ") + what);
  std::size_t start = 0;
  while (true) {
    std::size_t end = part.find('.', start);
    std::string_view id = part.substr(start, end == std::string_view::npos ? end : end - start);
    if (id.empty()) return make_error(std::string("empty identifier segment in ") + what);
    bool numeric = true;
    for (char c : id) {
      if (!is_ident_char(c)) {
        return make_error(std::string("unexpected character '") + c + "' in " + what);
      }
      if (!is_digit(c)) numeric = false;
    }
    if (pre_release && numeric && id.size() > 1 && id[0] == '0') {
      return make_error("invalid leading zero in pre-release identifier");
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return ok_status();
}

std::vector<std::string_view> split(std::string_view part) {
  std::vector<std::string_view> out;
  if (part.empty()) return out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = part.find('.', start);
    if (end == std::string_view::npos) {
      out.push_back(part.substr(start));
      return out;
    }
    out.push_back(part.substr(start, end - start));
    start = end + 1;
  }
}

bool all_digits(std::string_view id) {
  for (char c : id)
    if (!is_digit(c)) return false;
  return !id.empty();
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // By value: strip leading zeros (build identifiers may have them), then
    // the longer number is the larger.
    std::string_view va = a, vb = b;
    while (va.size() > 1 && va[0] == '0') va.remove_prefix(1);
    while (vb.size() > 1 && vb[0] == '0') vb.remove_prefix(1);
    if (va.size() != vb.size()) return va.size() <=> vb.size();
    if (auto c = va.compare(vb) <=> 0; c != 0) return c;
    return a.compare(b) <=> 0;  // "01" and "1": equal value, different text
  }
  if (na) return std::strong_ordering::less;  // numeric below alphanumeric
  if (nb) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;  // ASCII order
}

std::strong_ordering compare_lists(std::string_view a, std::string_view b) {
  auto la = split(a), lb = split(b);
  for (std::size_t i = 0; i < la.size() && i < lb.size(); ++i) {
    if (auto c = compare_identifier(la[i], lb[i]); c != 0) return c;
  }
  return la.size() <=> lb.size();  // a shorter list below a longer one that starts with it
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  if (text.empty()) return make_error("empty string, expected a semver version");
  SemVer v;
  std::size_t pos = 0;
  const char* names[3] = {"major", "minor", "patch"};
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto number = read_number(text, pos, names[i]);
    if (!number) return make_error(number.error());
    *fields[i] = number.value();
    if (i < 2) {
      if (pos == text.size()) {
        return make_error(std::string("unexpected end of input while parsing ") + names[i + 1] +
                          " version number");
      }
      if (text[pos] != '.') {
        return make_error(std::string("unexpected character '") + text[pos] + "' after " +
                          names[i] + " version number, expected '.'");
      }
      ++pos;
    }
  }
  std::string_view rest = text.substr(pos);
  if (!rest.empty() && rest[0] != '-' && rest[0] != '+') {
    return make_error(std::string("unexpected character '") + rest[0] +
                      "' after patch version number");
  }
  std::size_t plus = rest.find('+');
  if (!rest.empty() && rest[0] == '-') {
    std::string_view pre = rest.substr(1, plus == std::string_view::npos ? plus : plus - 1);
    if (auto s = check_identifiers(pre, true); !s) return make_error(s.error());
    v.pre_release = std::string(pre);
  }
  if (plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    if (auto s = check_identifiers(build, false); !s) return make_error(s.error());
    v.build = std::string(build);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  return compare_lists(a.pre_release, b.pre_release);
}

std::strong_ordering compare_including_build(const SemVer& a, const SemVer& b) {
  if (auto c = a <=> b; c != 0) return c;
  return compare_lists(a.build, b.build);
}

}  // namespace nimbo
