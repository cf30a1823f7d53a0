// One entry of the application catalog: a local program with a display name,
// an optional description and icon, and the path to start.
//
// Read strictly from JSON, either as an object (keys matched exactly; other
// keys skipped, and they may repeat; one of the five keys twice is an error)
// or as a five-element array in member order. Written as a compact object
// with all five keys in member order, absent members as null.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "shell/catalog/json_cursor.h"

namespace nimbo::shell {

struct AppEntry {
  std::string id;
  std::string name;
  std::optional<std::string> description;  // absent and null are the same
  std::optional<std::string> icon;
  std::string path;

  bool operator==(const AppEntry&) const = default;
};

// Reads one entry at the cursor's position (whitespace first). Error texts end
// in " at line L column C".
Result<AppEntry> read_app_entry(JsonCursor& in);

// Reads a whole text as one JSON array of entries, whitespace allowed around
// it. The first faulty entry fails the whole list.
Result<std::vector<AppEntry>> read_app_entry_list(std::string_view text);

// Appends the entry as one compact JSON object.
void write_app_entry(const AppEntry& entry, std::string& out);

// "[" entries "," … "]", no whitespace.
void write_app_entry_list(const std::vector<AppEntry>& entries, std::string& out);

// The expected type that the reader's type errors name: "struct AppEntry".
void describe_app_entry(std::string& out);

// The entry as a JSON object in member order; dumped compactly it gives the
// same text as write_app_entry.
Json app_entry_json(const AppEntry& entry);

}  // namespace nimbo::shell
