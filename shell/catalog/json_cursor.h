// A strict JSON cursor over UTF-8 text, just enough for reading the catalog
// record by record: it tracks where reading stopped, so every error text ends
// in " at line L column C" (lines from 1, byte columns within the line).
//
// Columns: an error found at a byte names that byte's column (counted from 1);
// an error at the end of the text names the column of the last byte of its
// line, so an empty text fails at line 1 column 0.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace nimbo::shell {

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  // Only space, tab, line feed and carriage return are whitespace.
  void skip_whitespace();
  bool at_end() const { return pos_ >= text_.size(); }
  // The byte under the cursor; only when !at_end().
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }
  std::size_t offset() const { return pos_; }

  // "{message} at line L column C" for the byte at `index`.
  Error fault_at(std::string_view message, std::size_t index) const;
  // The same at the end of the text.
  Error fault_at_end(std::string_view message) const;
  // At the byte under the cursor, or at the end when there is none.
  Error fault_here(std::string_view message) const;

  // Reads the JSON string under the cursor (which stands on '"') with its
  // escapes resolved; the cursor ends after the closing quotation mark.
  Result<std::string> read_string();

  // Scans one well-formed JSON value of any kind and depth and drops it
  // (no recursion, so nesting depth costs heap, not stack).
  Status skip_value();

  // What a type error says about the value under the cursor ("null",
  // "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
  // "sequence", "map"), with the index of the byte where describing stopped.
  // Scalars are read whole; arrays and objects are named at their opening
  // bracket and left unread. A byte that begins no value is "expected value".
  struct Found {
    std::string description;
    std::size_t last_index;
  };
  Result<Found> describe_value();

  // "invalid type: {found}, expected {expected}" for the value under the cursor.
  Error type_error(std::string_view expected);

  // Reads the literal `word` ("null", "true", "false") under the cursor.
  Status read_literal(std::string_view word);

 private:
  struct Number {
    std::size_t begin;
    std::size_t end;
    bool integral;  // no fraction, no exponent
  };
  Result<Number> scan_number();
  Status read_hex4(unsigned& value);

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Appends `text` as the body of a JSON string (no quotation marks): quotation
// mark, reverse solidus and U+0000..U+001F escaped, every other byte as is.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace nimbo::shell
