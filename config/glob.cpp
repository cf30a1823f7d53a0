#include "config/glob.h"

namespace nimbo::config {

Result<Glob> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.text_ = std::string(pattern);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    Part part{};
    if (c == '*') {
      // A run of stars is one star.
      if (!glob.parts_.empty() && glob.parts_.back().kind == Part::Kind::AnyRun) continue;
      part.kind = Part::Kind::AnyRun;
    } else if (c == '?') {
      part.kind = Part::Kind::AnyOne;
    } else if (c == '\\') {
      if (i + 1 == pattern.size()) return make_error("dangling '\\' at the end of the pattern");
      part.kind = Part::Kind::Literal;
      part.literal = pattern[++i];
    } else if (c == '[') {
      part.kind = Part::Kind::Class;
      std::size_t j = i + 1;
      if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
        part.negated = true;
        ++j;
      }
      bool closed = false;
      bool first = true;
      while (j < pattern.size()) {
        char lo = pattern[j];
        if (lo == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        if (lo == '\\' && j + 1 < pattern.size()) lo = pattern[++j];
        char hi = lo;
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          hi = pattern[j + 2];
          j += 2;
          if (hi == '\\' && j + 1 < pattern.size()) hi = pattern[++j];
          if (static_cast<unsigned char>(hi) < static_cast<unsigned char>(lo)) {
            return make_error("invalid range in character class");
          }
        }
        part.ranges.emplace_back(static_cast<unsigned char>(lo), static_cast<unsigned char>(hi));
        ++j;
      }
      if (!closed) return make_error("unclosed character class");
      i = j;
    } else {
      part.kind = Part::Kind::Literal;
      part.literal = c;
    }
    glob.parts_.push_back(std::move(part));
  }
  return glob;
}

bool Glob::matches(std::string_view text) const {
  // Iterative matching with one back-track point for the last star: linear
  // in practice and never exponential.
  std::size_t p = 0, t = 0;
  std::size_t star_p = SIZE_MAX, star_t = 0;
  auto one = [&](const Part& part, char ch) {
    auto u = static_cast<unsigned char>(ch);
    switch (part.kind) {
      case Part::Kind::Literal: return part.literal == ch;
      case Part::Kind::AnyOne: return true;
      case Part::Kind::Class: {
        bool in = false;
        for (auto [lo, hi] : part.ranges) {
          if (u >= lo && u <= hi) {
            in = true;
            break;
          }
        }
        return in != part.negated;
      }
      case Part::Kind::AnyRun: return false;
    }
    return false;
  };
  while (t < text.size()) {
    if (p < parts_.size() && parts_[p].kind == Part::Kind::AnyRun) {
      star_p = p++;
      star_t = t;
    } else if (p < parts_.size() && one(parts_[p], text[t])) {
      ++p;
      ++t;
    } else if (star_p != SIZE_MAX) {
      p = star_p + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < parts_.size() && parts_[p].kind == Part::Kind::AnyRun) ++p;
  return p == parts_.size();
}

}  // namespace nimbo::config
