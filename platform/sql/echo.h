// Error texts that quote what the page sent (a database name, a part of a
// query) keep only the start of it: an answer never carries a long text back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nimbo::platform::sql {

constexpr std::size_t kEchoLength = 200;  // characters of a quoted text that an error keeps

// `text` as it is when it has at most kEchoLength characters; else its first
// kEchoLength characters (whole UTF-8 sequences) and "…".
std::string echo(std::string_view text);

// An error text of SQLite with every double-quoted part cut as echo() cuts
// it; a text still longer than twice kEchoLength (an unquoted name) is cut
// as a whole.
std::string cut_echoes(std::string_view message);

}  // namespace nimbo::platform::sql
