// What the program keeps in its data folder, by name. The page's SQL
// service refuses each of them (and whatever lies below their names) as a
// database, so the page can neither open nor put a folder in their place.
#pragma once

namespace nimbo::platform {

inline constexpr char kCatalogFile[] = "catalog.json";
inline constexpr char kProfileFolder[] = "QtWebEngine";  // the web view's profile
inline constexpr char kLocalStoreFile[] = "nimbo-local.db";
// The remembered session's copy, and where it is written before it is moved into place.
inline constexpr char kSessionCopyFile[] = "remembered-session.json";
inline constexpr char kSessionCopyTempFile[] = ".remembered-session.json.tmp";

}  // namespace nimbo::platform
