// The "sql" service: reads the page's arguments and hands them to the SQL
// service of platform/sql, whose answer goes back through the responder.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/args.h"
#include "platform/paths.h"
#include "platform/services/services.h"
#include "platform/sql/sql_service.h"

namespace nimbo::platform {

namespace {

constexpr char kLocalStore[] = "nimbo-local.db";  // the page opens it as "sqlite:" + {data folder}/nimbo-local.db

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

class SqlPlugin final : public Service {
 public:
  SqlPlugin() : Service("sql") {}

  Status setup(App& app) override {
    // The web view keeps its profile below the data folder and its cache in
    // the identifier's cache folder: no database may be opened over them.
    Result<std::filesystem::path> cache = resolve_base_directory(
        static_cast<std::uint16_t>(BaseDirectory::AppCache), app.app_spec().identifier);
    sql::SqlService::Options options;
    options.own_files = sql::program_files(app.data_dir(), cache ? cache.value() : std::filesystem::path());
    // The page's local store: it always finds a place and a thread.
    if (!app.data_dir().empty()) options.own_store = app.data_dir() / kLocalStore;
    sql_ = std::make_unique<sql::SqlService>(app.data_dir(), std::move(options));
    return ok_status();
  }

  bool handle(Invocation& inv) override {
    const std::string_view c = inv.command();
    if (c == "load") {
      Result<std::string> db = read_arg<std::string>(inv, "db");
      if (!db) return inv.responder.reject(db.error()), true;
      sql_->load(std::move(db).value(), reply_to(inv));
    } else if (c == "execute" || c == "select") {
      Result<std::string> db = read_arg<std::string>(inv, "db");
      if (!db) return inv.responder.reject(db.error()), true;
      Result<std::string> query = read_arg<std::string>(inv, "query");
      if (!query) return inv.responder.reject(query.error()), true;
      Result<Json> values = read_values(inv);
      if (!values) return inv.responder.reject(values.error()), true;
      if (c == "execute") {
        sql_->execute(std::move(db).value(), std::move(query).value(), std::move(values).value(), reply_to(inv));
      } else {
        sql_->select(std::move(db).value(), std::move(query).value(), std::move(values).value(), reply_to(inv));
      }
    } else if (c == "close") {
      Result<std::optional<std::string>> db = read_optional_arg<std::string>(inv, "db");
      if (!db) return inv.responder.reject(db.error()), true;
      sql_->close(std::move(db).value(), reply_to(inv));
    } else {
      return false;
    }
    return true;
  }

  void exit(App&) override {
    if (sql_) sql_->close_all();
  }

 private:
  std::unique_ptr<sql::SqlService> sql_;
};

}  // namespace

std::unique_ptr<Service> make_sql_service() { return std::make_unique<SqlPlugin>(); }

}  // namespace nimbo::platform
