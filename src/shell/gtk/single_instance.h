#pragma once
// One window per session: the first window program owns the application id on the session bus,
// and a later one hands what it was asked to open to it and ends.

#include <functional>
#include <memory>
#include <string>

#include "shell/shell.h"
#include "util/result.h"

namespace kestrin::shell {

// The application id claimed on the session bus (GApplication, which other launches find it by).
class WindowClaim {
 public:
  // Registers the id. Without a session bus, or when the bus refuses, the claim holds nothing:
  // this window is then on its own (elsewhere() is false and no hand-over reaches it).
  static std::unique_ptr<WindowClaim> claim();
  ~WindowClaim();
  WindowClaim(const WindowClaim&) = delete;
  WindowClaim& operator=(const WindowClaim&) = delete;

  // Another window program holds the id.
  bool elsewhere() const;

  // Hands `path` (a folder or a scan file; empty: only come forward) and `view` to that window
  // and waits until the bus has taken the message. An error when it could not be sent.
  Status hand_over(const std::string& path, StartView view);

  // Called on the main thread for each hand-over that reaches this window, with the absolute
  // path (empty for none) and the view asked for.
  using Opened = std::function<void(const std::string& path, StartView view)>;
  void on_open(Opened opened);

 private:
  struct Parts;
  explicit WindowClaim(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace kestrin::shell
