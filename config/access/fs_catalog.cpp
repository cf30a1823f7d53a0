// The file-system catalog "fs": command permissions with the departures as
// rows of their own, the base-directory scope permissions, the two collective
// write permissions and the named sets that pair them.
#include "config/access/catalog_builder.h"

namespace nimbo::config::access::detail {
namespace {

using std::string_view;

constexpr string_view kDefault[] = {"create-app-specific-dirs",
                                    "read-app-specific-dirs-recursive", "deny-default"};

constexpr string_view kCommands[] = {
    "copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read",
    "read_dir", "read_file", "read_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "remove", "rename", "seek", "size",
    "start_accessing_security_scoped_resource", "stat", "stop_accessing_security_scoped_resource",
    "truncate", "unwatch", "watch", "write", "write_file", "write_text_file",
};

// Entries that depart from the naming rule, in full. The first two take the
// place of the rule's entries of the same identifier.
struct Row {
  string_view identifier;
  Names allowed;
  Names denied;
};

constexpr string_view kReadTextFileLines[] = {"read_text_file_lines", "read_text_file_lines_next"};
constexpr string_view kWriteFile[] = {"write_file", "open", "write"};
constexpr string_view kCreateAppDirs[] = {"mkdir", "scope-app-index"};
constexpr string_view kReadAll[] = {
    "read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch",
};
constexpr string_view kReadAppDirsRecursive[] = {
    "read_dir", "read_file", "read_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "exists", "scope-app-recursive",
};
constexpr string_view kReadDirs[] = {"read_dir", "stat", "lstat", "fstat", "exists"};
constexpr string_view kReadFiles[] = {
    "read_file", "read", "open", "read_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists",
};
constexpr string_view kReadMeta[] = {"read_dir", "stat", "lstat", "fstat", "exists", "size"};

constexpr Row kDepartures[] = {
    {"allow-read-text-file-lines", kReadTextFileLines, {}},
    {"allow-write-file", kWriteFile, {}},
    {"create-app-specific-dirs", kCreateAppDirs, {}},
    {"deny-webview-data-linux", {}, {}},
    {"deny-webview-data-windows", {}, {}},
    {"read-all", kReadAll, {}},
    {"read-app-specific-dirs-recursive", kReadAppDirsRecursive, {}},
    {"read-dirs", kReadDirs, {}},
    {"read-files", kReadFiles, {}},
    {"read-meta", kReadMeta, {}},
    {"scope", {}, {}},
};
constexpr string_view kReplacedByRows[] = {"allow-read-text-file-lines", "allow-write-file"};

// Directory words and their base-directory variables; "app" stands for the
// five application folders, in this order.
struct Directory {
  string_view word;
  Names variables;
};
constexpr string_view kAppFolders[] = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE",
                                       "$APPLOG"};
constexpr string_view kAppCache[] = {"$APPCACHE"};
constexpr string_view kAppConfig[] = {"$APPCONFIG"};
constexpr string_view kAppData[] = {"$APPDATA"};
constexpr string_view kAppLocalData[] = {"$APPLOCALDATA"};
constexpr string_view kAppLog[] = {"$APPLOG"};
constexpr string_view kAudio[] = {"$AUDIO"};
constexpr string_view kCache[] = {"$CACHE"};
constexpr string_view kConfig[] = {"$CONFIG"};
constexpr string_view kData[] = {"$DATA"};
constexpr string_view kDesktop[] = {"$DESKTOP"};
constexpr string_view kDocument[] = {"$DOCUMENT"};
constexpr string_view kDownload[] = {"$DOWNLOAD"};
constexpr string_view kExe[] = {"$EXE"};
constexpr string_view kFont[] = {"$FONT"};
constexpr string_view kHome[] = {"$HOME"};
constexpr string_view kLocalData[] = {"$LOCALDATA"};
constexpr string_view kLog[] = {"$LOG"};
constexpr string_view kPicture[] = {"$PICTURE"};
constexpr string_view kPublic[] = {"$PUBLIC"};
constexpr string_view kResource[] = {"$RESOURCE"};
constexpr string_view kRuntime[] = {"$RUNTIME"};
constexpr string_view kTemp[] = {"$TEMP"};
constexpr string_view kTemplate[] = {"$TEMPLATE"};
constexpr string_view kVideo[] = {"$VIDEO"};

constexpr Directory kDirectories[] = {
    {"app", kAppFolders},       {"appcache", kAppCache}, {"appconfig", kAppConfig},
    {"appdata", kAppData},      {"applocaldata", kAppLocalData}, {"applog", kAppLog},
    {"audio", kAudio},          {"cache", kCache},       {"config", kConfig},
    {"data", kData},            {"desktop", kDesktop},   {"document", kDocument},
    {"download", kDownload},    {"exe", kExe},           {"font", kFont},
    {"home", kHome},            {"localdata", kLocalData}, {"log", kLog},
    {"picture", kPicture},      {"public", kPublic},     {"resource", kResource},
    {"runtime", kRuntime},      {"temp", kTemp},         {"template", kTemplate},
    {"video", kVideo},
};

// The three scope permissions of a word: each variable alone, followed (when
// the variant has one) by the variable with the variant's wildcard.
struct ScopeVariant {
  string_view suffix;    // of the identifier "scope-<word><suffix>"
  string_view wildcard;  // empty: the variable alone
};
constexpr ScopeVariant kScopeVariants[] = {{"", "/*"}, {"-index", ""}, {"-recursive", "/**"}};

constexpr string_view kWriteAll[] = {"mkdir", "create", "copy_file", "remove", "rename",
                                     "truncate", "ftruncate", "write", "write_file",
                                     "write_text_file"};
constexpr string_view kWriteFiles[] = {"create", "copy_file", "remove", "rename", "truncate",
                                       "ftruncate", "write", "write_file", "write_text_file"};
constexpr Row kWritePermissions[] = {
    {"write-all", kWriteAll, {}},
    {"write-files", kWriteFiles, {}},
};

// The six sets of a word: "allow-<word>-<variant>" = collective permission,
// then the scope permission "scope-<word><scope suffix>".
struct SetVariant {
  string_view variant;
  string_view collective;
  string_view scope_suffix;
};
constexpr SetVariant kSetVariants[] = {
    {"meta", "read-meta", "-index"},         {"meta-recursive", "read-meta", "-recursive"},
    {"read", "read-all", ""},                {"read-recursive", "read-all", "-recursive"},
    {"write", "write-all", ""},              {"write-recursive", "write-all", "-recursive"},
};

constexpr string_view kDenyDefault[] = {"deny-webview-data-linux", "deny-webview-data-windows"};

std::string concat(std::initializer_list<string_view> parts) {
  std::size_t size = 0;
  for (string_view p : parts) size += p.size();
  std::string out;
  out.reserve(size);
  for (string_view p : parts) out += p;
  return out;
}

void insert_row(std::map<std::string, PermissionEntry>& permissions, const Row& row) {
  permissions.insert_or_assign(std::string(row.identifier),
                               command_entry(row.identifier, row.allowed, row.denied));
}

}  // namespace

