// Stands in for the "sql" service while the SQL library is not part of the
// build: it is registered under its name and handles no command.
#include "platform/services/services.h"

namespace nimbo::platform {

namespace {
class SqlUnavailable final : public Service {
 public:
  SqlUnavailable() : Service("sql") {}
  bool handle(Invocation&) override { return false; }
};
}  // namespace

std::unique_ptr<Service> make_sql_service() { return std::make_unique<SqlUnavailable>(); }

}  // namespace nimbo::platform
