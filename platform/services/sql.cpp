// The "sql" service: its rows read the page's arguments and hand them to the
// SQL service of platform/sql, whose answer goes back through the responder.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/args.h"
#include "platform/data_folder.h"
#include "platform/paths.h"
#include "platform/services/services.h"
#include "platform/sql/sql_service.h"

namespace nimbo::platform {

namespace {

// The SQL service may answer on one of its threads; the shared responder
// answers exactly once whichever copy of the reply runs.
sql::SqlService::Reply reply_to(Invocation& inv) {
  auto responder = std::make_shared<Responder>(std::move(inv.responder));
  return [responder](Result<Json> answer) { responder->respond(std::move(answer)); };
}

Result<Json> read_values(const Invocation& inv) {
  Result<std::optional<Json>> values = read_optional_arg<Json>(inv, "values");
  if (!values) return make_error(values.error());
  if (!values.value()) return Json::array();
  if (!values.value()->is_array()) {
    return make_error(invalid_args_text("values", inv.command(), invalid_type_text(*values.value(), "a sequence")));
  }
  return std::move(*values.value());
}

// What the rows share: the SQL service, made by the set-up.
struct Databases {
  std::unique_ptr<sql::SqlService> sql;
};

CommandTable sql_commands(const std::shared_ptr<Databases>& dbs) {
  // Each reads its arguments in order and answers their errors at once; the
  // SQL service answers the rest, at once or from a database's thread.
  auto load = [dbs](Invocation& inv) {
    Result<std::string> db = read_arg<std::string>(inv, "db");
    if (!db) return inv.responder.reject(db.error());
    dbs->sql->load(std::move(db).value(), reply_to(inv));
  };
  // execute and select: db, query, values.
  auto statement = [dbs](auto run) {
    return [dbs, run](Invocation& inv) {
      Result<std::string> db = read_arg<std::string>(inv, "db");
      if (!db) return inv.responder.reject(db.error());
      Result<std::string> query = read_arg<std::string>(inv, "query");
      if (!query) return inv.responder.reject(query.error());
      Result<Json> values = read_values(inv);
      if (!values) return inv.responder.reject(values.error());
      ((*dbs->sql).*run)(std::move(db).value(), std::move(query).value(), std::move(values).value(), reply_to(inv));
    };
  };
  auto close = [dbs](Invocation& inv) {
    Result<std::optional<std::string>> db = read_optional_arg<std::string>(inv, "db");
    if (!db) return inv.responder.reject(db.error());
    dbs->sql->close(std::move(db).value(), reply_to(inv));
  };
  return {
      {.key = "plugin:sql|load", .answers = load},
      {.key = "plugin:sql|execute", .answers = statement(&sql::SqlService::execute)},
      {.key = "plugin:sql|select", .answers = statement(&sql::SqlService::select)},
      {.key = "plugin:sql|close", .answers = close},
  };
}

class PageSql final : public Service {
 public:
  PageSql() : PageSql(std::make_shared<Databases>()) {}

  Status setup(App& app) override {
    // The web view keeps its profile below the data folder and its cache in
    // the identifier's cache folder: no database may be opened over them.
    Result<std::filesystem::path> cache = resolve_base_directory(
        static_cast<std::uint16_t>(BaseDirectory::AppCache), app.app_description().identifier);
    sql::SqlService::Options options;
    options.own_files = sql::program_files(app.data_dir(), cache ? cache.value() : std::filesystem::path());
    // The page's local store: it always finds a place and a thread.
    // (The page opens it as "sqlite:" + {data folder}/nimbo-local.db.)
    if (!app.data_dir().empty()) options.own_store = app.data_dir() / kLocalStoreFile;
    dbs_->sql = std::make_unique<sql::SqlService>(app.data_dir(), std::move(options));
    return ok_status();
  }

  void exit(App&) override {
    if (dbs_->sql) dbs_->sql->close_all();
  }

 private:
  explicit PageSql(std::shared_ptr<Databases> dbs) : Service("sql", sql_commands(dbs)), dbs_(std::move(dbs)) {}

  std::shared_ptr<Databases> dbs_;
};

}  // namespace

std::unique_ptr<Service> make_sql_service() { return std::make_unique<PageSql>(); }

}  // namespace nimbo::platform
