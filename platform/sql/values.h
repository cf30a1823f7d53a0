// Between the page's JSON values and SQLite's.
//
// Values bind to "?" placeholders in order: whole numbers that fit a signed
// 64-bit integer as INTEGER, other numbers as REAL, strings as TEXT, null as
// NULL, booleans as INTEGER 0/1, arrays and objects as the TEXT of their
// compact JSON. Results come back as INTEGER → integer, REAL → number,
// TEXT → string (invalid UTF-8 replaced by U+FFFD), NULL → null and
// BLOB → array of byte values. A row with two columns of one name keeps the
// later column's value.
//
// One answer is bounded (AnswerBound): past the bound the select fails with a
// clear text instead of growing the process without end.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace nimbo::platform::sql {

// Binds `value` to the placeholder `index` (from 1); SQLite's result code.
int bind_value(sqlite3_stmt* stmt, int index, const Json& value);

struct AnswerBound {
  // The answer's JSON text as the page receives it, in bytes (an upper
  // estimate: each cell counted with its column name, quotes and separators).
  std::size_t max_json_bytes = std::size_t{64} << 20;
  // Values in the answer: every cell, and every byte of a blob (each travels
  // as a number of its own).
  std::size_t max_values = std::size_t{2} << 20;
};

// The rows of one statement as [ {column: value, …}, … ], within a bound.
class RowCollector {
 public:
  RowCollector(sqlite3_stmt* stmt, AnswerBound bound);
  ~RowCollector();
  RowCollector(const RowCollector&) = delete;
  RowCollector& operator=(const RowCollector&) = delete;

  // Adds the statement's current row; an error (the answer would pass the
  // bound) leaves the answer as it was.
  Status add_row();
  Json take();

 private:
  struct Rows;
  sqlite3_stmt* stmt_;
  AnswerBound bound_;
  std::vector<std::string> names_;
  std::vector<std::size_t> name_bytes_;  // each name's share of a row: "name":,
  std::vector<int> types_;               // the current row's column types
  std::vector<std::string> texts_;       // the current row's text cells, made valid
  std::size_t json_bytes_ = 2;           // "[]"
  std::size_t values_ = 0;
  std::unique_ptr<Rows> rows_;
};

}  // namespace nimbo::platform::sql
