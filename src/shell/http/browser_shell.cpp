// Browser mode: an HTTP server (cpp-httplib) on the loopback address that serves the embedded
// page and carries commands and events for it.
//
//   POST /api/invoke/<command>   JSON arguments in, {"ok": value} / {"err": message} out
//   GET  /api/events?token=...   server-sent events, one "event:"/"data:" record per event
//   GET  /open/<code>            once, for the browser --open started: to the page with the token
//   GET  anything else           the embedded files ("/" is index.html)
//
// Every request must name this server in its Host header and must not come from another site;
// every /api/ request must carry the token printed at start. Command bodies run on the shell's
// one command thread, in arrival order, as in the window. Connections, their threads and their
// limits are PacedServer's (connections.h).

#include "shell/http/browser_shell.h"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/command_thread.h"
#include "shell/held_events.h"
#include "shell/http/connections.h"
#include "shell/http/request_access.h"
#include "shell/links.h"
#include "util/log.h"

namespace kestrin::shell {

namespace {

constexpr std::size_t kMaxBodyBytes = 1 << 20;
// Each open stream holds a thread of its own lane (PacedServer), apart from the commands'.
constexpr std::size_t kMaxEventStreams = 16;
// Records waiting for one slow event stream; past this the stream is closed (the page's
// EventSource reconnects) rather than letting the queue grow.
constexpr std::size_t kMaxQueuedRecords = 512;
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
// How often a quiet stream looks whether its page has gone (a reload, a closed tab), so that it
// gives up its place and the records sent meanwhile are held for the next stream.
constexpr auto kHangUpCheck = std::chrono::seconds(1);
// A new stream starts with the records held while none was open, so its queue may hold that
// much more.
constexpr std::size_t kMaxStreamBacklog = kMaxQueuedRecords + HeldEvents::kMaxHeld;

// Fans events out to the open event streams. Each stream has its own bounded queue. While none is
// open, records are held and the next stream to open starts with them, so an outcome sent while
// the page (re)connects is not lost. What a stream could not deliver because its page went away
// (a reload) is held the same way, or handed to the streams opened since it was sent, so a page
// that replaces another does not miss what was sent to the one it replaced.
class EventHub final : public commands::EventSink {
 public:
  struct Record {
    std::uint64_t number = 0;  // in the order sent, from 1; 0 for a record that was held
    std::string text;
  };
  struct Stream {
    std::deque<Record> records;
    std::uint64_t first = 0;  // the number of the first record sent to it directly
    // The numbers of records sent before it opened that it was handed by streams which ended
    // without writing them: several such streams may hold the same record.
    std::set<std::uint64_t> handed;
    std::uint64_t order = 0;  // of opening
    bool ended = false;       // fell too far behind, or made room for a newer stream
  };

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::string text = "event: " + std::string(event) + "\ndata: " + json_text(payload) + "\n\n";
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      const std::uint64_t number = sent_++;
      if (streams_.empty()) {
        held_.hold(std::move(text));
        return;
      }
      for (auto& stream : streams_) {
        if (stream->records.size() >= kMaxStreamBacklog) stream->ended = true;
        if (!stream->ended) stream->records.push_back({number, text});
      }
    }
    wake_.notify_all();
  }

