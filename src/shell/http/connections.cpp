#include "shell/http/connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/fd.h"
#include "util/log.h"

namespace kestrin::shell {

namespace {

using Clock = std::chrono::steady_clock;
using Limits = ConnectionLimits;

struct Connection {
  platform::UniqueFd fd;
  std::string remote_ip;
  int remote_port = 0;
  std::string local_ip;
  int local_port = 0;
  std::string buffer;  // received and not yet handed on: the next request, or part of it
  std::size_t served = 0;
  Clock::time_point waiting_since;
  Clock::time_point deadline;
  bool in_request = false;  // a byte of the next request has arrived
  bool peer_done = false;   // the client has sent all it will send
};

enum class Lane { commands, streams, files };

// Where the next request in a buffer ends, once it has arrived whole.
struct Framed {
  std::size_t length = 0;    // bytes of the buffer that are this request
  bool close_after = false;  // its body is not all here (refused unread), or its head is broken
  Lane lane = Lane::files;
};

bool equals_lower(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

Lane lane_of(std::string_view request_line) {
  const auto first = request_line.find(' ');
  if (first == std::string_view::npos) return Lane::files;
  const std::string_view method = request_line.substr(0, first);
  std::string_view target = request_line.substr(first + 1);
  target = target.substr(0, target.find(' '));
  const std::string_view path = target.substr(0, target.find('?'));
  if (method == "GET" && path == "/api/events") return Lane::streams;
  if (path.starts_with("/api/invoke/")) return Lane::commands;
  return Lane::files;
}

// A socket closed with bytes of the request still unread is reset by the kernel, and the reset
// can destroy the answer before the client has read it (a body refused unread, as 413): the
// sending side is shut after the answer, and what the client still sends is read and dropped
// for at most half a second and 8 MiB before the socket closes.
void close_gently(int fd) {
  ::shutdown(fd, SHUT_WR);
  constexpr std::size_t kMostDropped = 8U << 20;
  const auto until = Clock::now() + std::chrono::milliseconds(500);
  std::array<char, 16384> sink{};
  for (std::size_t dropped = 0; dropped < kMostDropped;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) return;
    const ssize_t n = ::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
    if (n <= 0) return;
    dropped += static_cast<std::size_t>(n);
  }
}

// The request at the start of `buffer`, or none while it has not arrived whole. Only the
// framing is read here (where the head ends, the body's announced length); the server parses
// the request itself. A body sent in chunks, or longer than `max_body`, is not gathered: the
// head alone goes on, the server refuses it, and the connection is closed after the answer.
std::optional<Framed> frame(std::string_view buffer, std::size_t max_body) {
  const std::size_t head_end = buffer.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    if (buffer.size() < Limits::kMaxHeadBytes) return std::nullopt;
    return Framed{buffer.size(), true, lane_of(buffer.substr(0, buffer.find("\r\n")))};
  }
  const std::string_view head = buffer.substr(0, head_end);
  Framed out{head_end + 4, false, lane_of(head.substr(0, head.find("\r\n")))};
  std::optional<std::size_t> body;
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    const std::size_t start = at + 2;
    at = head.find("\r\n", start);
    const std::string_view line =
        head.substr(start, at == std::string_view::npos ? head.npos : at - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (equals_lower(name, "transfer-encoding")) {
      out.close_after = true;
    } else if (equals_lower(name, "content-length")) {
      std::size_t length = 0;
      const bool digits =
          !value.empty() && value.size() <= 12 &&
          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      for (char c : value) length = length * 10 + static_cast<std::size_t>(c - '0');
      if (!digits || (body && *body != length)) {
        out.close_after = true;
      } else {
        body = length;
      }
    }
  }
  if (out.close_after || !body) return out;
  if (*body > max_body) {
    out.close_after = true;
    return out;
  }
  if (buffer.size() - out.length < *body) return std::nullopt;
  out.length += *body;
  return out;
}

// One request, whole, as the server reads it; answers go straight to the connection's socket.
class RequestStream final : public httplib::Stream {
 public:
  RequestStream(const Connection& connection, std::string request)
      : connection_(connection), request_(std::move(request)) {}

  bool is_readable() const override { return read_ < request_.size(); }