PermissionManifest build_fs_catalog() {
  PermissionManifest fs;
  fs.default_set = default_set(kDefault);

  add_command_permissions(fs.permissions, kCommands, kReplacedByRows);
  for (const Row& row : kDepartures) insert_row(fs.permissions, row);

  for (const Directory& dir : kDirectories) {
    for (const ScopeVariant& variant : kScopeVariants) {
      std::string id = concat({"scope-", dir.word, variant.suffix});
      PermissionEntry entry = command_entry(id, {}, {});
      std::vector<Json> scope;
      scope.reserve(dir.variables.size() * (variant.wildcard.empty() ? 1 : 2));
      for (string_view variable : dir.variables) {
        scope.push_back(Json{{"path", std::string(variable)}});
        if (!variant.wildcard.empty()) {
          scope.push_back(Json{{"path", concat({variable, variant.wildcard})}});
        }
      }
      entry.allowed_scope = std::move(scope);
      fs.permissions.insert_or_assign(std::move(id), std::move(entry));
    }
  }
  for (const Row& row : kWritePermissions) insert_row(fs.permissions, row);

  for (const Directory& dir : kDirectories) {
    for (const SetVariant& variant : kSetVariants) {
      std::string id = concat({"allow-", dir.word, "-", variant.variant});
      PermissionSet set{id, "",
                        {std::string(variant.collective),
                         concat({"scope-", dir.word, variant.scope_suffix})}};
      fs.permission_sets.insert_or_assign(std::move(id), std::move(set));
    }
  }
  fs.permission_sets.insert_or_assign("deny-default",
                                      PermissionSet{"deny-default", "", texts(kDenyDefault)});
  return fs;
}

}  // namespace nimbo::config::access::detail
