// What every connection of the page's SQL service is opened with, so that SQL
// from the page reaches its own database and nothing else: no memory of the
// process, no other file, no setting of the process.
//
// - SQLite's defensive mode (no writable schema, no journal_mode=OFF, no
//   writes to sqlite_dbpage or to shadow tables), an untrusted schema (the
//   functions that views and triggers may call are the harmless ones),
//   neither extension loading nor the two-argument fts3_tokenizer();
// - the limits of kLimits: SQLite's guidance for untrusted SQL, widened where
//   the page's own statements need it;
// - an authorizer (refusal_of) that refuses ATTACH of a file, the function
//   fts3_tokenizer() (its one-argument form hands out a library address), the
//   pragmas that reach outside the database (temp_store_directory,
//   data_store_directory) or the process (heap limits), and setting the
//   pragmas that would undo the above (trusted_schema, writable_schema) or
//   make a statement wait past the service's own busy timeout.
#pragma once

#include <sqlite3.h>

#include <string>

#include "base/result.h"

namespace nimbo::platform::sql {

struct Limit {
  int id;      // SQLITE_LIMIT_…
  int value;
  const char* what;
};

inline constexpr Limit kLimits[] = {
    {SQLITE_LIMIT_LENGTH, 16 << 20, "a text, blob or row: 16 MiB"},
    {SQLITE_LIMIT_SQL_LENGTH, 100000, "a statement's SQL text: 100000 bytes"},
    {SQLITE_LIMIT_COLUMN, 100, "columns of a table, index or result"},
    {SQLITE_LIMIT_EXPR_DEPTH, 32, "depth of an expression"},
    {SQLITE_LIMIT_COMPOUND_SELECT, 8, "terms of a compound SELECT"},
    {SQLITE_LIMIT_VDBE_OP, 25000, "instructions of one statement's program"},
    {SQLITE_LIMIT_FUNCTION_ARG, 8, "arguments of a function"},
    {SQLITE_LIMIT_ATTACHED, 1, "attached databases (VACUUM needs one)"},
    {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 50, "a LIKE or GLOB pattern"},
    {SQLITE_LIMIT_VARIABLE_NUMBER, 32, "the highest placeholder number"},
    {SQLITE_LIMIT_TRIGGER_DEPTH, 10, "triggers firing triggers"},
};

// Applies the connection settings and kLimits to a freshly opened `db`.
Status harden_connection(sqlite3* db);

// The authorizer's answer to one action (its code and its first two
// arguments): empty when allowed, else the text the page sees.
std::string refusal_of(int action, const char* first, const char* second);

}  // namespace nimbo::platform::sql