  // False once the client has hung up, so an event stream whose page went away (a reload, a
  // closed tab) ends at its next look instead of holding its place.
  bool is_writable() const override {
    pollfd p{connection_.fd.get(), POLLOUT | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    const std::size_t n = std::min(size, request_.size() - read_);
    std::copy_n(request_.data() + read_, n, ptr);
    read_ += n;
    return static_cast<ssize_t>(n);
  }

  // All of it, or -1: within kWriteTime, or the connection is given up.
  ssize_t write(const char* ptr, size_t size) override {
    const auto deadline = Clock::now() + Limits::kWriteTime;
    for (std::size_t sent = 0; sent < size;) {
      const ssize_t n =
          ::send(connection_.fd.get(), ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return -1;
      pollfd p{connection_.fd.get(), POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.remote_ip;
    port = connection_.remote_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.local_ip;
    port = connection_.local_port;
  }
  socket_t socket() const override { return connection_.fd.get(); }

 private:
  const Connection& connection_;
  std::string request_;
  std::size_t read_ = 0;
};

// A fixed number of threads taking tasks in order. stop() drops what has not started and waits
// for what has.
class WorkerLane {
 public:
  explicit WorkerLane(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  ~WorkerLane() { stop(); }
  WorkerLane(const WorkerLane&) = delete;
  WorkerLane& operator=(const WorkerLane&) = delete;

  void run(std::function<void()> task) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(tasks_);
    }
    wake_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The server's accept loop hands each socket to its task queue; this one takes it at once, on
// the accepting thread, for the poller.
class HandOver final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

std::string address_text(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  }
  return text;
}

// Ready for the poller: not blocking, not inherited by programs kestrin starts, and with
// Nagle's algorithm off, so that an answer written as a head and a body leaves at once instead
// of waiting for the client's delayed acknowledgement of the head.
std::shared_ptr<Connection> prepare(int fd) {
  auto c = std::make_shared<Connection>();
  c->fd.reset(fd);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return nullptr;
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return nullptr;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return nullptr;
  c->remote_ip = address_text(address, c->remote_port);
  size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return nullptr;
  c->local_ip = address_text(address, c->local_port);
  return c;
}

constexpr std::string_view kTooSlow =
    "HTTP/1.1 408 Request Timeout\r\nContent-Type: application/json\r\nContent-Length: 45\r\n"
    "Connection: close\r\n\r\n{\"err\":\"the request did not arrive in time\"}";

}  // namespace

class PacedServer::Front {
 public:
  Front(PacedServer& server, std::size_t max_body, std::size_t event_streams)
      : server_(server),
        max_body_(max_body),
        commands_(Limits::kCommandThreads),
        streams_(event_streams + 2),  // beyond the streams it admits, two for quick refusals
        files_(Limits::kFileThreads) {
    epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = wake_.get();
    if (!epoll_.valid() || !wake_.valid() ||
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &e) != 0) {
      util::log_line("browser mode cannot wait on its connections: " +
                     std::string(std::strerror(errno)));
      return;
    }
    poller_ = std::thread([this] { poll_loop(); });
  }

  ~Front() { stop(); }
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  // On the accepting thread.
  void admit(int fd) {
    if (!poller_.joinable()) {
      ::close(fd);
      return;
    }
    post([&](Mail& m) { m.admitted.push_back(fd); });
  }

  void stop() {
    if (stopping_.exchange(true)) return;
    post([](Mail&) {});
    if (poller_.joinable()) poller_.join();
    commands_.stop();
    streams_.stop();
    files_.stop();
    const std::lock_guard lock(mail_mutex_);
    for (int fd : mail_.admitted) ::close(fd);
    mail_ = {};
  }

 private:
  struct Mail {
    std::vector<int> admitted;
    std::vector<std::shared_ptr<Connection>> returned;  // answered, waiting for the next request
    std::vector<std::string> finished;                  // the address of a connection a lane closed
  };

  template <class F>
  void post(F&& fill) {
    {
      const std::lock_guard lock(mail_mutex_);
      fill(mail_);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
  }

  void poll_loop() {
    std::vector<epoll_event> events(64);
    while (!stopping_) {
      Mail mail;
      {
        const std::lock_guard lock(mail_mutex_);
        std::swap(mail, mail_);
      }
      for (const std::string& address : mail.finished) forget(address);
      for (auto& c : mail.returned) wait_for_request(std::move(c));
      for (int fd : mail.admitted) take(fd);

      const int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()),
                                 next_timeout());
      if (stopping_) break;
      for (int i = 0; i < n; ++i) {
        const int fd = events[static_cast<std::size_t>(i)].data.fd;
        if (fd == wake_.get()) {
          std::uint64_t count = 0;
          [[maybe_unused]] auto r = ::read(fd, &count, sizeof count);
          continue;
        }
        if (auto it = waiting_.find(fd); it != waiting_.end()) {
          const auto c = it->second;  // held here: receive() may take it out of the map
          receive(c);
        }
      }
      expire();
    }
    while (!waiting_.empty()) drop(waiting_.begin()->second);
  }

  int next_timeout() const {
    if (waiting_.empty()) return -1;
    Clock::time_point first = Clock::time_point::max();
    for (const auto& [fd, c] : waiting_) first = std::min(first, c->deadline);
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
  }

  // A new connection. At a bound, the connection that has waited longest makes room for it.
  void take(int fd) {
    auto c = prepare(fd);
    if (!c) return;
    const auto from_address = per_address_.find(c->remote_ip);
    const bool same_address =
        from_address != per_address_.end() && from_address->second >= Limits::kMaxPerAddress;
    if (open_ >= Limits::kMaxConnections || same_address) {
      std::shared_ptr<Connection> oldest;
      for (const auto& [other_fd, other] : waiting_)
        if ((!same_address || other->remote_ip == c->remote_ip) &&
            (!oldest || other->waiting_since < oldest->waiting_since))
          oldest = other;
      if (!oldest) return;  // everything open is being answered: this one waits for nothing
      drop(oldest);
    }
    ++open_;
    ++per_address_[c->remote_ip];
    wait_for_request(std::move(c));
  }

  void wait_for_request(std::shared_ptr<Connection> c) {
    const auto now = Clock::now();
    c->waiting_since = now;
    c->in_request = !c->buffer.empty();
    c->deadline = now + (c->in_request ? Limits::kRequestTime : Limits::kIdleTime);
    if (hand_on(c)) return;
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP;
    e.data.fd = c->fd.get();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, c->fd.get(), &e) != 0) {
      forget(c->remote_ip);
      return;
    }
    waiting_.emplace(c->fd.get(), std::move(c));
  }

