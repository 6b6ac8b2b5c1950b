// How long browser mode takes to answer a command: the median time of `home_dir` on one kept-alive
// connection and on a new connection each time, then the same with dripping clients open (each
// sends a request one byte at a time and never finishes it), as a page would see it.
//
//   kestrin_serve_latency KESTRIN [ROUNDS] [DRIPPING]
//
// Starts `KESTRIN serve --port 0` with a scratch home, reads the address it prints, and talks
// HTTP/1.1 over plain sockets, so that what is measured is the server and not a client library.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const timeval guard{10, 0};  // a hang guard, not a measurement
  for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO})
    ::setsockopt(fd, SOL_SOCKET, option, &guard, sizeof guard);
  const sockaddr_in loopback{.sin_family = AF_INET,
                             .sin_port = htons(static_cast<std::uint16_t>(port)),
                             .sin_addr = {htonl(INADDR_LOOPBACK)},
                             .sin_zero = {}};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0) return fd;
  ::close(fd);
  return -1;
}

struct Answer {
  bool ok = false;
  bool closes = false;  // the server said it closes the connection after this answer
};

// One POST of `home_dir` and its whole answer, read by its Content-Length.
Answer call(int fd, int port, const std::string& token) {
  const std::string request =
      "POST /api/invoke/home_dir HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nAuthorization: Bearer " + token +
      "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return {};
  std::string answer;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  std::size_t length = 0;
  for (;;) {
    if (head_end == std::string::npos &&
        (head_end = answer.find("\r\n\r\n")) != std::string::npos) {
      std::smatch m;
      const std::string head = answer.substr(0, head_end);
      if (!std::regex_search(head, m,
                             std::regex("\r\ncontent-length: *([0-9]+)", std::regex::icase)))
        return {};
      length = std::stoul(m[1]);
    }
    if (head_end != std::string::npos && answer.size() >= head_end + 4 + length) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  Answer out;
  out.ok = answer.starts_with("HTTP/1.1 200") && answer.find("{\"ok\":") != std::string::npos;
  out.closes = std::regex_search(answer.substr(0, head_end),
                                 std::regex("\r\nconnection: *close", std::regex::icase));
  return out;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Series {
  double kept_alive_ms = 0;
  double new_connection_ms = 0;
  int failed = 0;
  int reconnects = 0;  // kept-alive connections the server closed
};

Series measure(int port, const std::string& token, int rounds) {
  Series out;
  std::vector<double> kept, fresh;
  int fd = -1;
  for (int i = 0; i < rounds + 10; ++i) {  // the first ten warm up and are not counted
    if (fd < 0) fd = connect_to(port);
    const auto start = Clock::now();
    const Answer a = fd < 0 ? Answer{} : call(fd, port, token);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!a.ok) ++out.failed;
    if (i >= 10 && a.ok) kept.push_back(ms);
    if (!a.ok || a.closes) {
      if (fd >= 0) ::close(fd);
      fd = -1;
      if (a.closes) ++out.reconnects;
    }
  }
  if (fd >= 0) ::close(fd);
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    const int c = connect_to(port);
    const Answer a = c < 0 ? Answer{} : call(c, port, token);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (c >= 0) ::close(c);
    if (a.ok)
      fresh.push_back(ms);
    else
      ++out.failed;
  }
  out.kept_alive_ms = median(kept);
  out.new_connection_ms = median(fresh);
  return out;
}

void print(const char* what, const Series& s, int rounds) {
  std::printf("  %-34s kept-alive %7.3f ms   new connection %7.3f ms", what, s.kept_alive_ms,
              s.new_connection_ms);
  if (s.reconnects > 0)
    std::printf("   (%d kept-alive connections closed by the server)", s.reconnects);
  if (s.failed > 0) std::printf("   %d of %d calls got no answer", s.failed, 2 * rounds);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " KESTRIN [ROUNDS] [DRIPPING]\n";
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
  const int dripping = argc > 3 ? std::atoi(argv[3]) : 50;
  (void)signal(SIGPIPE, SIG_IGN);
  (void)std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is measured

  char home_template[] = "/tmp/kestrin-serve-bench-XXXXXX";
  if (::mkdtemp(home_template) == nullptr) return 1;
  const std::string home = home_template;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto dropped = {"HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS="};
    if (std::none_of(dropped.begin(), dropped.end(),
                     [&](const char* name) { return entry.starts_with(name); }))
      env.push_back(entry);
  }
  env.push_back("HOME=" + home);
  std::vector<char*> c_env;
  c_env.reserve(env.size() + 1);
  for (auto& e : env) c_env.push_back(e.data());
  c_env.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = argv[1];
  char serve[] = "serve", port_flag[] = "--port", zero[] = "0";
  char* child_argv[] = {program.data(), serve, port_flag, zero, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, child_argv, c_env.data()) != 0) {
    std::cerr << "cannot start " << program << "\n";
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  for (char c; line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1;) line += c;
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"(:([0-9]+)/#token=([0-9a-f]{64}))"))) {
    std::cerr << "no address from " << program << ": " << line << "\n";
    ::kill(pid, SIGKILL);
    return 1;
  }
  const int port = std::stoi(m[1]);
  const std::string token = m[2];

  std::printf("browser mode: median time of one home_dir call over %d calls each\n", rounds);
  print("idle server:", measure(port, token, rounds), rounds);

  // Dripping clients: a request line sent one byte every 200 ms, never finished, from
  // connections opened before the measurement.
  std::vector<int> drips;
  for (int i = 0; i < dripping; ++i)
    if (const int fd = connect_to(port); fd >= 0) drips.push_back(fd);
  std::atomic<bool> stop{false};
  std::thread dripper([&] {
    static constexpr std::string_view kLine = "POST /api/invoke/home_dir HTTP/1.1\r\nX-Pad: ";
    for (std::size_t at = 0; !stop; ++at) {
      const char byte = at < kLine.size() ? kLine[at] : 'x';
      for (const int fd : drips) (void)::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      for (int i = 0; i < 20 && !stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every dripper has started
  const std::string label = "with " + std::to_string(drips.size()) + " dripping connections:";
  print(label.c_str(), measure(port, token, rounds), rounds);
  stop = true;
  dripper.join();
  for (const int fd : drips) ::close(fd);

  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);  // the scratch home made above, nothing else
  return 0;
}
