#pragma once
// Who may use browser mode's server: requests addressed to the server's own address (the Host
// check defeats DNS rebinding), not sent by another site (the Origin check), and, for /api/,
// carrying the token that was printed at start.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace kestrin::shell {

// 32 random bytes from the kernel (getrandom), as 64 lower-case hex digits.
Result<std::string> new_token();

// The address as it stands in a URL: IPv6 addresses in brackets.
std::string url_host(std::string_view address);

// 127.0.0.0/8, ::1 and "localhost": traffic that never leaves this computer.
bool is_loopback_address(std::string_view address);

class AccessPolicy {
 public:
  // `listen_address` is the address the server is bound to; when it is a loopback address,
  // "localhost" is accepted as well.
  AccessPolicy(std::string token, std::string_view listen_address, std::uint16_t port);

  // The Host header names this server: one of the accepted host names with the server's port
  // (the port may be left out only when it is 80). Host names compare without regard to case.
  bool host_allowed(std::string_view host_header) const;

  // An Origin header is this server's own origin ("http://" + an accepted Host).
  bool origin_allowed(std::string_view origin) const;

  // The presented token is the server's, compared in time independent of where they differ.
  bool token_matches(std::string_view presented) const;

  const std::string& token() const { return token_; }

 private:
  std::string token_;
  std::vector<std::string> hosts_;  // lower-case "name:port" (and "name" when the port is 80)
};

// The secret of a one-time address (/open/<code>), which is what a browser started for the user
// is given instead of the token: a program's command line is readable by every user of the
// computer (/proc/PID/cmdline). The first request that presents the code within kLifetime gets
// the session; after that, or later, the code opens nothing. A wrong code uses nothing up.
class OneTimeCode {
 public:
  static constexpr std::chrono::seconds kLifetime{60};

  OneTimeCode(std::string code, std::chrono::steady_clock::time_point made)
      : code_(std::move(code)), expires_(made + kLifetime) {}

  // True once: for the code, before it expires. Thread-safe.
  bool redeem(std::string_view presented, std::chrono::steady_clock::time_point now);

  const std::string& code() const { return code_; }

 private:
  std::string code_;
  std::chrono::steady_clock::time_point expires_;
  std::atomic<bool> used_{false};
};

}  // namespace kestrin::shell
