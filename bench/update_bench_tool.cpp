// The update commands' download and signature check, driven from the
// benchmark script (bench/update_bench.mjs):
//   download URL CA_FILE    the package through download_pending_update (real
//                           HTTP client, progress events built per chunk),
//                           signature check left out: it is measured apart
//   verify FILE SIG PUBKEY  the minisign check of FILE against the signature
//                           file SIG and the public-key file PUBKEY
//   start                   nothing: the program's start-up alone
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "updates/commands.h"
#include "updates/curl_http.h"

using namespace nimbo;
using namespace nimbo::updates;

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string data(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

std::string base64(const std::string& text) {
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

struct NoCheck final : SignatureCheck {
  Status verify(std::span<const std::uint8_t>, std::string_view, const nimbo::MinisignPublicKey&) override {
    return ok_status();
  }
};
struct NoLaunch final : Launcher {
  Status launch(const std::string&, const std::string&) override { return make_error("not here"); }
};

int download(const char* url, const char* ca_file) {
  const UpdateSettings settings{nimbo::HttpsUrl::of(nimbo::Url::parse("https://127.0.0.1/unused").value()).value(),
                                ca_file,
                                "",
                                nimbo::MinisignPublicKey(),
                                config::InstallMode::Passive,
                                "Nimbo",
                                nimbo::SemVer::parse("0.2.12").value()};
  PendingUpdate pending;
  std::unique_ptr<HttpClient> http = make_curl_client(ca_file);
  NoCheck check;
  SteadyClock clock;
  NoLaunch launcher;
  std::size_t events = 0;
  UpdateContext context{settings, {}, pending,
                        [&](std::string_view, std::string_view) { ++events; }, *http, check, clock, launcher,
                        InstallHooks{}, [](int) {}};
  Result<nimbo::Url> address = nimbo::Url::parse(url);
  if (!address) {
    std::fprintf(stderr, "not an address: %s\n", address.error().c_str());
    return 1;
  }
  FoundUpdate u;
  u.version = nimbo::SemVer::parse("0.2.13").value();
  u.download_url = std::move(address).value();
  (void)pending.with_lock([&](PendingState& s) { s.found_update = std::move(u); });
  Result<Json> got = download_pending_update(context);
  if (!got) {
    std::fprintf(stderr, "download failed: %s\n", got.error().c_str());
    return 1;
  }
  std::printf("%zu\n", events);
  return 0;
}

int verify(const char* file, const char* sig, const char* pub) {
  // The key as the program has it: read once, at start.
  Result<nimbo::MinisignPublicKey> key = nimbo::MinisignPublicKey::parse(base64(read_file(pub)));
  if (!key) {
    std::fprintf(stderr, "the public key is refused: %s\n", key.error().c_str());
    return 1;
  }
  // The package as the download holds it: bytes in memory (mapped, not copied).
  platform::UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return 2;
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0) : nullptr;
  fd.close();
  if (mapped == MAP_FAILED) return 2;
  const auto began = std::chrono::steady_clock::now();
  Status s = verify_minisign(std::span(static_cast<const std::uint8_t*>(mapped), size), base64(read_file(sig)),
                             key.value());
  std::fprintf(stdout, "%.1f ms\n",
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
  std::fflush(stdout);
  if (mapped != nullptr) ::munmap(mapped, size);
  if (!s) {
    std::fprintf(stderr, "verify failed: %s\n", s.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 2;
  if (argc == 2 && std::strcmp(argv[1], "start") == 0) return 0;  // the start-up alone
  if (argc == 4 && std::strcmp(argv[1], "download") == 0) return download(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "verify") == 0) return verify(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: %s download URL CA_FILE | verify FILE SIG PUBKEY\n", argv[0]);
  return 2;
}
