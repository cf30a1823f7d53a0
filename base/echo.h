// Error texts that quote what the page sent (a command name, a path, a
// database name, a part of a query) keep only the start of it: an answer, or
// a line on standard error, never carries a long text back. Every error that
// echoes the page's input builds it with echo(); it reads at most the first
// kEchoLength characters and copies no more than that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nimbo {

constexpr std::size_t kEchoLength = 200;  // characters of a quoted text that an error keeps

// `text` as it is when it has at most kEchoLength characters; else its first
// kEchoLength characters (whole UTF-8 sequences) and "…".
std::string echo(std::string_view text);

// An error text of SQLite with every double-quoted part cut as echo() cuts
// it; a text still longer than twice kEchoLength (an unquoted name) is cut as
// a whole.
std::string cut_echoes(std::string_view message);

}  // namespace nimbo