  void receive(const std::shared_ptr<Connection>& c) {
    const std::size_t cap = Limits::kMaxHeadBytes + 4 + max_body_;
    char chunk[16 * 1024];
    while (c->buffer.size() < cap) {
      const ssize_t n = ::recv(c->fd.get(), chunk, sizeof chunk, 0);
      if (n > 0) {
        c->buffer.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) c->peer_done = true;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return drop(c);
      break;
    }
    if (!c->in_request && !c->buffer.empty()) {
      c->in_request = true;
      c->deadline = Clock::now() + Limits::kRequestTime;
    }
    const int fd = c->fd.get();
    if (hand_on(c)) {
      ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
      waiting_.erase(fd);
    } else if (c->peer_done) {
      drop(c);
    }
  }

  // Hands the buffer's next request, when it is whole, to its lane.
  bool hand_on(const std::shared_ptr<Connection>& c) {
    const auto framed = frame(c->buffer, max_body_);
    if (!framed) return false;
    std::string request = c->buffer.substr(0, framed->length);
    c->buffer.erase(0, framed->length);
    const bool close_after =
        framed->close_after || c->peer_done || ++c->served >= Limits::kMaxRequests;
    WorkerLane& lane = framed->lane == Lane::commands  ? commands_
                       : framed->lane == Lane::streams ? streams_
                                                       : files_;
    lane.run([this, connection = c, request = std::move(request), close_after]() mutable {
      answer(connection, std::move(request), close_after);
    });
    return true;
  }

  // On a lane's thread.
  void answer(std::shared_ptr<Connection>& c, std::string request, bool close_after) {
    RequestStream stream(*c, std::move(request));
    bool client_closes = false;
    const bool answered = server_.process_request(stream, close_after, client_closes, nullptr);
    if (answered && !close_after && !client_closes && !stopping_) {
      post([&](Mail& m) { m.returned.push_back(std::move(c)); });
      return;
    }
    if (answered && close_after) close_gently(c->fd.get());
    std::string address = c->remote_ip;
    c.reset();
    post([&](Mail& m) { m.finished.push_back(std::move(address)); });
  }

  void expire() {
    const auto now = Clock::now();
    std::vector<std::shared_ptr<Connection>> late;
    for (const auto& [fd, c] : waiting_)
      if (c->deadline <= now) late.push_back(c);
    for (auto& c : late) {
      if (c->in_request)
        (void)::send(c->fd.get(), kTooSlow.data(), kTooSlow.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      drop(c);
    }
  }

  void drop(const std::shared_ptr<Connection>& c) {
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c->fd.get(), nullptr);
    forget(c->remote_ip);
    waiting_.erase(c->fd.get());
  }

  void forget(const std::string& address) {
    --open_;
    if (auto it = per_address_.find(address); it != per_address_.end() && --it->second == 0)
      per_address_.erase(it);
  }

  PacedServer& server_;
  const std::size_t max_body_;
  platform::UniqueFd epoll_;
  platform::UniqueFd wake_;
  std::atomic<bool> stopping_{false};

  std::mutex mail_mutex_;
  Mail mail_;

  // The poller's own: the connections between requests, and how many are open in all (waiting
  // or being answered) and from each address.
  std::map<int, std::shared_ptr<Connection>> waiting_;
  std::size_t open_ = 0;
  std::map<std::string, std::size_t> per_address_;

  WorkerLane commands_;
  WorkerLane streams_;
  WorkerLane files_;
  std::thread poller_;  // last: starts once everything above exists
};

PacedServer::PacedServer(std::size_t max_body, std::size_t event_streams) {
  new_task_queue = [] { return new HandOver; };
  set_payload_max_length(max_body);
  // What the answers' Keep-Alive header says; the poller enforces both.
  set_keep_alive_max_count(Limits::kMaxRequests);
  set_keep_alive_timeout(Limits::kIdleTime.count());
  front_ = std::make_unique<Front>(*this, max_body, event_streams);
}

PacedServer::~PacedServer() { close_connections(); }

int PacedServer::bind_with_queue(const std::string& host, int port) {
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  // A second listen() on a listening socket sets the length of its queue anew.
  if (bound > 0 && ::listen(svr_sock_, Limits::kAcceptQueue) != 0)
    util::log_line("browser mode keeps a queue of 5 new connections: " +
                   std::string(std::strerror(errno)));
  return bound;
}

void PacedServer::close_connections() { front_->stop(); }

bool PacedServer::process_and_close_socket(socket_t sock) {
  front_->admit(sock);
  return true;
}

}  // namespace kestrin::shell
