#include "updates/commands.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "base/echo.h"

namespace nimbo::updates {
namespace {

namespace fs = std::filesystem;

struct Reply {
  int status = 200;
  Headers headers;
  std::vector<std::string> chunks;
  std::optional<std::string> failure;  // the client's error, before the head
};

struct FakeHttp final : HttpClient {
  std::mutex mutex;  // over the replies and the requests, for the transfers of several threads
  std::deque<Reply> replies;
  std::vector<HttpRequest> requests;
  std::atomic<std::size_t> chunks_read = 0;
  std::function<void(const HttpRequest&)> after_chunk;  // runs after each chunk has been taken
  Status get(const HttpRequest& request, const std::function<bool(const HttpHead&)>& on_head,
             const std::function<bool(std::span<const std::uint8_t>)>& on_chunk) override {
    Reply r;
    {
      std::lock_guard guard(mutex);
      requests.push_back(request);
      r = replies.at(0);
      replies.pop_front();
    }
    if (r.failure) return make_error(*r.failure);
    if (!on_head(HttpHead{r.status, r.headers})) return ok_status();
    for (const std::string& c : r.chunks) {
      ++chunks_read;
      if (!on_chunk(std::span(reinterpret_cast<const std::uint8_t*>(c.data()), c.size()))) break;
      if (after_chunk) after_chunk(request);
    }
    return ok_status();
  }
  void reply(Reply r) {
    std::lock_guard guard(mutex);
    replies.push_back(std::move(r));
  }
  std::size_t requests_for(std::string_view url) {
    std::lock_guard guard(mutex);
    return std::count_if(requests.begin(), requests.end(), [&](const HttpRequest& r) { return r.url == url; });
  }
};

struct FakeSignature final : SignatureCheck {
  std::optional<std::string> refuse;
  std::vector<std::string> checked;
  Status verify(std::span<const std::uint8_t> data, std::string_view sig, const nimbo::MinisignPublicKey& key) override {
    checked.push_back(std::string(data.begin(), data.end()) + "|" + std::string(sig) + "|" + key.base64());
    if (refuse) return make_error(*refuse);
    return ok_status();
  }
};

struct FakeClock final : Clock {
  std::chrono::steady_clock::time_point t{};
  std::chrono::seconds step{0};  // added on every look
  std::chrono::steady_clock::time_point now() override { return t += step; }
};

struct FakeLauncher final : Launcher {
  std::vector<std::string> launched;
  std::optional<std::string> refuse;
  Status launch(const std::string& program, const std::string& parameters) override {
    launched.push_back(program + " " + parameters);
    if (refuse) return make_error(*refuse);
    return ok_status();
  }
};

constexpr char kFeedUrl[] = "https://updates.test/public/Nimbo/latest.json";
// A made-up release key (its text as the settings hold it).
const std::string kKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDEyMzQ1Njc4OUFCQ0RFRgpSV1FCQWdNRUJRWUhDQWtLQ3d3TkRnOFFFUklURkJVV0Z4Z1pHaHNjSFI0ZklDRWlJeVFsSmljbwo=";

nimbo::HttpsUrl https(std::string_view text) { return nimbo::HttpsUrl::of(nimbo::Url::parse(text).value()).value(); }

struct Harness {
  UpdateSettings settings{https(kFeedUrl), "", "", nimbo::MinisignPublicKey::parse(kKey).value(),
                          config::InstallMode::Passive, "Nimbo",
                          nimbo::SemVer::parse("0.2.12").value()};
  PendingUpdate pending;
  FakeHttp http;
  FakeSignature signature;
  FakeClock clock;
  FakeLauncher launcher;
  std::vector<std::string> events;
  std::vector<int> exits;
  fs::path temp;
  UpdateContext context;

  Harness()
      : temp(make_temp()),
        context{settings, {"/opt/nimbo/nimbo"}, pending,
                [this](std::string_view e, std::string_view p) { events.push_back(std::string(e) + " " + std::string(p)); },
                http, signature, clock, launcher,
                InstallHooks{[this] { events.push_back("hide"); }, [this] { events.push_back("show"); }, temp, nullptr},
                [this](int code) { exits.push_back(code); }} {}
  ~Harness() { fs::remove_all(temp); }

