// 1,000 small inserts through the service against the same inserts on a raw
// sqlite3 handle with the same settings, in the same run. The figure to read
// is the counter "ratio": service time over raw time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "base/json.h"
#include "platform/sql/sql_service.h"

namespace {
namespace fs = std::filesystem;
using nimbo::Json;
using nimbo::Result;
using nimbo::platform::sql::SqlService;
using Clock = std::chrono::steady_clock;

// Each iteration runs this many inserts on both sides; the ratio divides the service seconds
// summed over all iterations by the raw seconds summed the same way.
constexpr int kInserts = 1000;
constexpr const char* kInsert = "INSERT INTO t (n, body) VALUES (?, ?)";

// mkdtemp replaces the six X characters in place, so the pattern is held in a mutable std::string
// and handed over by data(); the result is a new, uniquely named folder under the system temp
// directory.
fs::path make_temp_folder() {
  std::string pattern = (fs::temp_directory_path() / "nimbo-sql-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

double raw_inserts(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE t (n INTEGER, body TEXT)", nullptr, nullptr, nullptr);
  auto start = Clock::now();
  for (int i = 0; i < kInserts; ++i) {
    // Prepared anew each time, as the service does for every call.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, i);
    sqlite3_bind_text(stmt, 2, "a short message body", -1, SQLITE_TRANSIENT);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_close_v2(db);
  return seconds;
}

// The folder becomes the service's data folder, so "sqlite:service.db" names a file beside raw.db.
// The load and the CREATE TABLE are each awaited before timing, so neither counts toward the
// figure.
double service_inserts(const fs::path& folder) {
  SqlService service(folder);
  const std::string db = "sqlite:service.db";
  std::promise<void> opened;
  service.load(db, [&](Result<Json>) { opened.set_value(); });
  opened.get_future().get();
  std::promise<void> created;
  service.execute(db, "CREATE TABLE t (n INTEGER, body TEXT)", Json::array(), [&](Result<Json>) { created.set_value(); });
  created.get_future().get();

  std::promise<void> last;
  auto start = Clock::now();
  // The inserts are queued without waiting. One database's statements run in arrival order, so the
  // reply for index kInserts - 1 comes after every earlier insert has run, and awaiting it times
  // the whole batch.
  for (int i = 0; i < kInserts; ++i) {
    service.execute(db, kInsert, Json::array({i, "a short message body"}), [&, i](Result<Json>) {
      if (i == kInserts - 1) last.set_value();
    });
  }
  last.get_future().get();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ServiceInsertsAgainstRaw(benchmark::State& state) {
  double raw_total = 0;
  double service_total = 0;
  // Each iteration uses a fresh folder, so neither side finds an existing file. Manual time
  // records only the service's seconds, and the raw seconds go into the ratio: for example 0.12 s
  // against 0.08 s gives 1.5.
  for (auto _ : state) {
    fs::path folder = make_temp_folder();
    raw_total += raw_inserts(folder / "raw.db");
    double s = service_inserts(folder);
    service_total += s;
    state.SetIterationTime(s);
    fs::remove_all(folder);
  }
  state.counters["ratio"] = service_total / raw_total;
}
BENCHMARK(BM_ServiceInsertsAgainstRaw)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