  // None once the hub is closed. When it has as many streams as it takes, the oldest ends to make
  // room: a page whose stream was refused would never get another (EventSource does not retry
  // a refusal), while the oldest is most likely one whose page has gone, and if not, its page
  // reconnects.
  std::shared_ptr<Stream> open() {
    std::shared_ptr<Stream> stream;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return nullptr;
      if (streams_.size() == kMaxEventStreams) {
        streams_.front()->ended = true;
        streams_.erase(streams_.begin());
      }
      stream = std::make_shared<Stream>();
      stream->first = sent_;
      stream->order = opened_++;
      for (auto& text : held_.drain()) stream->records.push_back({0, std::move(text)});
      streams_.push_back(stream);
    }
    wake_.notify_all();
    return stream;
  }

  // A batch that `next` gave and the stream could not write goes back, for `release`.
  void unsent(Stream& stream, std::deque<Record> batch) {
    std::lock_guard lock(mutex_);
    stream.records.insert(stream.records.begin(), std::make_move_iterator(batch.begin()),
                          std::make_move_iterator(batch.end()));
  }

  void release(const std::shared_ptr<Stream>& stream) {
    {
      std::lock_guard lock(mutex_);
      std::erase(streams_, stream);
      if (closed_ || stream->records.empty()) return;
      if (streams_.empty()) {
        for (auto& record : stream->records) held_.hold(std::move(record.text));
        return;
      }
      for (auto& other : streams_) {
        std::deque<Record> missed;
        for (const auto& record : stream->records)
          // Held records were drained into one stream alone: no other stream hands them too.
          if (other->order > stream->order && record.number < other->first &&
              (record.number == 0 || other->handed.insert(record.number).second))
            missed.push_back(record);
        if (other->records.size() + missed.size() > kMaxStreamBacklog) other->ended = true;
        if (!other->ended)
          other->records.insert(other->records.begin(), missed.begin(), missed.end());
      }
    }
    wake_.notify_all();
  }

  // Waits up to `timeout` for records. An empty batch means "nothing yet"; none means the stream
  // is to end (the hub closed, or the stream ended).
  std::optional<std::deque<Record>> next(Stream& stream, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, timeout,
                   [&] { return closed_ || stream.ended || !stream.records.empty(); });
    if (closed_ || stream.ended) return std::nullopt;
    std::deque<Record> batch;
    batch.swap(stream.records);
    return batch;
  }

  // Ends every stream and refuses new ones; later events go nowhere.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      streams_.clear();
      held_.clear();
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Stream>> streams_;  // oldest first
  HeldEvents held_;  // while no stream is open (the page is loading, or reconnecting)
  std::uint64_t sent_ = 1;
  std::uint64_t opened_ = 0;
  bool closed_ = false;
};

// Turns SIGINT and SIGTERM into a call of `stop` on an ordinary thread. The handler only writes
// to a pipe; nothing else is safe inside a signal handler.
class StopOnSignal {
 public:
  explicit StopOnSignal(std::function<void()> stop) {
    if (pipe2(fds_, O_CLOEXEC) != 0) return;
    write_fd_ = fds_[1];
    struct sigaction action {};
    action.sa_handler = [](int) {
      char byte = 1;
      [[maybe_unused]] auto n = ::write(write_fd_, &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM}) sigaction(signal_number, &action, nullptr);
    watcher_ = std::thread([this, stop = std::move(stop)] {
      pollfd p{fds_[0], POLLIN, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      char byte = 0;
      [[maybe_unused]] auto n = ::read(fds_[0], &byte, 1);
      if (byte == 1) stop();
    });
  }

  ~StopOnSignal() {
    if (!watcher_.joinable()) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int signal_number : {SIGINT, SIGTERM}) sigaction(signal_number, &action, nullptr);
    char byte = 2;  // "done", not a signal
    [[maybe_unused]] auto n = ::write(fds_[1], &byte, 1);
    watcher_.join();
    close(fds_[0]);
    close(fds_[1]);
    write_fd_ = -1;
  }

  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  static inline int write_fd_ = -1;
  int fds_[2] = {-1, -1};
  std::thread watcher_;
};

void send_json(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
  res.status = status;
  res.set_content(json_text(body), "application/json");
}

std::string bearer_token(const httplib::Request& req) {
  std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "bearer ";
  if (header.size() < kBearer.size()) return {};
  for (std::size_t i = 0; i < kBearer.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(header[i])) != kBearer[i]) return {};
  return header.substr(kBearer.size());
}

class BrowserShell final : public Shell {
 public:
  static Result<std::unique_ptr<Shell>> create(const BrowserOptions& options);

  std::shared_ptr<commands::EventSink> events() override { return hub_; }
  int run(CommandHandler handler) override;

 private:
  BrowserShell(const BrowserOptions& options, std::string token, std::uint16_t port)
      : options_(options), port_(port), access_(std::move(token), options.listen_address, port) {}

  void install_routes();
  httplib::Server::HandlerResponse check_access(const httplib::Request& req,
                                                httplib::Response& res) const;
  void invoke(const httplib::Request& req, httplib::Response& res);
  void event_stream(httplib::Response& res);
  void open_session(const std::string& code, httplib::Response& res);

