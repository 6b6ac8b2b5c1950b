/*
 * Decides whether a request is admitted by comparing its Host, Origin and presented secret with
 * values fixed at construction. The policy expands its listen address into a list of accepted
 * hosts, and the Origin check reduces to the Host check once the scheme is cut off. Token and
 * one-time code share one comparison; only the code changes state, through an atomic flag.
 */
#include "shell/http/request_access.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace kestrin::shell {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Compared in time independent of where they differ; the length is no secret.
bool same_secret(std::string_view presented, std::string_view secret) {
  // Equal lengths also keep presented[i] in range below.
  if (presented.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    difference |= static_cast<unsigned char>(presented[i] ^ secret[i]);
  return difference == 0;
}

}  // namespace

bool is_loopback_address(std::string_view address) {
  return address.starts_with("127.") || address == "::1" || lower(address) == "localhost";
}

Result<std::string> new_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // May deliver fewer bytes than asked or be interrupted by a signal, so the loop continues from
    // `filled`.
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"cannot make a token: " + platform::error_text(errno)};
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: 0xa7 becomes "a7".
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  return token;
}

std::string url_host(std::string_view address) {
  if (address.find(':') != std::string_view::npos) return "[" + std::string(address) + "]";
  return std::string(address);
}

AccessPolicy::AccessPolicy(std::string token, std::string_view listen_address, std::uint16_t port)
    : token_(std::move(token)) {
  // Listening on ::1 with port 8080 accepts "[::1]:8080" and "localhost:8080".
  std::vector<std::string> names{lower(url_host(listen_address))};
  if (is_loopback_address(listen_address) && names.front() != "localhost")
    names.emplace_back("localhost");
  for (const auto& name : names) {
    hosts_.push_back(name + ":" + std::to_string(port));
    if (port == 80) hosts_.push_back(name);
  }
}

bool AccessPolicy::host_allowed(std::string_view host_header) const {
  return std::find(hosts_.begin(), hosts_.end(), lower(host_header)) != hosts_.end();
}

bool AccessPolicy::origin_allowed(std::string_view origin) const {
  constexpr std::string_view kScheme = "http://";
  auto o = lower(origin);
  return o.starts_with(kScheme) && host_allowed(std::string_view(o).substr(kScheme.size()));
}

bool AccessPolicy::token_matches(std::string_view presented) const {
  return same_secret(presented, token_);
}

bool OneTimeCode::redeem(std::string_view presented, std::chrono::steady_clock::time_point now) {
  if (now >= expires_ || !same_secret(presented, code_)) return false;
  // exchange returns the earlier value, so of several simultaneous correct calls exactly one sees
  // false and wins.
  return !used_.exchange(true);
}

}  // namespace kestrin::shell
