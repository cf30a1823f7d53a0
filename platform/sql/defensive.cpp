#include "platform/sql/defensive.h"

#include <strings.h>

#include <cstring>
#include <string_view>

namespace nimbo::platform::sql {

namespace {

enum class Refuse { Always, Setting };

struct PragmaRule {
  const char* name;
  Refuse when;
  const char* why;
};

constexpr PragmaRule kPragmas[] = {
    {"temp_store_directory", Refuse::Always, "it points SQLite's files at another folder"},
    {"data_store_directory", Refuse::Always, "it points SQLite's files at another folder"},
    {"hard_heap_limit", Refuse::Setting, "it changes a limit of the whole process"},
    {"soft_heap_limit", Refuse::Setting, "it changes a limit of the whole process"},
    {"trusted_schema", Refuse::Setting, "the schema stays untrusted"},
    {"writable_schema", Refuse::Setting, "the schema is not writable"},
    {"busy_timeout", Refuse::Setting, "the service sets how long a statement waits for a lock"},
    // Tracing of debugging builds, written to standard output.
    {"parser_trace", Refuse::Always, "it writes to the program's output"},
    {"vdbe_trace", Refuse::Always, "it writes to the program's output"},
    {"vdbe_listing", Refuse::Always, "it writes to the program's output"},
    {"vdbe_debug", Refuse::Always, "it writes to the program's output"},
    {"vdbe_addoptrace", Refuse::Always, "it writes to the program's output"},
    {"sql_trace", Refuse::Always, "it writes to the program's output"},
};

constexpr const char* kFunctions[] = {"fts3_tokenizer"};

// Case-insensitive, as SQL names are; a null name never matches.
bool same_name(const char* a, const char* b) { return a != nullptr && ::strcasecmp(a, b) == 0; }

}  // namespace

Status harden_connection(sqlite3* db) {
  struct Switch {
    int option;
    int value;
  };
  constexpr Switch kSwitches[] = {
      {SQLITE_DBCONFIG_DEFENSIVE, 1},
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
      {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
      {SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
  };
  for (const auto& s : kSwitches) {
    int now = -1;
    // Passing &now reads back the value in effect, so an option that is not honoured fails the
    // open instead of leaving the connection with other settings.
    if (sqlite3_db_config(db, s.option, s.value, &now) != SQLITE_OK || now != s.value) {
      return make_error("the database cannot be opened safely (setting " + std::to_string(s.option) + ")");
    }
  }
  // Switches off extension loading through this call as well as through the config switch above.
  if (sqlite3_enable_load_extension(db, 0) != SQLITE_OK) {
    return make_error("the database cannot be opened safely (extension loading)");
  }
  // sqlite3_limit cannot raise a limit above the library's compile-time maximum.
  for (const auto& limit : kLimits) sqlite3_limit(db, limit.id, limit.value);
  return ok_status();
}

std::string refusal_of(int action, const char* first, const char* second) {
  switch (action) {
    case SQLITE_ATTACH:
      // Attaching names a second file: it could lie anywhere. The empty name
      // (a temporary database, which VACUUM uses) and ":memory:" stay
      // allowed; a name that is not a literal (a bound value) is unknown
      // here and refused.
      if (first == nullptr || (first[0] != '\0' && std::strcmp(first, ":memory:") != 0)) {
        return "using another database file (ATTACH, VACUUM INTO) is not allowed";
      }
      return {};
    case SQLITE_PRAGMA:
      for (const auto& rule : kPragmas) {
        if (!same_name(first, rule.name)) continue;
        if (rule.when == Refuse::Always || second != nullptr) {
          return std::string("the pragma ") + rule.name + " is not allowed: " + rule.why;
        }
      }
      return {};
    case SQLITE_FUNCTION:
      // For a function, its name arrives as the second argument.
      for (const char* name : kFunctions) {
        if (same_name(second, name)) return std::string("the function ") + name + "() is not allowed";
      }
      return {};
    default:
      return {};
  }
}

}  // namespace nimbo::platform::sql