  BrowserOptions options_;
  std::uint16_t port_;
  AccessPolicy access_;
  std::shared_ptr<EventHub> hub_ = std::make_shared<EventHub>();
  std::unique_ptr<PacedServer> server_;
  std::optional<OneTimeCode> once_;  // made before serving starts, when a browser is opened
  std::unique_ptr<CommandThread> commands_;
};

Result<std::unique_ptr<Shell>> BrowserShell::create(const BrowserOptions& options) {
  const auto& address = options.listen_address;
  if (address == "0.0.0.0" || address == "::" || address.empty())
    return Error{"--listen needs the address the browser will use, not " +
                 (address.empty() ? std::string("an empty one") : address)};
  auto token = new_token();
  if (!token) return Error{token.error()};

  auto server = std::make_unique<PacedServer>(kMaxBodyBytes, kMaxEventStreams);
  const int port = server->bind_with_queue(address, options.port);
  if (port <= 0)
    return Error{"cannot listen on " + url_host(address) + ":" + std::to_string(options.port)};

  std::unique_ptr<BrowserShell> shell(
      new BrowserShell(options, std::move(token).value(), static_cast<std::uint16_t>(port)));
  shell->server_ = std::move(server);
  shell->install_routes();
  return std::unique_ptr<Shell>(std::move(shell));
}

void BrowserShell::install_routes() {
  auto& server = *server_;
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return check_access(req, res);
  });
  server.Post(R"(/api/invoke/([^/]+))",
              [this](const httplib::Request& req, httplib::Response& res) { invoke(req, res); });
  server.Get("/api/events",
             [this](const httplib::Request&, httplib::Response& res) { event_stream(res); });
  server.Get(R"(/open/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    open_session(req.matches[1].str(), res);
  });
  server.Get(R"(/api/.*)", [](const httplib::Request&, httplib::Response& res) {
    send_json(res, 404, {{"err", "no such endpoint"}});
  });
  server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    auto asset = load_asset(req.path);
    if (!asset) {
      res.status = 404;
      res.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    res.set_content(asset->body, asset->mime_type);
  });
}

httplib::Server::HandlerResponse BrowserShell::check_access(const httplib::Request& req,
                                                            httplib::Response& res) const {
  using Handled = httplib::Server::HandlerResponse;
  if (!access_.host_allowed(req.get_header_value("Host"))) {
    send_json(res, 403, {{"err", "this server answers only requests addressed to it"}});
    return Handled::Handled;
  }
  if (req.has_header("Origin") && !access_.origin_allowed(req.get_header_value("Origin"))) {
    send_json(res, 403, {{"err", "requests from other sites are refused"}});
    return Handled::Handled;
  }
  if (req.path.starts_with("/api/")) {
    // EventSource cannot send headers, so the event stream takes the token from the query too.
    std::string token = bearer_token(req);
    if (token.empty() && req.path == "/api/events") token = req.get_param_value("token");
    if (!access_.token_matches(token)) {
      send_json(res, 401,
                {{"err", "this request needs the token from the address Kestrin printed"}});
      return Handled::Handled;
    }
  }
  // The server limits only bodies that announce their length; one sent in chunks could grow
  // without bound. The page always sends the length, so a body without it is refused unread.
  if (req.has_header("Transfer-Encoding")) {
    send_json(res, 411, {{"err", "a request body must announce its length (Content-Length)"}});
    return Handled::Handled;
  }
  return Handled::Unhandled;
}

void BrowserShell::invoke(const httplib::Request& req, httplib::Response& res) {
  std::string command = req.matches[1].str();
  auto args =
      req.body.empty() ? nlohmann::json::object() : nlohmann::json::parse(req.body, nullptr, false);
  if (args.is_discarded())
    return send_json(res, 400, {{"err", "the arguments of " + command + " are not JSON"}});

  auto reply = std::make_shared<std::promise<commands::CommandReply>>();
  auto answer = reply->get_future();
  commands_->submit(std::move(command), std::move(args),
                    [reply](commands::CommandReply r) { reply->set_value(std::move(r)); });
  try {
    commands::CommandReply r = answer.get();
    send_json(res, http_status(r.kind), reply_envelope(r));
  } catch (const std::future_error&) {  // dropped while the server stops
    send_json(res, 503, {{"err", "Kestrin is stopping"}});
  }
}

