#include "shell/catalog/json_cursor.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <vector>

#include "base/hex.h"
#include "base/utf8.h"

namespace nimbo::shell {
namespace {

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// strtod in the "C" locale: the program's own locale (Qt sets it from the
// environment) must not change what a number means.
double parse_double(const std::string& token) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(token.c_str(), nullptr, c_locale);
}

std::string format_double(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // Keep a float recognisable as one: 1000.0, not 1000.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

void JsonCursor::skip_whitespace() {
  while (!at_end() && is_whitespace(text_[pos_])) ++pos_;
}

Error JsonCursor::fault_at(std::string_view message, std::size_t index) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::string text(message);
  text += " at line " + std::to_string(line) + " column " + std::to_string(index - line_start + 1);
  return make_error(std::move(text));
}

Error JsonCursor::fault_at_end(std::string_view message) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::string text(message);
  text += " at line " + std::to_string(line) + " column " + std::to_string(text_.size() - line_start);
  return make_error(std::move(text));
}

Error JsonCursor::fault_here(std::string_view message) const {
  return at_end() ? fault_at_end(message) : fault_at(message, pos_);
}

Status JsonCursor::read_hex4(unsigned& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return fault_at_end("unexpected end of hex escape");
    int digit = hex_value(peek());
    if (digit < 0) return fault_at("invalid escape", pos_);
    value = value * 16 + static_cast<unsigned>(digit);
    advance();
  }
  return ok_status();
}

Result<std::string> JsonCursor::read_string() {
  advance();  // the opening quotation mark
  std::string out;
  for (;;) {
    if (at_end()) return fault_at_end("EOF while parsing a string");
    const char c = peek();
    if (c == '"') {
      advance();
      return out;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      return fault_at("control character (\\u0000-\\u001F) found while parsing a string", pos_);
    }
    if (c != '\\') {
      out += c;
      advance();
      continue;
    }
    advance();
    if (at_end()) return fault_at_end("EOF while parsing a string");
    const char e = peek();
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': break;
      default: return fault_at("invalid escape", pos_);
    }
    advance();
    if (e != 'u') continue;

    unsigned cp = 0;
    if (auto hex = read_hex4(cp); !hex) return Error{hex.error()};
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fault_at("invalid unicode code point", pos_ - 1);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const std::size_t high_end = pos_ - 1;
      if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        return fault_at("lone leading surrogate in hex escape", high_end);
      }
      pos_ += 2;
      unsigned low = 0;
      if (auto hex = read_hex4(low); !hex) return Error{hex.error()};
      if (low < 0xDC00 || low > 0xDFFF) return fault_at("lone leading surrogate in hex escape", pos_ - 1);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
  }
}

Status JsonCursor::read_literal(std::string_view word) {
  for (char expected : word) {
    if (at_end()) return fault_at_end("EOF while parsing a value");
    if (peek() != expected) return fault_at("expected ident", pos_);
    advance();
  }
  return ok_status();
}

Result<JsonCursor::Number> JsonCursor::scan_number() {
  Number number{pos_, pos_, true};
  if (peek() == '-') advance();
  if (at_end()) return fault_at_end("invalid number");
  if (peek() == '0') {
    advance();
    if (!at_end() && is_digit(peek())) return fault_at("invalid number", pos_);
  } else if (is_digit(peek())) {
    while (!at_end() && is_digit(peek())) advance();
  } else {
    return fault_at("invalid number", pos_);
  }
  if (!at_end() && peek() == '.') {
    number.integral = false;
    advance();
    if (at_end()) return fault_at_end("invalid number");
    if (!is_digit(peek())) return fault_at("invalid number", pos_);
    while (!at_end() && is_digit(peek())) advance();
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    number.integral = false;
    advance();
    if (!at_end() && (peek() == '+' || peek() == '-')) advance();
    if (at_end()) return fault_at_end("invalid number");
    if (!is_digit(peek())) return fault_at("invalid number", pos_);
    while (!at_end() && is_digit(peek())) advance();
  }
  number.end = pos_;
  return number;
}

