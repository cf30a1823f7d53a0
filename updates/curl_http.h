// The HTTP client over libcurl: TLS with certificate and host-name checks
// always on, trusting the system CA bundle plus one extra CA file when set;
// https: only, also for redirects (at most 10).
#pragma once

#include <memory>
#include <string>

#include "updates/http.h"

namespace nimbo::updates {

// `extra_ca_file`: a PEM file trusted beside the system bundle; empty: none.
std::unique_ptr<HttpClient> make_curl_client(std::string extra_ca_file);

}  // namespace nimbo::updates