  static fs::path make_temp() {
    char tmpl[] = "/tmp/nimbo-commands-test-XXXXXX";
    return ::mkdtemp(tmpl);
  }

  void feed(Json document, int status = 200) { http.reply(Reply{status, {}, {document.dump()}, {}}); }
  void package(std::vector<std::string> chunks, std::optional<std::uint64_t> length, int status = 200) {
    Headers h;
    if (length) h.emplace_back("Content-Length", std::to_string(*length));
    http.reply(Reply{status, h, std::move(chunks), {}});
  }
  bool has_update() {
    return pending.with_lock([](PendingState& s) { return s.found_update.has_value(); }).value();
  }
  bool has_bytes() {
    return pending.with_lock([](PendingState& s) { return s.package_bytes.has_value(); }).value();
  }
  // A found update with its downloaded bytes.
  void hold(std::string bytes = "MZ-installer", bool with_bytes = true) {
    feed(newer());
    ASSERT_TRUE(check_for_update(context));
    if (!with_bytes) return;
    package({bytes}, bytes.size());
    ASSERT_TRUE(download_pending_update(context));
    events.clear();
  }
  void poison() {
    EXPECT_THROW((void)pending.with_lock([](PendingState&) { throw std::runtime_error("boom"); }), std::runtime_error);
  }
  static Json newer(std::string version = "0.2.13") {
    return {{"version", version},
            {"pub_date", "2025-03-07T09:05:00Z"},
            {"platforms",
             {{"windows-x86_64", {{"url", "https://dl.test/plain.exe"}, {"signature", "PLAIN"}}},
              {"windows-x86_64-nsis", {{"url", "https://dl.test/nimbo.exe"}, {"signature", "SIG"}}},
              {"linux-x86_64", {{"url", "https://dl.test/linux"}, {"signature", "L"}}}}}};
  }
};

TEST(Progress, PercentIn32BitFloats) {
  const auto text = [](std::uint64_t d, std::optional<std::uint64_t> t) {
    return make_progress_event(kProgressEvent, DownloadProgress{d, t, progress_percent(d, t)}).second;
  };
  EXPECT_EQ(text(300, 1000), R"({"downloaded":300,"total":1000,"percent":30.000002})");
  EXPECT_EQ(text(600, 1000), R"({"downloaded":600,"total":1000,"percent":60.000004})");
  EXPECT_EQ(text(1000, 1000), R"({"downloaded":1000,"total":1000,"percent":100.0})");
  EXPECT_EQ(text(1, 3), R"({"downloaded":1,"total":3,"percent":33.333336})");
  EXPECT_EQ(text(3, 3), R"({"downloaded":3,"total":3,"percent":100.0})");
  EXPECT_EQ(text(5, 3), R"({"downloaded":5,"total":3,"percent":100.0})");
  EXPECT_EQ(text(7, std::nullopt), R"({"downloaded":7,"total":null,"percent":null})");
  EXPECT_EQ(text(7, 0), R"({"downloaded":7,"total":0,"percent":null})");
  EXPECT_EQ(make_progress_event("e", DownloadProgress{1, 2, std::numeric_limits<float>::infinity()}).second,
            R"({"downloaded":1,"total":2,"percent":null})");
}

TEST(Check, FoundUpdateIsStoredAndAnswered) {
  Harness h;
  h.feed(Harness::newer());
  Result<Json> got = check_for_update(h.context);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got.value().dump(),
            R"({"version":"0.2.13","currentVersion":"0.2.12","notes":null,"date":"2025-03-07 9:05:00.0 +00:00:00"})");
  ASSERT_EQ(h.http.requests.size(), 1u);
  EXPECT_EQ(h.http.requests[0].url, kFeedUrl);
  EXPECT_EQ(h.http.requests[0].headers, (Headers{{"Accept", "application/json"}}));
  EXPECT_EQ(h.http.requests[0].user_agent, "nimbo-updater/1.0");
  const FoundUpdate u = h.pending.with_lock([](PendingState& s) { return *s.found_update; }).value();
  EXPECT_EQ(u.download_url.to_string(), "https://dl.test/nimbo.exe");
  EXPECT_EQ(u.signature, "SIG");
  EXPECT_EQ(u.pubkey.base64(), kKey);
  EXPECT_EQ(u.target, "windows");
  EXPECT_EQ(u.app_name, "Nimbo");
  EXPECT_TRUE(identical(u.current_version, h.settings.version)) << "the running version as start-up parsed it";
}

TEST(Check, NoUpdateEmptiesTheStateAndFailuresKeepIt) {
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> error;  // nothing: answers null and empties the state
  };
  const Case cases[] = {
      {"204", Reply{204, {}, {"ignored"}, {}}, std::nullopt},
      {"same version", Reply{200, {}, {Harness::newer("0.2.12").dump()}, {}}, std::nullopt},
      {"pre-release", Reply{200, {}, {Harness::newer("0.2.12-beta.1").dump()}, {}}, std::nullopt},
      {"404", Reply{404, {}, {"x"}, {}}, "Could not fetch a valid release JSON from the remote"},
      {"500", Reply{500, {}, {}, {}}, "Could not fetch a valid release JSON from the remote"},
      {"html", Reply{200, {}, {"<html>"}, {}}, "error decoding response body"},
      {"network", Reply{0, {}, {}, "error sending request for url (x): refused"}, "error sending request for url (x): refused"},
      {"old without entry", Reply{200, {}, {R"({"version":"0.1.0","platforms":{}})"}, {}},
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"bad feed", Reply{200, {}, {R"({"version":"1.0.0"})"}, {}}, "the `url` field was not set on the updater response"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.hold();
    h.http.replies.push_back(c.reply);
    Result<Json> got = check_for_update(h.context);
    if (c.error) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), *c.error) << c.name;
      EXPECT_TRUE(h.has_update() && h.has_bytes()) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      EXPECT_TRUE(got.value().is_null()) << c.name;
      EXPECT_TRUE(h.pending.empty()) << c.name;
    }
  }
}

