// Shell-style glob patterns, case-sensitive: "*" any run of characters, "?"
// one character, "[...]" one character of a class ("[!...]" or "[^...]" for
// its complement, ranges "a-z"), "\" makes the next character literal.
// Matching works on bytes; a label holds no path separators, so "*" and "**"
// are the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace nimbo::config {

class Glob {
 public:
  // An unterminated class, an empty class, a reversed range or a trailing "\"
  // is an error.
  static Result<Glob> compile(std::string_view pattern);

  Glob() = default;  // the empty pattern: matches the empty text only

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

  friend bool operator==(const Glob& a, const Glob& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
  struct Part {
    enum class Kind { Literal, AnyOne, AnyRun, Class } kind;
    char literal = 0;
    bool negated = false;
    std::vector<std::pair<unsigned char, unsigned char>> ranges;  // inclusive
  };
  std::vector<Part> parts_;
};

}  // namespace nimbo::config
