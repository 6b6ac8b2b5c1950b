#pragma once
// The one thread on which a shell runs command bodies, in the order they arrive. A long body
// (a clean) holds up later commands but never the thread that paints the window or accepts
// connections.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace kestrin::shell {

class CommandThread {
 public:
  // Called with the command's reply: on the command thread, or for a body that answers later
  // (commands::LaterReply), on the thread that answers. Replies may so arrive out of order.
  using Done = std::function<void(commands::CommandReply)>;

  explicit CommandThread(CommandHandler handler);

  // Lets the running command finish, drops the queued ones (their `done` is never called) and
  // joins the thread.
  ~CommandThread();

  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  // Queues a command; thread-safe. An exception escaping the handler becomes a failed reply.
  void submit(std::string command, nlohmann::json args, Done done);

 private:
  struct Job {
    std::string command;
    nlohmann::json args;
    Done done;
  };

  void loop();

  CommandHandler handler_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace kestrin::shell