TEST(Check, FeedAddressRules) {
  // The feed is an https address by its type: a relative, plain-http or other
  // address never becomes one, so no check can be handed it.
  for (const char* address : {"latest.json", "http://updates.test/latest.json", "ftp://updates.test/latest.json"}) {
    const Result<nimbo::Url> url = nimbo::Url::parse(address);
    EXPECT_FALSE(url && nimbo::HttpsUrl::of(url.value())) << address;
  }
  Harness h;
  h.settings.feed = https("https://u.test/{{target}}/{{arch}}/{{current_version}}.json");
  h.http.replies.push_back(Reply{204, {}, {}, {}});
  ASSERT_TRUE(check_for_update(h.context));
  EXPECT_EQ(h.http.requests.at(0).url, "https://u.test/windows/x86_64/0.2.12.json");
  EXPECT_EQ(updater_configured(), Json(true));
}

TEST(Check, FeedLimits) {
  Harness h;
  h.context.feed_limits.max_body_bytes = 10;
  h.http.replies.push_back(Reply{200, {}, {"0123456789", "x"}, {}});
  EXPECT_EQ(check_for_update(h.context).error(), "the release feed is larger than the limit of 10 bytes");
  h.http.replies.push_back(Reply{200, {{"Content-Length", "11"}}, {"0123456789", "x"}, {}});
  EXPECT_EQ(check_for_update(h.context).error(), "the release feed is larger than the limit of 10 bytes");
}

// The feed of newer() with one more member nested `depth` arrays deep.
std::string feed_with_nested_member(std::size_t depth) {
  std::string text = Harness::newer().dump();
  text.pop_back();
  return text + ",\"extra\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(Check, AFeedNestedTooDeepIsRefusedAndTheStateStays) {
  Harness h;
  h.hold();
  h.http.replies.push_back(Reply{200, {}, {feed_with_nested_member(60000)}, {}});
  EXPECT_EQ(check_for_update(h.context).error(), "error decoding response body: JSON nested deeper than 128 levels");
  EXPECT_TRUE(h.has_update() && h.has_bytes());

  // The feed object is the first level: 127 more are read, 128 more are not.
  Harness edge;
  edge.http.replies.push_back(Reply{200, {}, {feed_with_nested_member(127)}, {}});
  Result<Json> at_limit = check_for_update(edge.context);
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit.value()["version"], "0.2.13");
  edge.http.replies.push_back(Reply{200, {}, {feed_with_nested_member(128)}, {}});
  EXPECT_EQ(check_for_update(edge.context).error(), "error decoding response body: JSON nested deeper than 128 levels");
}

