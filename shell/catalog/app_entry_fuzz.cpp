// libFuzzer target for the catalog reader. Beyond "no crash, no undefined
// behaviour", it checks what the reader promises:
// - every error text ends in " at line L column C" with a place inside the text;
// - what is read, written back and read again is the same list, and the
//   written text is what the JSON library writes for the same values;
// - the reader accepts only well-formed JSON, and rejects well-formed JSON
//   only for what the record itself refuses (types, members, lengths);
// - a text that begins with a byte-order mark is refused at its first byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "shell/catalog/app_entry.h"

namespace {

void fail(const char* what, std::string_view input, const std::string& detail) {
  std::fprintf(stderr, "%s\ninput: %.*s\ndetail: %s\n", what, static_cast<int>(input.size()), input.data(),
               detail.c_str());
  std::abort();
}

bool starts_with_any(const std::string& text, std::initializer_list<std::string_view> prefixes) {
  for (auto p : prefixes) {
    if (text.starts_with(p)) return true;
  }
  return false;
}

void check_position(std::string_view input, const std::string& error) {
  const auto at = error.rfind(" at line ");
  if (at == std::string::npos) fail("no position", input, error);
  unsigned long line = 0, column = 0;
  char tail = 0;
  if (std::sscanf(error.c_str() + at, " at line %lu column %lu%c", &line, &column, &tail) != 2) {
    fail("malformed position", input, error);
  }
  std::size_t lines = 1, longest = 0, current = 0;
  for (char c : input) {
    if (c == '\n') {
      ++lines;
      current = 0;
    } else {
      longest = std::max(longest, ++current);
    }
  }
  if (line < 1 || line > lines || column > longest + 1) fail("position outside the text", input, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto list = nimbo::shell::read_app_entry_list(input);

  if (!list) {
    check_position(input, list.error());
  } else {
    std::string written;
    nimbo::shell::write_app_entry_list(list.value(), written);
    auto again = nimbo::shell::read_app_entry_list(written);
    if (!again) fail("written list does not read back", input, again.error());
    if (!(again.value() == list.value())) fail("written list reads back different", input, written);
  }

  // A byte-order mark is no whitespace to the catalog: whatever follows it,
  // the reader stops at the first byte. (The JSON library below would skip
  // the mark, so it is no judge of such a text.)
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (input.starts_with(kByteOrderMark)) {
    if (list) fail("accepted a text that begins with a byte-order mark", input, "");
    if (list.error() != "expected value at line 1 column 1") {
      fail("a byte-order mark is not refused where the text begins", input, list.error());
    }
    return 0;
  }

  // The catalog only ever sees valid UTF-8; so does the comparison with the
  // JSON library, which refuses anything else.
  if (!nimbo::is_valid_utf8(input)) return 0;

  std::string library_error;
  bool library_accepts = true;
  try {
    (void)nimbo::Json::parse(input);
  } catch (const nimbo::Json::exception& e) {
    library_accepts = false;
    library_error = e.what();
  }

  if (list) {
    // Numbers too large for a double are well-formed text to us when skipped.
    if (!library_accepts && library_error.find("number overflow") == std::string::npos) {
      fail("accepted what is not JSON", input, library_error);
    }
    nimbo::Json values = nimbo::Json::array();
    for (const auto& entry : list.value()) values.push_back(nimbo::shell::app_entry_json(entry));
    std::string written;
    nimbo::shell::write_app_entry_list(list.value(), written);
    if (values.dump() != written) fail("writer differs from the JSON library", input, written);
  } else if (library_accepts &&
             !starts_with_any(list.error(), {"invalid type: ", "missing field `", "duplicate field `",
                                             "invalid length ", "trailing characters", "number out of range"})) {
    fail("refused well-formed JSON for its syntax", input, list.error());
  }
  return 0;
}