Result<JsonCursor::Found> JsonCursor::describe_value() {
  const std::size_t start = pos_;
  const char c = peek();
  switch (c) {
    case 'n':
      if (auto s = read_literal("null"); !s) return Error{s.error()};
      return Found{"null", pos_ - 1};
    case 't':
      if (auto s = read_literal("true"); !s) return Error{s.error()};
      return Found{"boolean `true`", pos_ - 1};
    case 'f':
      if (auto s = read_literal("false"); !s) return Error{s.error()};
      return Found{"boolean `false`", pos_ - 1};
    case '"': {
      auto text = read_string();
      if (!text) return Error{text.error()};
      std::string description = "string \"";
      append_json_escaped(description, text.value());
      description += '"';
      return Found{std::move(description), pos_ - 1};
    }
    case '[':
      return Found{"sequence", start};
    case '{':
      return Found{"map", start};
    default:
      break;
  }
  if (c != '-' && !is_digit(c)) return fault_at("expected value", start);

  auto number = scan_number();
  if (!number) return Error{number.error()};
  const Number& n = number.value();
  const char* first = text_.data() + n.begin;
  const char* last = text_.data() + n.end;
  if (n.integral) {
    if (*first == '-') {
      std::int64_t value = 0;
      auto [ptr, ec] = std::from_chars(first, last, value);
      if (ec == std::errc() && ptr == last) return Found{"integer `" + std::to_string(value) + "`", n.end - 1};
    } else {
      std::uint64_t value = 0;
      auto [ptr, ec] = std::from_chars(first, last, value);
      if (ec == std::errc() && ptr == last) return Found{"integer `" + std::to_string(value) + "`", n.end - 1};
    }
  }
  const double value = parse_double(std::string(first, last));
  if (std::isinf(value)) return fault_at("number out of range", n.end - 1);
  return Found{"floating point `" + format_double(value) + "`", n.end - 1};
}

Error JsonCursor::type_error(std::string_view expected) {
  auto found = describe_value();
  if (!found) return Error{found.error()};
  std::string message = "invalid type: " + found.value().description + ", expected ";
  message += expected;
  return fault_at(message, found.value().last_index);
}

Status JsonCursor::skip_value() {
  // The open containers, innermost last: '[' or '{'.
  std::vector<char> open;
  enum class Want { value, key, after_value };
  Want want = Want::value;

  for (;;) {
    skip_whitespace();
    if (want == Want::key) {
      // Under the cursor: a key's opening quotation mark (checked by the caller step).
      if (auto key = read_string(); !key) return Error{key.error()};
      skip_whitespace();
      if (at_end()) return fault_at_end("EOF while parsing an object");
      if (peek() != ':') return fault_at("expected `:`", pos_);
      advance();
      want = Want::value;
      continue;
    }

    if (want == Want::value) {
      if (at_end()) return fault_at_end("EOF while parsing a value");
      const char c = peek();
      if (c == '[') {
        advance();
        skip_whitespace();
        if (at_end()) return fault_at_end("EOF while parsing a list");
        if (peek() == ']') {
          advance();
          want = Want::after_value;
        } else {
          open.push_back('[');
        }
        continue;
      }
      if (c == '{') {
        advance();
        skip_whitespace();
        if (at_end()) return fault_at_end("EOF while parsing an object");
        if (peek() == '}') {
          advance();
          want = Want::after_value;
        } else if (peek() == '"') {
          open.push_back('{');
          want = Want::key;
        } else {
          return fault_at("key must be a string", pos_);
        }
        continue;
      }
      if (c == '"') {
        if (auto s = read_string(); !s) return Error{s.error()};
      } else if (c == 'n') {
        if (auto s = read_literal("null"); !s) return s;
      } else if (c == 't') {
        if (auto s = read_literal("true"); !s) return s;
      } else if (c == 'f') {
        if (auto s = read_literal("false"); !s) return s;
      } else if (c == '-' || is_digit(c)) {
        if (auto n = scan_number(); !n) return Error{n.error()};
      } else {
        return fault_at("expected value", pos_);
      }
      want = Want::after_value;
      continue;
    }

    // After a value: close containers or move to the next element or member.
    if (open.empty()) return ok_status();
    if (open.back() == '[') {
      if (at_end()) return fault_at_end("EOF while parsing a list");
      if (peek() == ']') {
        advance();
        open.pop_back();
      } else if (peek() == ',') {
        advance();
        skip_whitespace();
        if (!at_end() && peek() == ']') return fault_at("trailing comma", pos_);
        want = Want::value;
      } else {
        return fault_at("expected `,` or `]`", pos_);
      }
    } else {
      if (at_end()) return fault_at_end("EOF while parsing an object");
      if (peek() == '}') {
        advance();
        open.pop_back();
      } else if (peek() == ',') {
        advance();
        skip_whitespace();
        if (at_end()) return fault_at_end("EOF while parsing an object");
        if (peek() == '}') return fault_at("trailing comma", pos_);
        if (peek() != '"') return fault_at("key must be a string", pos_);
        want = Want::key;
      } else {
        return fault_at("expected `,` or `}`", pos_);
      }
    }
  }
}

void append_json_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += hex[byte >> 4];
          out += hex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
}

}  // namespace nimbo::shell