void BrowserShell::event_stream(httplib::Response& res) {
  auto stream = hub_->open();
  if (!stream) return send_json(res, 503, {{"err", "Kestrin is stopping"}});
  res.set_header("Cache-Control", "no-store");
  auto hub = hub_;
  res.set_chunked_content_provider(
      "text/event-stream",
      [hub, stream, first = true, quiet = std::chrono::seconds(0)](
          std::size_t, httplib::DataSink& sink) mutable {
        if (first) {
          first = false;
          static constexpr std::string_view kHello = "retry: 2000\n\n";
          return sink.write(kHello.data(), kHello.size());
        }
        auto batch = hub->next(*stream, kHangUpCheck);
        if (!batch) {
          sink.done();
          return true;
        }
        if (batch->empty()) {
          if (!sink.is_writable()) return false;  // the page has gone
          if ((quiet += kHangUpCheck) < kKeepAliveEvery) return true;
          quiet = {};
          static constexpr std::string_view kKeepAlive = ": keep-alive\n\n";
          return sink.write(kKeepAlive.data(), kKeepAlive.size());
        }
        quiet = {};
        // A page that went away since the last look would take these with it: the first write
        // to a connection its client has closed still succeeds.
        if (!sink.is_writable()) {
          hub->unsent(*stream, std::move(*batch));
          return false;
        }
        // One write for what has come, sent at once (the connection does not wait to fill a
        // packet).
        std::string records;
        for (const auto& record : *batch) records += record.text;
        if (sink.write(records.data(), records.size())) return true;
        hub->unsent(*stream, std::move(*batch));
        return false;
      },
      [hub, stream](bool) { hub->release(stream); });
}

void BrowserShell::open_session(const std::string& code, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
  if (!once_ || !once_->redeem(code, std::chrono::steady_clock::now())) {
    res.status = 404;
    res.set_content(
        "This address opens Kestrin only once, in the first minute. Open the address that "
        "Kestrin printed when it started.\n",
        "text/plain; charset=utf-8");
    return;
  }
  // The token goes in the fragment, which the browser keeps to itself: it is never sent in a
  // request, nor in a Referer, and it is on no program's command line.
  res.status = 303;
  res.set_header("Location", "/#token=" + access_.token());
}

int BrowserShell::run(CommandHandler handler) {
  commands_ = std::make_unique<CommandThread>(std::move(handler));
  // A client that goes away mid-answer must not end the process.
  (void)signal(SIGPIPE, SIG_IGN);

  std::string where = url_host(options_.listen_address) + ":" + std::to_string(port_);
  std::string url = "http://" + where + "/#token=" + access_.token();
  // The only place the token is ever written: the first line of standard output.
  std::cout << url << std::endl;
  util::log_line("browser mode on http://" + where +
                 "/ (open the address printed above; Ctrl+C stops)");
  if (!is_loopback_address(options_.listen_address))
    util::log_line("warning: http://" + where +
                   "/ is not encrypted. Anyone who can see the traffic on that network can read "
                   "the token and everything Kestrin shows, and with the token act as you: scan "
                   "your folders and move them to the Trash. Listen beyond this computer only on "
                   "a network you trust.");
  if (options_.open_browser) {
    auto code = new_token();
    if (!code) {
      util::log_line(code.error());
    } else {
      once_.emplace(std::move(code).value(), std::chrono::steady_clock::now());
      if (auto opened = open_with_default_app("http://" + where + "/open/" + once_->code());
          !opened)
        util::log_line(opened.error());
    }
  }

  std::atomic<bool> stopped_by_signal{false};
  std::atomic<bool> serving_ended{false};
  {
    StopOnSignal stopper([&] {
      stopped_by_signal = true;
      hub_->close();  // frees the workers that wait in event streams
      // A signal may come before the server is listening, when stop() has nothing to stop yet.
      while (!serving_ended) {
        server_->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    server_->listen_after_bind();
    serving_ended = true;
  }
  hub_->close();
  server_->close_connections();  // once their commands are answered
  commands_.reset();
  return stopped_by_signal ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

Result<std::unique_ptr<Shell>> make_browser_shell(const BrowserOptions& options) {
  return BrowserShell::create(options);
}

}  // namespace kestrin::shell
