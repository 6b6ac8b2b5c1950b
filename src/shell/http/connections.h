#pragma once
// Browser mode's connections: who gets a thread, for how long, and how many may be open. The
// HTTP itself (parsing, routing, answers) is cpp-httplib's; what this adds is that a thread only
// ever sees a request that has arrived whole, so a client that sends slowly or sends nothing
// holds a descriptor and a buffer, never a thread.
//
// One thread (the poller) waits on every connection that is between requests, gathers each
// request's head and body into a buffer with a deadline, and hands a complete one to the lane
// its path names: commands (which wait for the command thread), event streams (each holds its
// thread while it is open) and everything else (the page's files, refusals). After the answer
// the connection goes back to the poller.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace kestrin::shell {

// The limits, chosen so that the page's own use is never refused: a page holds one event
// stream and the few connections a browser opens to one server (six in Chromium and Firefox),
// and a reload or a second tab adds as many again.
struct ConnectionLimits {
  // Open connections in all, and from one client address. On the loopback address every local
  // client shares one address. When a new connection would pass either bound, the connection of
  // that address (or, past the first bound, of any address) that has waited longest between or
  // inside requests is closed for it; connections whose request is being answered, event streams
  // among them, are never closed for another, so the page is not refused by clients that hold
  // connections without finishing requests. With nothing that may be closed, the new one is.
  static constexpr std::size_t kMaxConnections = 128;
  static constexpr std::size_t kMaxPerAddress = 64;
  // A connection with no request under way is closed after this long (from its start, or from
  // its last answer).
  static constexpr std::chrono::seconds kIdleTime{10};
  // A request's head and body must have arrived this long after its first byte; past it the
  // client gets 408 and the connection is closed, however steadily it was sending.
  static constexpr std::chrono::seconds kRequestTime{10};
  // Requests one connection may carry before the server closes it.
  static constexpr std::size_t kMaxRequests = 1000;
  // New connections the system holds until the accepting thread takes them. With the server's
  // own queue of 5, a burst of connections that arrives while that thread waits for a processor
  // overflows it; the system then drops each further connection's opening and its client tries
  // again only a second later (then 3 s, then 7 s), so under load the page's own connections
  // waited seconds. The system caps it at net.core.somaxconn.
  static constexpr int kAcceptQueue = 4096;
  // A write that the client does not take within this long ends the connection (a client that
  // never reads its answers or its event stream).
  static constexpr std::chrono::seconds kWriteTime{5};
  // The largest request head (request line and headers) gathered; a longer one is answered 400.
  static constexpr std::size_t kMaxHeadBytes = std::size_t{16} * 1024;
  // Threads for commands (each waits while the command thread runs its command) and for the rest
  // of the short requests; the lane of event streams has one thread per stream it admits.
  static constexpr std::size_t kCommandThreads = 8;
  static constexpr std::size_t kFileThreads = 4;
};

// An httplib::Server whose connections are served as above. Routes, handlers and settings are
// the server's own; `max_body` is the largest body gathered (a longer one is left to the server,
// which refuses it unread, and the connection is closed), `event_streams` the most event streams
// at once. Bind with `bind_with_queue`. Call `close_connections` after `listen_after_bind` has
// returned: it ends every connection and joins the threads once their requests are answered.
class PacedServer final : public httplib::Server {
 public:
  PacedServer(std::size_t max_body, std::size_t event_streams);
  ~PacedServer() override;
  PacedServer(const PacedServer&) = delete;
  PacedServer& operator=(const PacedServer&) = delete;

  // Binds to `host` and `port` (any free port when it is 0) with a queue of
  // ConnectionLimits::kAcceptQueue new connections, and answers the port, or -1.
  int bind_with_queue(const std::string& host, int port);

  void close_connections();

 private:
  class Front;
  bool process_and_close_socket(socket_t sock) override;

  std::unique_ptr<Front> front_;
};

}  // namespace kestrin::shell