TEST(Check, AFeedWithAMemberOfManyKeysIsReadInTimeWithItsSize) {
  // 300,000 keys in one member, inside the feed's size bound.
  std::string text = Harness::newer().dump();
  text.pop_back();
  text += ",\"extra\":{";
  for (int i = 0; i < 300000; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  text += "}}";
  Harness h;
  ASSERT_LE(text.size(), h.context.feed_limits.max_body_bytes);
  Reply reply;
  for (std::size_t at = 0; at < text.size(); at += 65536) reply.chunks.push_back(text.substr(at, 65536));
  h.http.reply(reply);
  const auto began = std::chrono::steady_clock::now();
  Result<Json> got = check_for_update(h.context);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got.value()["version"], "0.2.13");
  // Read key by key against the keys before it, this took minutes.
  EXPECT_LT(took, std::chrono::seconds(20));
}

TEST(Check, AFeedWithMoreAfterANulByteIsRefused) {
  Harness h;
  h.hold();
  h.http.reply(Reply{200, {}, {Harness::newer("0.3.0").dump() + std::string(1, '\0') + "{\"version\":\"9.0.0\"}"}, {}});
  EXPECT_EQ(check_for_update(h.context).error(), "error decoding response body");
  EXPECT_EQ(h.pending.with_lock([](PendingState& s) { return s.found_update->version.to_string(); }).value(), "0.2.13");
}

TEST(Check, AddressesAndDatesAsTheStandardsWriteThem) {
  Harness h;
  h.settings.feed = https("HTTPS://Updates.Test:443/public/{{target}}/latest.json?v={{current_version}}");
  Json feed = Harness::newer();
  feed["pub_date"] = "2025-06-30T23:59:60Z";  // a leap second
  feed["platforms"]["windows-x86_64-nsis"]["url"] = "https:\\dl.tëst\\pkg/Nimbo setup.exe";
  h.feed(feed);
  Result<Json> got = check_for_update(h.context);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got.value()["date"], "2025-06-30 23:59:60.0 +00:00:00");
  EXPECT_EQ(h.http.requests.at(0).url, "https://updates.test/public/windows/latest.json?v=0.2.12");
  h.package({"MZ"}, 2);
  ASSERT_TRUE(download_pending_update(h.context));
  EXPECT_EQ(h.http.requests.at(1).url, "https://dl.xn--tst-jma/pkg/Nimbo%20setup.exe");
}

TEST(Download, ProgressPerChunkThenVerifiedBytesKept) {
  Harness h;
  h.feed(Harness::newer());
  ASSERT_TRUE(check_for_update(h.context));
  h.package({std::string(300, 'a'), std::string(300, 'b'), std::string(400, 'c')}, 1000);
  Result<Json> got = download_pending_update(h.context);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got.value().is_null());
  EXPECT_EQ(h.events, (std::vector<std::string>{
                          R"(app-update-download-progress {"downloaded":300,"total":1000,"percent":30.000002})",
                          R"(app-update-download-progress {"downloaded":600,"total":1000,"percent":60.000004})",
                          R"(app-update-download-progress {"downloaded":1000,"total":1000,"percent":100.0})",
                          "app-update-download-finished null"}));
  EXPECT_EQ(h.http.requests.at(1).url, "https://dl.test/nimbo.exe");
  EXPECT_EQ(h.http.requests.at(1).headers, (Headers{{"Accept", "application/octet-stream"}}));
  ASSERT_EQ(h.signature.checked.size(), 1u);
  EXPECT_EQ(h.signature.checked[0], std::string(300, 'a') + std::string(300, 'b') + std::string(400, 'c') + "|SIG|" + kKey);
  EXPECT_TRUE(h.has_update() && h.has_bytes());

  // Bytes held: null at once, nothing sent.
  h.events.clear();
  EXPECT_TRUE(download_pending_update(h.context));
  EXPECT_EQ(h.http.requests.size(), 2u);
  EXPECT_TRUE(h.events.empty());
}

