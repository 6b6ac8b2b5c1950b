#include "shell/command_thread.h"

#include <exception>
#include <iostream>

#include "util/log.h"

namespace kestrin::shell {

CommandThread::CommandThread(CommandHandler handler)
    : handler_(std::move(handler)), thread_([this] { loop(); }) {}

CommandThread::~CommandThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Destroying the queued callbacks releases what they hold; in browser mode that breaks the
    // promise a request waits on, so it stops waiting.
    queue_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

void CommandThread::submit(std::string command, nlohmann::json args, Done done) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back({std::move(command), std::move(args), std::move(done)});
  }
  wake_.notify_one();
}

void CommandThread::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    commands::CommandReply reply;
    try {
      reply = handler_(job.command, job.args);
    } catch (const std::exception& e) {
      // A body that throws is a bug in that body; the page still gets an answer and the
      // application keeps running.
      util::log_line("command " + job.command + " failed unexpectedly: " + e.what());
      reply = {commands::CommandReply::Kind::failed,
               {},
               std::string("internal error in ") + job.command + ": " + e.what()};
    }
    // A body that answers later (a question to a filesystem) is answered from its own thread,
    // so the next command runs now.
    if (auto later = std::move(reply.later)) {
      later->then(std::move(job.done));
      continue;
    }
    job.done(std::move(reply));
  }
}

}  // namespace kestrin::shell
