// Reading JSON: an object of 80,000 members (about 1.1 MB, as a page's call
// or a release feed may carry) read by parse_json, which keeps the members'
// order, against the JSON library's own unordered reader on the same text;
// and an object of 80,000 keys chosen to share one standard-library hash
// value, as a sender who knows that hash would write them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr std::size_t kMembers = 80000;

// {"m40000":0,"m40001":1,...}: keys in no sorted order.
const std::string& wide_object() {
  static const std::string text = [] {
    std::string t = "{";
    for (std::size_t i = 0; i < kMembers; ++i) {
      if (i) t += ',';
      t += "\"m" + std::to_string((i * 7919 + kMembers / 2) % kMembers) + "\":" + std::to_string(i);
    }
    return t + "}";
  }();
  return text;
}

// Keys of 16 bytes that share one value of std::hash<std::string_view> as
// this standard library computes it (64-bit Murmur-style, fixed seed: two
// 8-byte blocks, each mixed by an invertible step and folded in with xor and
// a multiplication). The first block is free; the second is solved for so
// that the state after it is one chosen value, and kept when all its bytes
// are ASCII (one in 256). Every key is checked against std::hash itself;
// an empty list means this library hashes otherwise.
std::vector<std::string> keys_of_one_hash(std::size_t count) {
  constexpr std::uint64_t kMul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
  constexpr std::uint64_t kSeed = 0xc70f6907;
  constexpr std::uint64_t kLength = 16;
  const auto inverse = [](std::uint64_t a) {  // of an odd number, modulo 2^64
    std::uint64_t x = a;
    for (int i = 0; i < 6; ++i) x *= 2 - a * x;
    return x;
  };
  const std::uint64_t mul_inverse = inverse(kMul);
  const auto shift_mix = [](std::uint64_t v) { return v ^ (v >> 47); };  // its own inverse
  const auto mix = [&](std::uint64_t block) { return shift_mix(block * kMul) * kMul; };
  const auto unmix = [&](std::uint64_t mixed) { return shift_mix(mixed * mul_inverse) * mul_inverse; };
  constexpr std::uint64_t kMiddle = 0x243f6a8885a308d3;  // every key's state after the second xor

  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<std::string> keys;
  std::size_t expected_hash = 0;
  for (std::uint64_t n = 0; keys.size() < count; ++n) {
    char first[8] = {'h'};
    for (std::uint64_t rest = n, i = 1; i < 8; ++i, rest /= 62) first[i] = kDigits[rest % 62];
    std::uint64_t a;
    std::memcpy(&a, first, 8);
    const std::uint64_t state = ((kSeed ^ (kLength * kMul)) ^ mix(a)) * kMul;
    const std::uint64_t b = unmix(state ^ kMiddle);
    if (b & 0x8080808080808080u) continue;
    std::string key(first, 8);
    key.append(reinterpret_cast<const char*>(&b), 8);
    const std::size_t hash = std::hash<std::string_view>{}(key);
    if (keys.empty()) expected_hash = hash;
    if (hash != expected_hash) return {};
    keys.push_back(std::move(key));
  }
  return keys;
}

// A JSON string of ASCII `text`.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

// {"<key>":0,...} with kMembers keys of one standard-library hash; empty
// when this standard library hashes otherwise. Built before any benchmark runs.
const std::string& colliding_object() {
  static const std::string text = [] {
    const std::vector<std::string> keys = keys_of_one_hash(kMembers);
    if (keys.empty()) return std::string();
    std::string t = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i) t += ',';
      append_json_string(t, keys[i]);
      t += ':' + std::to_string(i);
    }
    return t + "}";
  }();
  return text;
}

// The object `text` (of kMembers members) read again and again, by
// parse_json or by the JSON library's own unordered reader.
void read_in_order(benchmark::State& state, const std::string& text) {
  if (text.empty()) return state.SkipWithError("no keys of one hash for this standard library");
  for (auto _ : state) {
    nimbo::Result<nimbo::Json> read = nimbo::parse_json(text);
    if (!read.ok() || read.value().size() != kMembers) return state.SkipWithError("the object was not read");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void read_unordered(benchmark::State& state, const std::string& text) {
  if (text.empty()) return state.SkipWithError("no keys of one hash for this standard library");
  for (auto _ : state) {
    nlohmann::json read = nlohmann::json::parse(text);
    if (read.size() != kMembers) return state.SkipWithError("the object was not read");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadWideObject(benchmark::State& state) { read_in_order(state, wide_object()); }
void BM_ReferenceUnorderedRead(benchmark::State& state) { read_unordered(state, wide_object()); }
void BM_ReadCollidingKeys(benchmark::State& state) { read_in_order(state, colliding_object()); }
void BM_ReferenceUnorderedReadColliding(benchmark::State& state) { read_unordered(state, colliding_object()); }
#define NIMBO_JSON_BENCHMARK(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true)
NIMBO_JSON_BENCHMARK(BM_ReadWideObject);
NIMBO_JSON_BENCHMARK(BM_ReferenceUnorderedRead);
NIMBO_JSON_BENCHMARK(BM_ReadCollidingKeys);
NIMBO_JSON_BENCHMARK(BM_ReferenceUnorderedReadColliding);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The texts are made before anything is timed.
  (void)wide_object();
  if (colliding_object().empty()) std::fprintf(stderr, "json_bench: no keys of one hash for this standard library\n");
  nimbo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("80,000-member object vs the unordered reader", "BM_ReadWideObject",
                       "BM_ReferenceUnorderedRead", "goal <= 2");
  reporter.print_ratio("80,000 keys of one std::hash vs the unordered reader", "BM_ReadCollidingKeys",
                       "BM_ReferenceUnorderedReadColliding", "goal <= 2");
  benchmark::Shutdown();
  return 0;
}