TEST(Download, WithoutALengthEveryEventHasNoTotalAndAnEmptyBodyHasNone) {
  Harness h;
  h.feed(Harness::newer());
  ASSERT_TRUE(check_for_update(h.context));
  h.package({"ab", "cde"}, std::nullopt);
  ASSERT_TRUE(download_pending_update(h.context));
  EXPECT_EQ(h.events, (std::vector<std::string>{
                          R"(app-update-download-progress {"downloaded":2,"total":null,"percent":null})",
                          R"(app-update-download-progress {"downloaded":5,"total":null,"percent":null})",
                          "app-update-download-finished null"}));

  Harness e;
  e.feed(Harness::newer());
  ASSERT_TRUE(check_for_update(e.context));
  e.package({}, 0);
  ASSERT_TRUE(download_pending_update(e.context));
  EXPECT_EQ(e.events, (std::vector<std::string>{"app-update-download-finished null"}));
  EXPECT_EQ(e.signature.checked, (std::vector<std::string>{"|SIG|" + kKey}));
}

TEST(Download, FailuresPutTheUpdateBackWithoutBytes) {
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> refuse_signature;
    std::string error;
    std::size_t events;
  };
  const Case cases[] = {
      {"404", Reply{404, {}, {"x"}, {}}, {}, "`Download request failed with status: 404 Not Found`", 0},
      {"599", Reply{599, {}, {}, {}}, {}, "`Download request failed with status: 599 <unknown status code>`", 0},
      {"network", Reply{0, {}, {}, "error sending request for url (u): reset"}, {}, "error sending request for url (u): reset", 0},
      {"signature", Reply{200, {}, {"ab", "cd"}, {}}, "the package signature does not verify with the release key",
       "the package signature does not verify with the release key", 2},
      {"too large", Reply{200, {{"Content-Length", "101"}}, {"x"}, {}}, {},
       "the update package is larger than the limit of 100 bytes", 0},
      {"grows too large", Reply{200, {}, {std::string(60, 'x'), std::string(60, 'y')}, {}}, {},
       "the update package is larger than the limit of 100 bytes", 1},
  };
  for (const Case& c : cases) {
    Harness h;
    h.context.package_limits.max_body_bytes = 100;
    h.signature.refuse = c.refuse_signature;
    h.feed(Harness::newer());
    ASSERT_TRUE(check_for_update(h.context));
    h.http.replies.push_back(c.reply);
    EXPECT_EQ(download_pending_update(h.context).error(), c.error) << c.name;
    EXPECT_EQ(h.events.size(), c.events) << c.name;
    EXPECT_TRUE(h.has_update()) << c.name;
    EXPECT_FALSE(h.has_bytes()) << c.name;
  }
}

TEST(Download, NothingPendingAndUnsafeAddresses) {
  Harness h;
  EXPECT_EQ(download_pending_update(h.context).error(), "no pending update");
  Json feed = Harness::newer();
  feed["platforms"]["windows-x86_64-nsis"]["url"] = "http://dl.test/nimbo.exe";
  h.feed(feed);
  ASSERT_TRUE(check_for_update(h.context));
  EXPECT_EQ(download_pending_update(h.context).error(),
            "the update package must be fetched over https, not from http://dl.test/nimbo.exe");
  EXPECT_EQ(h.http.requests.size(), 1u) << "no request for a plain-http package";
  EXPECT_TRUE(h.has_update());
}

TEST(Download, AnAddressItRefusesIsQuotedOnlyByItsStart) {
  const std::string prefix = "the update package must be fetched over https, not from ";
  const std::string cases[] = {
      "javascript:" + std::string(3'000'000, 'j'),
      "http://" + std::string(2'000'000, 'h') + ".test/x",
      "ftp://dl.test/" + std::string(3'000'000, 'f'),
  };
  for (const std::string& address : cases) {
    Harness h;
    Json feed = Harness::newer();
    feed["platforms"]["windows-x86_64-nsis"]["url"] = address;
    h.feed(feed);
    ASSERT_TRUE(check_for_update(h.context));
    const std::string error = download_pending_update(h.context).error();
    EXPECT_EQ(error, prefix + echo(address)) << address.substr(0, 20);
    EXPECT_EQ(h.http.requests.size(), 1u) << "no request for the package";
  }
}

