// Builds an App over the fake host and talks to it as the page's bridge does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "config/window_settings.h"
#include "platform/app.h"
#include "platform/invocation.h"
#include "base/json.h"
#include "platform/messages.h"
#include "platform/runtime.h"
#include "platform/testing/fake_host.h"

namespace nimbo::platform::testing {

inline constexpr char kOwnPage[] = "nimbo://localhost/index.html";

// A fresh, empty folder below the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("nimbo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // A folder that a death test's child process finds under the same name as
  // its parent: named after the test and the parent's process id.
  explicit TempDir(std::string_view name) {
    const bool in_death_test_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
    const pid_t owner = in_death_test_child ? ::getppid() : ::getpid();
    path_ = std::filesystem::temp_directory_path() /
            ("nimbo-test-" + std::string(name) + "-" + std::to_string(owner));
    // The parent makes and removes it; a child that runs the test body again
    // passes the folders of the cases before its own, which are gone by then,
    // and must not make them anew.
    if (!in_death_test_child) {
      std::filesystem::remove_all(path_);
      std::filesystem::create_directories(path_);
    }
    owned_ = !in_death_test_child;
  }
  ~TempDir() {
    std::error_code ec;
    if (owned_) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool owned_ = true;
};

// Sets (or, given null, removes) an environment variable for the test's duration.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Grants what the real rules grant in shape: "plugin:" keys listed in
// `granted`, from the window "main" of an own page; the application's own
// commands from own pages.
inline AccessCheck grant_keys(std::vector<std::string> granted) {
  return [granted = std::move(granted)](const AccessRequest& q) -> Status {
    const bool app_command = !q.key.starts_with("plugin:");
    const bool listed = std::find(granted.begin(), granted.end(), q.key) != granted.end();
    if (q.own_page && (app_command || (listed && q.window_label == "main"))) return ok_status();
    return make_error("Command " + std::string(q.key) + " not allowed by ACL");
  };
}

inline AppDescription test_description(const std::filesystem::path& data_dir) {
  AppDescription app_description;
  app_description.identifier = "com.tesvarn.app";
  app_description.product_name = "Nimbo";
  app_description.version = "0.2.12";
  app_description.platform_version = "tether test";
  app_description.api_base_url = "http://127.0.0.1:8787";
  app_description.windows.push_back(config::main_window_settings());
  app_description.data_dir = data_dir;
  app_description.access = grant_keys({"plugin:app|version", "plugin:app|tether_version", "plugin:path|resolve_directory",
                            "plugin:path|join", "plugin:event|listen", "plugin:event|unlisten",
                            "plugin:window|minimize", "plugin:window|toggle_maximize",
                            "plugin:window|internal_toggle_maximize", "plugin:window|is_maximized",
                            "plugin:window|close", "plugin:window|start_dragging", "plugin:sql|load",
                            "plugin:sql|execute", "plugin:sql|select", "plugin:sql|close", "plugin:fs|read_file",
                            "plugin:fs|exists", "plugin:shell|spawn", "plugin:shell|execute", "plugin:test|boom",
                            "plugin:test|later", "plugin:app|bundle_type"});
  return app_description;
}

struct TestApp {
  std::unique_ptr<App> app;
  FakeHost* host = nullptr;
  std::uint64_t next_id = 1;

  static TestApp build(AppBuilder builder, AppDescription app_description) {
    TestApp t;
    FakeHost* raw = nullptr;
    Result<std::unique_ptr<App>> built = std::move(builder).build(std::move(app_description), fake_host_factory(&raw));
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
    if (!built.ok()) return t;
    t.app = std::move(built).value();
    t.host = raw;
    t.app->on_ready();
    t.app->on_document_created("main");
    return t;
  }

  std::string envelope(std::uint64_t id, std::string_view cmd, const Json& args, std::string_view key = {}) const {
    Json m = {{"key", key.empty() ? app->run_key() : std::string(key)}, {"id", id}, {"cmd", cmd},
              {"args", args.dump()}};
    return m.dump();
  }

  // Sends one command as the page of `url` and returns the reply message, or
  // null when no reply came.
  Json call(std::string_view cmd, const Json& args = Json::object(), std::string_view url = kOwnPage) {
    std::size_t seen = host->delivered.size();
    const std::uint64_t id = next_id++;
    app->on_page_message("main", url, envelope(id, cmd, args));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      host->drain();
      for (; seen < host->delivered.size(); ++seen) {
        Json m = Json::parse(host->delivered[seen].text);
        if (m["kind"] == "reply" && m["id"] == id) return m;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !host->wait_for_deliveries(seen + 1, left)) return nullptr;
    }
  }

  // The answer's value, or the error text prefixed with "error: ".
  Json answer(std::string_view cmd, const Json& args = Json::object(), std::string_view url = kOwnPage) {
    Json m = call(cmd, args, url);
    if (m.is_null()) return "no answer";
    return m["ok"].get<bool>() ? m["value"] : Json("error: " + m["error"].get<std::string>());
  }
};

}  // namespace nimbo::platform::testing
