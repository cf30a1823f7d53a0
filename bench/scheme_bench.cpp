// In-process costs of the shell, each against a reference measured in the
// same run: answering the app script from the scheme against decompressing
// it alone, and routing "plugin:app|version" against the JSON work of its
// envelope and reply alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/asset_server.h"
#include "platform/embedded_assets.h"
#include "platform/messages.h"
#include "platform/testing/fake_host.h"
#include "bench/ratio_reporter.h"

namespace {

using namespace nimbo;
using namespace nimbo::platform;

// The application script: the one that the embedded page's index.html starts
// (the other scripts are files that the page loads when it needs them).
std::string app_script_key(const AssetTable& table) {
  const std::optional<std::vector<std::uint8_t>> page = table.get("/index.html");
  if (!page) return {};
  const std::string html(page->begin(), page->end());
  const std::size_t tag = html.find("<script type=\"module\"");
  const std::size_t src = tag == std::string::npos ? tag : html.find("src=\"", tag);
  if (src == std::string::npos) return {};
  const std::size_t end = html.find('"', src + 5);
  return end == std::string::npos ? std::string() : html.substr(src + 5, end - src - 5);
}

void BM_SchemeAnswersAppScript(benchmark::State& state) {
  const AssetTable table = embedded_assets();
  const std::string key = app_script_key(table);
  if (key.empty()) return state.SkipWithError("index.html starts no module script");
  const std::string url = "nimbo://localhost" + key + "?v=1";
  for (auto _ : state) {
    std::optional<AssetResponse> r = serve_asset(table, url);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SchemeAnswersAppScript);

void BM_ReferenceDecompressAppScript(benchmark::State& state) {
  const AssetTable table = embedded_assets();
  const std::string key = app_script_key(table);
  if (key.empty()) return state.SkipWithError("index.html starts no module script");
  for (auto _ : state) {
    std::optional<std::vector<std::uint8_t>> bytes = table.get(key);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReferenceDecompressAppScript);

struct RoutedApp {
  std::unique_ptr<App> app;
  testing::FakeHost* host = nullptr;
  RoutedApp() {
    AppDescription app_description;
    app_description.identifier = "com.tesvarn.app";
    app_description.version = "0.2.12";
    app_description.data_dir = "/tmp";
    app_description.access = [](const AccessRequest& q) -> Status {
      if (q.own_page) return ok_status();
      return make_error("Command " + std::string(q.key) + " not allowed by ACL");
    };
    app_description.windows.push_back(config::WindowSettings{});
    app = std::move(AppBuilder().build(std::move(app_description), testing::fake_host_factory(&host))).value();
    app->on_ready();
    app->on_document_created("main");
  }
};

std::string version_envelope(const std::string& key, std::uint64_t id) {
  Json m = {{"key", key}, {"id", id}, {"cmd", "plugin:app|version"}, {"args", "{}"}};
  return m.dump();
}

void BM_RouterAnswersAppVersion(benchmark::State& state) {
  RoutedApp r;
  const std::string text = version_envelope(r.app->run_key(), 123456);
  r.app->on_page_message("main", "nimbo://localhost/index.html", text);
  r.host->drain();
  if (r.host->delivered.size() != 1 || r.host->delivered[0].text.find("0.2.12") == std::string::npos) {
    state.SkipWithError("the router did not answer");
    return;
  }
  r.host->delivered.clear();
  for (auto _ : state) {
    r.app->on_page_message("main", "nimbo://localhost/index.html", text);
    r.host->drain();
    r.host->delivered.clear();
  }
}
BENCHMARK(BM_RouterAnswersAppVersion);

void BM_ReferenceEnvelopeJsonOnly(benchmark::State& state) {
  const std::string text = version_envelope(std::string(32, 'k'), 123456);
  for (auto _ : state) {
    Result<PageRequest> req = parse_page_request(text);
    Result<Payload> args = request_payload(req.value());
    std::string reply = reply_message(req.value().id, Json("0.2.12"));
    benchmark::DoNotOptimize(args);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ReferenceEnvelopeJsonOnly);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  nimbo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("app script from the scheme vs decompressing", "BM_SchemeAnswersAppScript",
                       "BM_ReferenceDecompressAppScript");
  reporter.print_ratio("routing plugin:app|version vs its JSON alone", "BM_RouterAnswersAppVersion",
                       "BM_ReferenceEnvelopeJsonOnly");
  benchmark::Shutdown();
  return 0;
}
