#pragma once
// Browser mode: the page served on a loopback address to the user's own browser, for machines
// without a display.

#include <cstdint>
#include <memory>
#include <string>

#include "shell/shell.h"
#include "util/result.h"

namespace kestrin::shell {

struct BrowserOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::string listen_address = "127.0.0.1";
  bool open_browser = false;
};

// Binds the server socket. Fails when the address cannot be bound.
Result<std::unique_ptr<Shell>> make_browser_shell(const BrowserOptions& options);

}  // namespace kestrin::shell
