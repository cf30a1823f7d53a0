// A SqlService over a data folder of its own, with calls that wait for their
// answer, for the SQL service's tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "platform/sql/sql_service.h"

namespace nimbo::platform::sql::testing {

// A reply that may be called once only; a second call fails the test.
struct Answer {
  std::promise<Result<Json>> promise;
  std::atomic<int> calls{0};
};

inline SqlService::Reply reply_into(const std::shared_ptr<Answer>& answer) {
  return [answer](Result<Json> result) {
    if (answer->calls.fetch_add(1) != 0) {
      ADD_FAILURE() << "reply called twice";
      return;
    }
    answer->promise.set_value(std::move(result));
  };
}

inline std::string text_of(const Result<Json>& result) {
  return result.ok() ? result.value().dump() : result.error();
}

// Each test gets its own data folder, which does not exist at first.
class ServiceFixture : public ::testing::Test {
 protected:
  ServiceFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbo-sql-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    data_ = root_ / "app";
    service_.emplace(data_);
  }
  ~ServiceFixture() override {
    service_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // A new service over the same folder, with other options.
  void restart(SqlService::Options options) {
    service_.reset();
    service_.emplace(data_, std::move(options));
  }

  template <class Call>
  Result<Json> wait(Call call) {
    auto answer = std::make_shared<Answer>();
    auto future = answer->promise.get_future();
    call(reply_into(answer));
    return future.get();
  }
  Result<Json> load(const std::string& db) {
    return wait([&](auto reply) { service_->load(db, std::move(reply)); });
  }
  Result<Json> execute(const std::string& db, const std::string& query, Json values = Json::array()) {
    return wait([&](auto reply) { service_->execute(db, query, std::move(values), std::move(reply)); });
  }
  Result<Json> select(const std::string& db, const std::string& query, Json values = Json::array()) {
    return wait([&](auto reply) { service_->select(db, query, std::move(values), std::move(reply)); });
  }
  Result<Json> close(std::optional<std::string> db) {
    return wait([&](auto reply) { service_->close(std::move(db), std::move(reply)); });
  }

  // Loads `db`, failing the test when it cannot be.
  std::string loaded(const std::string& db) {
    auto answer = load(db);
    EXPECT_TRUE(answer.ok()) << db << ": " << (answer.ok() ? "" : answer.error());
    return db;
  }

  std::filesystem::path root_;
  std::filesystem::path data_;
  std::optional<SqlService> service_;
};

}  // namespace nimbo::platform::sql::testing