TEST(Download, TotalTimeLimit) {
  Harness h;
  h.context.package_limits.total = std::chrono::seconds(10);
  h.feed(Harness::newer());
  ASSERT_TRUE(check_for_update(h.context));
  h.clock.step = std::chrono::seconds(4);  // every look at the clock is 4 s later
  h.http.chunks_read = 0;
  h.package({"a", "b", "c", "d"}, 4);
  EXPECT_EQ(download_pending_update(h.context).error(), "the update package download took longer than 10 seconds");
  EXPECT_EQ(h.http.chunks_read, 3u);
}

// The bytes the allocator has handed out, mapped blocks included.
std::size_t allocated_bytes() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

TEST(Download, TheBufferGrowsWithTheBytesReceivedNotWithTheAnnouncedLength) {
  // 400 MB announced, 1 MiB sent.
  Harness h;
  h.feed(Harness::newer());
  ASSERT_TRUE(check_for_update(h.context));
  h.package(std::vector<std::string>(64, std::string(16 * 1024, 'x')), 400'000'000);
  const std::size_t before = allocated_bytes();
  std::size_t most = 0;
  h.http.after_chunk = [&](const HttpRequest&) {
    if (const std::size_t now = allocated_bytes(); now > before) most = std::max(most, now - before);
  };
  ASSERT_TRUE(download_pending_update(h.context));
  EXPECT_LT(most, std::size_t{16} << 20) << "the allocations while the chunks came";
  const std::size_t capacity =
      h.pending.with_lock([](PendingState& s) { return s.package_bytes->capacity(); }).value();
  EXPECT_GE(capacity, std::size_t{1} << 20);
  EXPECT_LE(capacity, std::size_t{2} << 20) << "at most twice the bytes received";

  // Growing stops at the limit while the bytes fit in it.
  Harness g;
  g.context.package_limits.max_body_bytes = 3u << 20;
  g.feed(Harness::newer());
  ASSERT_TRUE(check_for_update(g.context));
  g.package(std::vector<std::string>(48, std::string(64 * 1024, 'x')), std::nullopt);
  ASSERT_TRUE(download_pending_update(g.context));
  EXPECT_EQ(g.pending.with_lock([](PendingState& s) { return s.package_bytes->capacity(); }).value(), 3u << 20);
}

TEST(Download, ADownloadAskedForWhileOneRunsAnswersWhatThatOneAnswers) {
  const std::optional<std::string> refusals[] = {std::nullopt, "the package signature does not verify"};
  for (const std::optional<std::string>& refusal : refusals) {
    Harness h;
    h.signature.refuse = refusal;
    h.feed(Harness::newer());
    ASSERT_TRUE(check_for_update(h.context));
    h.package({"MZ-in", "staller"}, 12);
    // The package's transfer waits after its first chunk until the door opens.
    std::promise<void> door;
    const std::shared_future<void> opened = door.get_future().share();
    std::atomic<bool> held = false;
    h.http.after_chunk = [&](const HttpRequest& r) {
      if (r.url == "https://dl.test/nimbo.exe" && !held.exchange(true)) opened.wait();
    };
    std::future<Result<Json>> first = std::async(std::launch::async, [&] { return download_pending_update(h.context); });
    while (!held) std::this_thread::yield();

    // A check meanwhile finds the update again; a second download is asked for.
    h.feed(Harness::newer());
    ASSERT_TRUE(check_for_update(h.context));
    std::future<Result<Json>> second = std::async(std::launch::async, [&] { return download_pending_update(h.context); });
    const auto waiting = [&] {
      return h.pending.with_lock([](PendingState& s) { return s.download ? s.download->waiting() : 0; }).value();
    };
    while (waiting() == 0 && h.http.requests_for("https://dl.test/nimbo.exe") == 1) std::this_thread::yield();
    EXPECT_EQ(h.http.requests_for("https://dl.test/nimbo.exe"), 1u) << "no second transfer beside the first";
    door.set_value();

    const Result<Json> a = first.get();
    const Result<Json> b = second.get();
    EXPECT_EQ(h.http.requests_for("https://dl.test/nimbo.exe"), 1u);
    if (refusal) {
      EXPECT_EQ(a.error(), *refusal);
      EXPECT_EQ(b.error(), *refusal);
      EXPECT_TRUE(h.has_update() && !h.has_bytes());
    } else {
      ASSERT_TRUE(a && b) << (a ? b.error() : a.error());
      EXPECT_TRUE(a.value().is_null() && b.value().is_null());
      EXPECT_TRUE(h.has_update() && h.has_bytes());
      EXPECT_EQ(h.events.back(), "app-update-download-finished null");
    }
    EXPECT_EQ(h.signature.checked.size(), 1u);
    EXPECT_EQ(h.pending.with_lock([](PendingState& s) { return s.download == nullptr; }).value(), true);
  }
}

