/*
 * Converts between JSON values and SQLite: bind_value puts one JSON value on a statement
 * placeholder, and RowCollector turns result rows into a JSON array of objects keyed by column
 * name. The constructor reads the column names once and works out each name's byte share of a row.
 * add_row reads the statement's current row, so the caller steps the statement before each call.
 * It first estimates what the row would add in values and JSON bytes and refuses the row if the
 * running totals would pass the AnswerBound; only then does it build the row object, and take
 * moves the collected array out.
 */
#include "platform/sql/values.h"

#include <cstdint>
#include <cstring>

#include "base/json.h"
#include "base/utf8.h"

namespace nimbo::platform::sql {

namespace {

// Bytes of `text` in JSON, quotes included: control characters become escapes
// of up to six characters, '"' and '\' two.
std::size_t json_string_bytes(const std::string& text) {
  std::size_t n = text.size() + 2;
  for (unsigned char c : text) {
    if (c < 0x20) {
      n += 5;
    } else if (c == '"' || c == '\\') {
      n += 1;
    }
  }
  return n;
}

constexpr std::size_t kNumberBytes = 24;  // the longest integer or real as JSON text

// Shifts right by 20, so the MiB count is rounded down; the default bound 64 << 20 prints as "64
// MiB".
std::string mib(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

int bind_value(sqlite3_stmt* stmt, int index, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return sqlite3_bind_null(stmt, index);
    case Json::value_t::boolean:
      return sqlite3_bind_int64(stmt, index, value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
      return sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      // SQLite integers are signed 64-bit, so larger values are bound as REAL and lose precision
      // past 53 bits; 2^63 binds as the double 9.223372036854775808e18.
      return u <= static_cast<std::uint64_t>(INT64_MAX) ? sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(u))
                                                        : sqlite3_bind_double(stmt, index, static_cast<double>(u));
    }
    case Json::value_t::number_float:
      return sqlite3_bind_double(stmt, index, value.get<double>());
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, which the default branch
      // needs because `text` dies at the end of its scope.
      return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default: {  // arrays, objects (and binary, which parsed JSON never holds)
      std::string text = value.dump();
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
}

struct RowCollector::Rows {
  Json array = Json::array();
};

RowCollector::RowCollector(sqlite3_stmt* stmt, AnswerBound bound)
    : stmt_(stmt), bound_(bound), rows_(std::make_unique<Rows>()) {
  const int columns = sqlite3_column_count(stmt);
  names_.reserve(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const char* column = sqlite3_column_name(stmt, c);
    // The JSON writer refuses ill-formed UTF-8, and a file written by another
    // program may hold it: each ill-formed part reads as U+FFFD.
    names_.push_back(column ? to_valid_utf8(column) : std::string());
    // The extra 2 are the colon and the comma after the quoted name; for the name id that is 4 + 2
    // = 6 bytes for "id":,.
    name_bytes_.push_back(json_string_bytes(names_.back()) + 2);
  }
  types_.resize(names_.size());
}

RowCollector::~RowCollector() = default;

Status RowCollector::add_row() {
  // What the row adds, counted before anything of it is built.
  std::size_t bytes = 3;  // {} and a comma
  std::size_t values = 0;
  // Cleared so that this row's text cells line up, in column order, with the next_text index of
  // the second pass.
  texts_.clear();
  const int columns = static_cast<int>(names_.size());
  for (int c = 0; c < columns; ++c) {
    bytes += name_bytes_[static_cast<std::size_t>(c)];
    ++values;
    // Stored so that the building pass uses the same types that were counted here.
    const int type = sqlite3_column_type(stmt_, c);
    types_[static_cast<std::size_t>(c)] = type;
    switch (type) {
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        bytes += kNumberBytes;
        break;
      case SQLITE_TEXT: {
        // Read before sqlite3_column_bytes, the order SQLite documents for getting the length of
        // the text that was returned.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        texts_.push_back(
            to_valid_utf8(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)))));
        bytes += json_string_bytes(texts_.back());
        break;
      }
      case SQLITE_BLOB: {
        // Its size only: a zero-filled blob is not made in memory for that.
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c));
        // Every blob byte counts as its own value, because it travels as a number in the JSON
        // array.
        values += size;
        // For a 3-byte blob this counts 2 + 12 = 14 bytes, though "[1,2,3]" takes only 7.
        bytes += 2 + 4 * size;  // "255," at most for each byte
        break;
      }
      default:
        bytes += 4;  // null
        break;
    }
  }
  // Both checks run before the totals or the array change, so a refused row leaves the collector
  // as it was, and later smaller rows can still fit.
  if (values_ + values > bound_.max_values) {
    return make_error("the answer is too large: it would hold more than " + std::to_string(bound_.max_values) +
                      " values (cells and blob bytes); select fewer rows or smaller values");
  }
  if (json_bytes_ + bytes > bound_.max_json_bytes) {
    return make_error("the answer is too large: it would pass " + mib(bound_.max_json_bytes) +
                      " of JSON text; select fewer rows or smaller values");
  }
  values_ += values;
  json_bytes_ += bytes;

  Json row = Json::object();
  std::size_t next_text = 0;
  for (int c = 0; c < columns; ++c) {
    // operator[] on an object reuses an existing key, so with two columns of one name the later
    // column's value overwrites the earlier one.
    Json& cell = row[names_[static_cast<std::size_t>(c)]];
    switch (types_[static_cast<std::size_t>(c)]) {
      case SQLITE_INTEGER:
        cell = static_cast<std::int64_t>(sqlite3_column_int64(stmt_, c));
        break;
      case SQLITE_FLOAT:
        cell = sqlite3_column_double(stmt_, c);
        break;
      case SQLITE_TEXT:
        // texts_ holds entries only for TEXT columns, pushed in column order, so next_text walks
        // them in step; moving avoids a second copy.
        cell = std::move(texts_[next_text++]);
        break;
      case SQLITE_BLOB: {
        const auto* bytes_of = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, c));
        const int size = sqlite3_column_bytes(stmt_, c);
        cell = Json::array();
        cell.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(size));
        // For a zero-length blob the loop does not run, so the pointer, which SQLite may return as
        // null, is not read.
        for (int i = 0; i < size; ++i) cell.push_back(static_cast<int>(bytes_of[i]));
        break;
      }
      default:
        cell = nullptr;
        break;
    }
  }
  rows_->array.push_back(std::move(row));
  return ok_status();
}

Json RowCollector::take() { return std::move(rows_->array); }

}  // namespace nimbo::platform::sql