TEST(Download, WhileOneRunsWithNothingStoredTheAnswerIsNoPendingUpdate) {
  Harness h;
  h.feed(Harness::newer());
  ASSERT_TRUE(check_for_update(h.context));
  h.package({"MZ", "x"}, 3);
  std::optional<Result<Json>> during;
  h.http.after_chunk = [&](const HttpRequest&) {
    if (!during) during = download_pending_update(h.context);
  };
  ASSERT_TRUE(download_pending_update(h.context));
  ASSERT_TRUE(during);
  EXPECT_EQ(during->error(), "no pending update");
  EXPECT_EQ(h.http.requests_for("https://dl.test/nimbo.exe"), 1u);
}

TEST(Install, NothingPendingOrNotDownloaded) {
  Harness h;
  EXPECT_EQ(install_pending_update(h.context).error(), "no pending update");
  h.hold("", false);
  EXPECT_EQ(install_pending_update(h.context).error(), "update not downloaded");
  EXPECT_TRUE(h.pending.empty());
  EXPECT_EQ(download_pending_update(h.context).error(), "no pending update");
}

TEST(Install, LaunchThenExitZero) {
  Harness h;
  h.hold("MZ-installer");
  ASSERT_TRUE(install_pending_update(h.context));
  EXPECT_EQ(h.events, (std::vector<std::string>{"hide"}));
  ASSERT_EQ(h.launcher.launched.size(), 1u);
  EXPECT_NE(h.launcher.launched[0].find("/Nimbo-0.2.13-installer.exe /P /R /UPDATE /ARGS"), std::string::npos)
      << h.launcher.launched[0];
  EXPECT_EQ(h.exits, (std::vector<int>{0}));
}

TEST(Install, AFailureBeforeOrAtTheLaunchKeepsTheUpdatePending) {
  Harness h;
  h.hold("not an installer");
  EXPECT_EQ(install_pending_update(h.context).error(), "invalid updater binary format");
  EXPECT_TRUE(h.has_update() && h.has_bytes());

  Harness g;
  g.hold("MZ-installer");
  g.launcher.refuse = "the installer runner `/nope` cannot be started: No such file or directory (os error 2)";
  EXPECT_EQ(install_pending_update(g.context).error(), *g.launcher.refuse);
  EXPECT_EQ(g.events, (std::vector<std::string>{"hide", "show"}));
  EXPECT_TRUE(g.exits.empty());
  EXPECT_TRUE(g.has_update() && g.has_bytes());
  // A retry finds it again.
  g.launcher.refuse.reset();
  ASSERT_TRUE(install_pending_update(g.context));
  EXPECT_EQ(g.exits, (std::vector<int>{0}));
}

TEST(PoisonedLock, EveryCommandAnswersItAndTheStateStays) {
  Harness h;
  h.hold();
  h.poison();
  h.feed(Harness::newer("0.3.0"));
  EXPECT_EQ(check_for_update(h.context).error(), kPoisonedText);
  EXPECT_EQ(download_pending_update(h.context).error(), kPoisonedText);
  EXPECT_EQ(install_pending_update(h.context).error(), kPoisonedText);
  EXPECT_EQ(clear_pending_update(h.pending).error(), kPoisonedText);
  EXPECT_TRUE(h.launcher.launched.empty());
}

}  // namespace
}  // namespace nimbo::updates
