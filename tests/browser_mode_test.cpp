// The real program in browser mode: what it prints, the embedded page with its types, who may
// call commands (token, Host, Origin), how replies map to HTTP statuses, and the event stream.

#include <arpa/inet.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rules/rules.h"
#include "shell/http/connections.h"
#include "support/shell.h"
#include "support/support.h"
#include "support/test_home.h"

namespace kestrin::test {
namespace {

using nlohmann::json;

// A client on a plain socket to the loopback address, to send exactly what a test wants, as
// slowly as it wants. Reads wait at most 30 s (a hang guard).
class RawClient {
 public:
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    timeval timeout{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(RawClient&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), connected_(other.connected_) {}
  RawClient& operator=(RawClient&&) = delete;

  bool connected() const { return connected_; }

  // Stops early when the server stops reading.
  void send(std::string_view bytes) const {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  // What has arrived up to the end of the answer's head (or the end of the connection).
  std::string head() const {
    std::string answer;
    char buffer[4096];
    while (answer.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
  }

  // The server has closed the connection; what it sent before is left to read.
  bool closed_by_server() const {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  // Everything the server has sent and this client has not read, without waiting.
  std::string unread() const {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Sends `request` as it stands over a new connection and gives the status of the answer; 0 when
// none came.
int raw_status(int port, const std::string& request) {
  const RawClient c(port);
  if (!c.connected()) return 0;
  c.send(request);
  const std::string answer = c.head();
  std::smatch m;
  if (!std::regex_search(answer, m, std::regex("^HTTP/1\\.[01] ([0-9]{3})"))) return 0;
  return std::stoi(m[1]);
}

// How many rules the program has in force for `home`.
std::size_t rules_in_force(const std::string& home = "/home/someone") {
  return rules::compile_packs_in_force(home).value().rule_count();
}

class EventReader;

class BrowserModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.dir("home");
    fill_tree(home_ + "/tree", 5, 30, 8192);
  }

  // Starts the program with `args` and reads the address from the first line it prints.
  void start(std::vector<std::string> args, const std::string& expected_host = "127.0.0.1") {
    args.insert(args.begin(), KESTRIN_BINARY);
    kestrin_.emplace(
        args,
        std::map<std::string, std::string>{{"HOME", home_},
                                           {"XDG_CONFIG_HOME", home_ + "/.config"},
                                           {"XDG_DATA_HOME", home_ + "/.local/share"}},
        std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"},
        dir_ / "stdout.txt", dir_ / "stderr.txt");
    const std::regex address("^http://" +
                             std::regex_replace(expected_host, std::regex("\\."), "\\.") +
                             ":([0-9]+)/#token=([0-9a-f]{64})\n");
    std::smatch m;
    std::string out;
    ASSERT_TRUE(eventually([&] { return std::regex_search(out = stdout_text(), m, address); }, 30s))
        << "stdout: " << out << "\nstderr: " << file_text(dir_ / "stderr.txt");
    port_ = std::stoi(m[1]);
    token_ = m[2];
    host_ = expected_host;
  }

  std::string stdout_text() { return file_text(dir_ / "stdout.txt"); }

  httplib::Client client() const {
    httplib::Client c(host_, port_);
    c.set_read_timeout(30, 0);
    return c;
  }

  httplib::Headers auth() const { return {{"Authorization", "Bearer " + token_}}; }

  httplib::Result invoke(const std::string& command, const std::string& body,
                         httplib::Headers headers) const {
    return client().Post(("/api/invoke/" + command).c_str(), headers, body, "application/json");
  }

  // With the page's event stream `page` open: a command answers, and a scan of the tree reports
  // its end to the page.
  void expect_a_command_and_a_scan_for(const EventReader& page) const;

  test::TempTree dir_;
  std::string home_, host_, token_;
  int port_ = 0;
  std::optional<ChildProcess> kestrin_;
};

TEST_F(BrowserModeTest, WithoutADisplayStartsBrowserModeAndPrintsTheTokenOnlyOnce) {
  start({});
  EXPECT_NE(file_text(dir_ / "stderr.txt").find("browser mode"), std::string::npos);

  auto first = invoke("rule_count", "{}", auth());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  kestrin_->signal(SIGINT);
  EXPECT_EQ(kestrin_->wait_for_exit(10s), std::optional<int>(0));

  // One line on standard output; the token appears nowhere else.
  const std::string out = stdout_text();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(file_text(dir_ / "stderr.txt").find(token_), std::string::npos);

  // Every start makes a new token.
  const std::string previous = token_;
  start({"serve"});
  EXPECT_NE(token_, previous);
}

TEST_F(BrowserModeTest, ServesTheEmbeddedPageWithItsTypes) {
  start({"serve"});
  auto c = client();
  auto index = c.Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(index->body, file_text(std::string(KESTRIN_SOURCE_DIR) + "/ui/dist/index.html"));

  // The script and the style sheet that the page names, byte for byte as built.
  const std::map<std::string, std::string> types{{".js", "text/javascript; charset=utf-8"},
                                                 {".css", "text/css; charset=utf-8"}};
  std::set<std::string> seen;
  const std::regex asset(R"re("\.?(/assets/[^"]+(\.js|\.css))")re");
  for (std::sregex_iterator it(index->body.begin(), index->body.end(), asset), end; it != end;
       ++it) {
    const std::string path = (*it)[1];
    auto file = c.Get(path.c_str());
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(file->status, 200) << path;
    EXPECT_EQ(file->get_header_value("Content-Type"), types.at((*it)[2])) << path;
    EXPECT_EQ(file->body, file_text(std::string(KESTRIN_SOURCE_DIR) + "/ui/dist" + path)) << path;
    seen.insert((*it)[2]);
  }
  EXPECT_EQ(seen, (std::set<std::string>{".js", ".css"})) << index->body;

  auto missing = c.Get("/assets/no-such-file.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(BrowserModeTest, OnlyItsOwnPageWithTheTokenMayCallCommands) {
  start({"serve"});
  const std::string port = std::to_string(port_);
  const std::string wrong_token(64, 'a');
  struct Case {
    const char* what;
    std::string command;
    std::string body;
    httplib::Headers headers;
    int status;
    json reply;  // null: only the status is checked
    std::string content_type = "application/json";
  };
  auto with = [&](httplib::Headers extra) {
    auto h = auth();
    h.insert(extra.begin(), extra.end());
    return h;
  };
  const std::vector<Case> cases{
      {"with the token", "rule_count", "{}", auth(), 200, {{"ok", rules_in_force()}}},
      {"empty body counts as no arguments",
       "rule_count",
       "",
       auth(),
       200,
       {{"ok", rules_in_force()}}},
      {"a body's failure is a 200 with err",
       "subtree",
       R"({"path":"/","depth":2,"top":48})",
       auth(),
       200,
       {{"err", "no scan yet"}}},
      {"no token", "rule_count", "{}", {}, 401, nullptr},
      {"a wrong token",
       "rule_count",
       "{}",
       {{"Authorization", "Bearer " + wrong_token}},
       401,
       nullptr},
      {"the token in another scheme",
       "rule_count",
       "{}",
       {{"Authorization", "Basic " + token_}},
       401,
       nullptr},
      {"unknown command", "no_such_command", "{}", auth(), 404, nullptr},
      {"a mistyped argument", "subtree", R"({"path":7,"depth":2,"top":48})", auth(), 400, nullptr},
      {"arguments that are not JSON", "rule_count", "{not json", auth(), 400, nullptr},
      {"another host name", "rule_count", "{}", with({{"Host", "attacker.example:" + port}}), 403,
       nullptr},
      {"the right host with another port", "rule_count", "{}", with({{"Host", "127.0.0.1:1"}}), 403,
       nullptr},
      {"localhost",
       "rule_count",
       "{}",
       with({{"Host", "localhost:" + port}}),
       200,
       {{"ok", rules_in_force()}}},
      {"another site's page", "rule_count", "{}", with({{"Origin", "http://attacker.example"}}),
       403, nullptr},
      {"an opaque origin", "rule_count", "{}", with({{"Origin", "null"}}), 403, nullptr},
      {"its own page",
       "rule_count",
       "{}",
       with({{"Origin", "http://127.0.0.1:" + port}}),
       200,
       {{"ok", rules_in_force()}}},
      // The token only counts in the Authorization header of a call.
      {"the token in the query string", "rule_count?token=" + token_, "{}", {}, 401, nullptr},
      {"the token as a cookie", "rule_count", "{}", {{"Cookie", "token=" + token_}}, 401, nullptr},
      {"the token as a cookie of the bearer's name",
       "rule_count",
       "{}",
       {{"Cookie", "Bearer=" + token_ + "; Authorization=Bearer " + token_}},
       401,
       nullptr},
      // DNS rebinding: a name that resolves to this machine but is not its own.
      {"a host name that merely starts like ours", "rule_count", "{}",
       with({{"Host", "127.0.0.1.attacker.example:" + port}}), 403, nullptr},
      {"localhost under another domain", "rule_count", "{}",
       with({{"Host", "localhost.attacker.example:" + port}}), 403, nullptr},
      // Other origins, even on this machine.
      {"our address on another port", "rule_count", "{}", with({{"Origin", "http://127.0.0.1:1"}}),
       403, nullptr},
      {"our address over another scheme", "rule_count", "{}",
       with({{"Origin", "https://127.0.0.1:" + port}}), 403, nullptr},
      // A "simple" cross-site POST (text/plain, no preflight): it cannot carry the header, and its
      // Origin alone is refused even if it somehow did.
      {"a simple cross-site post",
       "clean_path",
       R"({"path":"/x"})",
       {{"Origin", "http://attacker.example"}},
       403,
       nullptr,
       "text/plain"},
      {"a simple cross-site post with the token", "clean_path", R"({"path":"/x"})",
       with({{"Origin", "http://attacker.example"}}), 403, nullptr, "text/plain"},
      {"a simple post without an origin",
       "clean_path",
       R"({"path":"/x"})",
       {},
       401,
       nullptr,
       "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = client().Post(("/api/invoke/" + c.command).c_str(), c.headers, c.body,
                             c.content_type.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    auto body = json::parse(res->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << res->body;
    if (!c.reply.is_null()) {
      EXPECT_EQ(body, c.reply);
    }
    if (c.status != 200) {
      ASSERT_TRUE(body.contains("err")) << res->body;
      EXPECT_FALSE(body.contains("ok"));
    }
  }

  // Errors name what was wrong.
  auto unknown = invoke("no_such_command", "{}", auth());
  EXPECT_NE(unknown->body.find("no_such_command"), std::string::npos) << unknown->body;
  auto mistyped = invoke("subtree", R"({"path":7,"depth":2,"top":48})", auth());
  EXPECT_NE(mistyped->body.find("path"), std::string::npos) << mistyped->body;

  // The event stream wants the token too; a body over the limit is refused unread.
  auto stream = client().Get("/api/events");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->status, 401);
  auto huge = invoke("rule_count", "\"" + std::string(2 << 20, 'x') + "\"", auth());
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);

  // The event stream: the token in its query string or in the header, never from another site.
  const auto stream_status = [&](const std::string& path, const httplib::Headers& headers) {
    int status = 0;
    client().Get(
        path.c_str(), headers,
        [&](const httplib::Response& r) {
          status = r.status;
          return false;
        },
        [](const char*, std::size_t) { return false; });
    return status;
  };
  EXPECT_EQ(stream_status("/api/events?token=" + wrong_token, {}), 401);
  EXPECT_EQ(stream_status("/api/events?token=" + token_, {{"Origin", "http://attacker.example"}}),
            403);
  EXPECT_EQ(stream_status("/api/events?token=" + token_, {{"Host", "attacker.example:" + port}}),
            403);
  EXPECT_EQ(stream_status("/api/events", auth()), 200);

  // What a client library would not send: no Host at all, and a body of unannounced length
  // (chunked) beyond the limit, which the limit on announced lengths alone would let through.
  EXPECT_EQ(raw_status(port_, "POST /api/invoke/rule_count HTTP/1.0\r\nAuthorization: Bearer " +
                                  token_ + "\r\nContent-Length: 2\r\n\r\n{}"),
            403);
  std::string chunked = "POST /api/invoke/rule_count HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                        "\r\nAuthorization: Bearer " + token_ +
                        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  const auto chunk = [&](const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    chunked += size + data + "\r\n";
  };
  chunk("{\"pad\":\"");
  for (int i = 0; i < 32; ++i) chunk(std::string(64 * 1024, 'x'));
  chunk("\"}");
  chunked += "0\r\n\r\n";
  EXPECT_EQ(raw_status(port_, chunked), 411);

  // None of this put a token, ours or a wrong one, on standard error.
  const std::string err = file_text(dir_ / "stderr.txt");
  EXPECT_EQ(err.find(token_), std::string::npos) << err;
  EXPECT_EQ(err.find(wrong_token), std::string::npos) << err;
}

TEST_F(BrowserModeTest, AnotherListenAddressOnlyWhenAskedAndStillWithTheToken) {
  start({"serve", "--listen", "127.0.0.2", "--port", "0"}, "127.0.0.2");
  EXPECT_EQ(invoke("rule_count", "{}", auth())->status, 200);
  EXPECT_EQ(invoke("rule_count", "{}", {})->status, 401);
  // Nothing listens on the usual address.
  httplib::Client usual("127.0.0.1", port_);
  EXPECT_FALSE(usual.Get("/"));
  EXPECT_EQ(file_text(dir_ / "stderr.txt").find("not encrypted"), std::string::npos);

  // An address that other computers reach: a warning that the traffic, token and all, is readable
  // on that network.
  std::string outside;
  ifaddrs* addresses = nullptr;
  if (::getifaddrs(&addresses) == 0) {
    for (const ifaddrs* a = addresses; a != nullptr && outside.empty(); a = a->ifa_next) {
      if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                  sizeof text);
      if (!std::string_view(text).starts_with("127.")) outside = text;
    }
    ::freeifaddrs(addresses);
  }
  if (outside.empty()) GTEST_SKIP() << "this computer has no address other than loopback";
  start({"serve", "--listen", outside}, outside);
  const std::string err = file_text(dir_ / "stderr.txt");
  EXPECT_NE(err.find("warning: http://" + outside + ":" + std::to_string(port_) +
                     "/ is not encrypted. Anyone who can see the traffic on that network can "
                     "read the token"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find(token_), std::string::npos) << err;
}

// The browser's command line, which every user may read, carries a one-time address and no
// token; that address leads to the page with the token once, and then to nothing.
TEST_F(BrowserModeTest, OpenGivesTheBrowserAOneTimeAddressInsteadOfTheToken) {
  // Without --open there is no such address.
  start({"serve"});
  EXPECT_EQ(client().Get(("/open/" + token_).c_str())->status, 404);
  kestrin_.reset();

  const std::string opened = dir_ / "opened.txt";
  const std::string command_line = dir_ / "browser-cmdline.txt";
  install_recording_opener(home_, opened, command_line);
  start({"serve", "--open"});
  ASSERT_TRUE(eventually([&] { return !file_lines(opened).empty(); }, 15s))
      << file_text(dir_ / "stderr.txt");
  const std::string address = file_lines(opened).front();
  const std::string argv = file_text(command_line);
  EXPECT_NE(argv.find(address), std::string::npos) << argv;
  EXPECT_EQ(argv.find(token_), std::string::npos) << argv;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      address, m,
      std::regex("http://127\\.0\\.0\\.1:" + std::to_string(port_) + "(/open/[0-9a-f]{64})")))
      << address;
  const std::string path = m[1];

  const struct Step {
    const char* what;
    std::string path;
    int status;
  } steps[] = {
      {"a wrong code", "/open/" + std::string(64, '0'), 404},
      {"the token itself", "/open/" + token_, 404},
      {"the address, the first time", path, 303},
      {"the address again", path, 404},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    auto res = client().Get(step.path.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, step.status);
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");
    if (step.status == 303) {
      EXPECT_EQ(res->get_header_value("Location"), "/#token=" + token_);
    } else {
      EXPECT_EQ(res->get_header_value("Location"), "");
      EXPECT_EQ(res->body.find(token_), std::string::npos);
    }
  }
  EXPECT_EQ(invoke("rule_count", "{}", auth())->status, 200);
  EXPECT_EQ(file_text(dir_ / "stderr.txt").find(token_), std::string::npos);
}

struct SseEvent {
  std::string name;
  json data;
};

// Splits an event stream into its records; comments and "retry:" lines carry no event.
std::vector<SseEvent> parse_events(const std::string& text) {
  std::vector<SseEvent> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\n\n", start)) != std::string::npos; start = end + 2) {
    std::istringstream record(text.substr(start, end - start));
    SseEvent e;
    for (std::string line; std::getline(record, line);) {
      if (line.starts_with("event: ")) e.name = line.substr(7);
      if (line.starts_with("data: ")) e.data = json::parse(line.substr(6));
    }
    // What the history says after a scan comes from a thread of its own, in any order with
    // later events (history_jobs_test checks it).
    if (!e.name.empty() && !e.name.starts_with("history-")) out.push_back(e);
  }
  return out;
}

// Reads the event stream on a thread of its own until it is destroyed. Like a page's
// EventSource it does not give up on a quiet stream: the server writes at least every 15 s, and
// the read waits 30 s (a hang guard) rather than the client's 5 s.
class EventReader {
 public:
  EventReader(const std::string& host, int port, const std::string& token)
      : client_(host, port), thread_([this, token] {
          client_.set_read_timeout(30, 0);
          client_.Get(("/api/events?token=" + token).c_str(),
                      [this](const char* data, std::size_t n) {
                        connected_ = true;
                        const std::lock_guard lock(mutex_);
                        received_.append(data, n);
                        return !stop_.load();
                      });
        }) {}
  ~EventReader() {
    stop_ = true;
    thread_.join();
  }
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  bool connected() const { return connected_; }
  std::string text() const {
    const std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  httplib::Client client_;
  mutable std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::thread thread_;  // last: starts once the rest exists
};

void BrowserModeTest::expect_a_command_and_a_scan_for(const EventReader& page) const {
  auto reply = invoke("rule_count", "{}", auth());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  auto started = invoke("start_scan", json({{"path", home_ + "/tree"}}).dump(), auth());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->body, R"({"ok":null})");
  EXPECT_TRUE(
      eventually([&] { return page.text().find("event: scan-done") != std::string::npos; }, 60s))
      << page.text();
}

TEST_F(BrowserModeTest, EventStreamDeliversAScansEventsInOrder) {
  start({"serve"});
  EventReader stream(host_, port_, token_);
  ASSERT_TRUE(eventually([&] { return stream.connected(); }, 10s));

  const std::string tree = home_ + "/tree";
  auto started = invoke("start_scan", json({{"path", tree}}).dump(), auth());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->body, R"({"ok":null})");
  auto text = [&] { return stream.text(); };
  EXPECT_TRUE(eventually([&] { return text().find("event: scan-done") != std::string::npos; }, 60s))
      << text();

  // A report at once, however soon the scan ends, and none after "scan-done".
  auto events = parse_events(text());
  ASSERT_GE(events.size(), 2u) << text();
  EXPECT_EQ(events.back().name, "scan-done");
  EXPECT_EQ(events.back().data, tree);
  std::uint64_t entries = 0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].name, "scan-progress") << text();
    EXPECT_GE(events[i].data["entries"].get<std::uint64_t>(), entries) << "progress went backwards";
    entries = events[i].data["entries"].get<std::uint64_t>();
  }

  // Stopping works with a stream still open.
  kestrin_->signal(SIGTERM);
  EXPECT_EQ(kestrin_->wait_for_exit(15s), std::optional<int>(0));
}

// The keys of a record, in the order the text holds them.
std::vector<std::string> keys_in_order(const std::string& text) {
  const auto record = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  return keys;
}

// What a process's state letter is ('Z' for a zombie); none once it is gone.
std::optional<char> process_state(const std::string& pid) {
  const std::string stat = file_text("/proc/" + pid + "/stat");
  const std::size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos || after_name + 2 >= stat.size()) return std::nullopt;
  return stat[after_name + 2];
}

// An event sent while no stream is open waits for the next one; every record reaches the page
// with its keys in their documented order, events too; quitting ends a cleaner that still runs,
// with what it started.
TEST_F(BrowserModeTest, EventsWaitForAStreamRecordsKeepTheirOrderAndQuittingEndsACleaner) {
  for (const char* dir : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"})
    if (std::filesystem::exists(std::filesystem::symlink_status(std::string(dir) + "/yarn")))
      GTEST_SKIP() << "a real yarn is installed here";
  // A cache whose official cleaner (a stand-in yarn, which names the cache when asked where it
  // cleans) starts a child and waits for it.
  const std::string cache = home_ + "/.cache/yarn";
  const std::string where =
      "#!/bin/sh\nif [ \"$2\" = dir ]; then echo '" + cache + "'; exit 0; fi\n";
  test::write_file(cache + "/bottle.tar.gz", std::string(64 * 1024, 'b'));
  test::write_file(home_ + "/.cache/other-app/bottle.tar.gz", std::string(32 * 1024, 'o'));
  const std::string child_file = dir_ / "cleaner-child";
  test::write_file(home_ + "/.local/bin/yarn",
                   where + "sleep 60 &\necho $! > '" + child_file + "'\nwait\n",
                   test::FileMode::executable);
  start({"serve"});

  // The scan ends before any stream is open; its outcome is held for the first one.
  auto started = invoke("start_scan", json({{"path", home_}}).dump(), auth());
  ASSERT_TRUE(started);
  ASSERT_EQ(started->body, R"({"ok":null})");
  ASSERT_TRUE(eventually(
      [&] {
        auto view =
            invoke("subtree", json({{"path", home_}, {"depth", 1}, {"top", 4}}).dump(), auth());
        return view && view->body.starts_with(R"({"ok":)");
      },
      60s));
  EventReader stream(host_, port_, token_);
  const auto text = [&] { return stream.text(); };
  ASSERT_TRUE(eventually([&] { return text().find("event: scan-done") != std::string::npos; }, 30s))
      << text();

  // Replies on the wire, as text.
  struct Case {
    std::string command;
    json args;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"disk_stats",
       {{"path", home_}},
       {"total", "free", "used", "volume_top", "shares_blocks", "unseen"}},
      {"subtree", {{"path", home_}, {"depth", 1}, {"top", 4}}, test::view_keys()},
      {"explain", {{"path", cache}}, test::explanation_keys()},
  };
  for (const auto& c : cases) {
    auto reply = invoke(c.command, c.args.dump(), auth());
    ASSERT_TRUE(reply) << c.command;
    const auto envelope = nlohmann::ordered_json::parse(reply->body);
    ASSERT_TRUE(envelope.contains("ok")) << reply->body;
    EXPECT_EQ(keys_in_order(envelope["ok"].dump()), c.keys) << reply->body;
  }

  // A clean's record arrives as an event, in order (of an app's cache: a part of yarn's is only
  // cleaned with the whole).
  auto cleaned = invoke("clean_path", json({{"path", home_ + "/.cache/other-app"}}).dump(), auth());
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->body, R"({"ok":null})");
  std::string done;
  ASSERT_TRUE(eventually(
      [&] {
        const std::string all = text();
        const std::size_t at = all.find("event: clean-done\ndata: ");
        if (at == std::string::npos) return false;
        const std::size_t start = at + std::string_view("event: clean-done\ndata: ").size();
        done = all.substr(start, all.find('\n', start) - start);
        return true;
      },
      30s))
      << text();
  EXPECT_EQ(keys_in_order(done), (std::vector<std::string>{"freed", "reclaimed", "in_trash",
                                                           "method", "detail", "trash_entry"}))
      << done;

  // The cleaner that never ends: quitting ends it and the child it started.
  test::write_file(home_ + "/.local/bin/yarn",
                   where + "sleep 60 &\necho $! > '" + child_file + "'\nwait\n",
                   test::FileMode::executable);
  cleaned = invoke("clean_path", json({{"path", cache}}).dump(), auth());
  ASSERT_TRUE(cleaned);
  ASSERT_EQ(cleaned->body, R"({"ok":null})");
  std::string child;
  ASSERT_TRUE(eventually([&] { return !(child = file_text(child_file)).empty(); }, 30s));
  child.erase(child.find_last_not_of('\n') + 1);
  // Other commands answer meanwhile.
  auto view = invoke("subtree", json({{"path", home_}, {"depth", 1}, {"top", 4}}).dump(), auth());
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->body.starts_with(R"({"ok":)")) << view->body;
  auto again = invoke("clean_path", json({{"path", home_ + "/tree"}}).dump(), auth());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, R"({"err":"a clean is already running"})");

  kestrin_->signal(SIGTERM);
  EXPECT_EQ(kestrin_->wait_for_exit(15s), std::optional<int>(0));
  EXPECT_TRUE(eventually(
      [&] {
        const auto state = process_state(child);
        return !state || *state == 'Z';
      },
      15s))
      << "the cleaner's child " << child << " outlived kestrin";
  EXPECT_TRUE(std::filesystem::exists(cache + "/bottle.tar.gz")) << "a stopped clean moved nothing";
}

// The start of a request that never ends: a header line that goes on and on.
std::string unfinished_request(int port) {
  return "POST /api/invoke/rule_count HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nX-Pad: ";
}

// Clients that send a request a byte at a time, or nothing at all, hold no thread: commands
// answer on new and on kept-alive connections while every one of them is still connected, and
// the server then ends them all, in time, however steadily they send.
TEST_F(BrowserModeTest, SlowAndSilentClientsHoldUpNoCommandAndAreEndedInTime) {
  start({"serve"});
  std::vector<RawClient> dripping, silent;
  for (int i = 0; i < 50; ++i) {
    dripping.emplace_back(port_).send(unfinished_request(port_));
    ASSERT_TRUE(dripping.back().connected());
  }
  for (int i = 0; i < 10; ++i) silent.emplace_back(port_);

  // The adversary: one more byte to each every 200 ms, for as long as the test runs.
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread dripper([&] {
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, 200ms, [&] { return stop; }))
      for (const auto& c : dripping) c.send("x");
  });
  const auto stop_dripping = [&] {
    {
      const std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    if (dripper.joinable()) dripper.join();
  };
  const struct StopAtEnd {
    std::function<void()> stop;
    ~StopAtEnd() { stop(); }
  } stop_at_end{stop_dripping};

  auto kept_alive = client();
  kept_alive.set_keep_alive(true);
  for (const char* command : {"rule_count", "home_dir", "rule_count"}) {
    SCOPED_TRACE(command);
    auto reply = kept_alive.Post((std::string("/api/invoke/") + command).c_str(), auth(), "{}",
                                 "application/json");
    ASSERT_TRUE(reply) << "no answer while slow clients hold connections";
    EXPECT_EQ(reply->status, 200);
    auto fresh = invoke(command, "{}", auth());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->status, 200);
  }
  for (const auto& c : dripping) EXPECT_FALSE(c.closed_by_server());

  // Ended within the time a request has, however steadily they send: 408 to those that began a
  // request, nothing to those that sent nothing.
  const bool all_ended = eventually(
      [&] {
        return std::all_of(dripping.begin(), dripping.end(),
                           [](const RawClient& c) { return c.closed_by_server(); }) &&
               std::all_of(silent.begin(), silent.end(),
                           [](const RawClient& c) { return c.closed_by_server(); });
      },
      60s);
  stop_dripping();
  ASSERT_TRUE(all_ended);
  for (const auto& c : dripping) EXPECT_TRUE(c.unread().starts_with("HTTP/1.1 408 "));
  for (const auto& c : silent) EXPECT_EQ(c.unread(), "");
}

// Past the bound on connections from one address, those that waited longest make room: the
// page's event stream, which is being answered, is never one of them, and commands answer.
TEST_F(BrowserModeTest, ManyConnectionsAreBoundedAndThePageKeepsItsOwn) {
  start({"serve"});
  EventReader page(host_, port_, token_);
  ASSERT_TRUE(eventually([&] { return page.connected(); }, 10s));

  std::vector<RawClient> crowd;
  for (std::size_t i = 0; i < 150; ++i) crowd.emplace_back(port_).send(unfinished_request(port_));
  const auto still_open = [&] {
    return std::count_if(crowd.begin(), crowd.end(),
                         [](const RawClient& c) { return !c.closed_by_server(); });
  };
  // The stream holds one place of its address.
  const auto room = static_cast<long>(shell::ConnectionLimits::kMaxPerAddress) - 1;
  EXPECT_TRUE(eventually([&] { return still_open() <= room; }, 30s)) << still_open();
  EXPECT_TRUE(crowd.front().closed_by_server());
  EXPECT_FALSE(crowd.back().closed_by_server());

  expect_a_command_and_a_scan_for(page);
  kestrin_.reset();  // ends the stream the reader waits on
}

// Opens `count` connections to the loopback port without waiting for them; closes them when
// destroyed.
class Openings {
 public:
  Openings(int port, std::size_t count) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      fds_.push_back(fd);
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~Openings() {
    for (int fd : fds_) ::close(fd);
  }
  Openings(const Openings&) = delete;
  Openings& operator=(const Openings&) = delete;

  // How many the system has completed (the server's side need not have accepted them).
  std::size_t completed() const {
    return static_cast<std::size_t>(std::count_if(fds_.begin(), fds_.end(), [](int fd) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      return ::poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0 &&
             ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }));
  }

 private:
  std::vector<int> fds_;
};

// On a loaded machine the thread that accepts connections can wait for a processor while a
// burst arrives (a browser opens several at once; any local program may open many). The system
// completes them meanwhile as far as the listening queue reaches; one that finds it full has
// its opening dropped and its client tries again only seconds later, with the page's stream
// silent and its commands waiting all that time. A stopped server stands for that thread.
TEST_F(BrowserModeTest, ConnectionsMadeWhileTheServerCannotRunAreQueuedNotDropped) {
  start({"serve"});
  EventReader page(host_, port_, token_);
  ASSERT_TRUE(eventually([&] { return page.connected(); }, 10s));

  const std::size_t burst = shell::ConnectionLimits::kMaxConnections;
  std::optional<Openings> crowd;
  {
    kestrin_->signal(SIGSTOP);
    struct Resume {
      const ChildProcess& kestrin;
      ~Resume() { kestrin.signal(SIGCONT); }
    } const resume{*kestrin_};
    crowd.emplace(port_, burst);
    EXPECT_TRUE(eventually([&] { return crowd->completed() == burst; }, 10s)) << crowd->completed();
  }

  expect_a_command_and_a_scan_for(page);
  kestrin_.reset();  // ends the stream the reader waits on
}

// A page that went away (a reload, a closed tab) leaves an event stream that the server has not
// noticed yet. A new page must still get its stream, and the scan it starts must report to it,
// while several of its commands are under way: even with as many such streams left as the
// server takes, and even when the outcome was sent to a stream whose page had gone. Each old
// page read all it was sent before it went, as a browser does: its stream's next write then
// still succeeds, and must not count as delivered.
TEST_F(BrowserModeTest, ANewPageGetsTheScansEventsWhateverOldPagesLeftBehind) {
  start({"serve"});
  const std::string request = "GET /api/events?token=" + token_ +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nAccept: text/event-stream\r\n\r\n";
  const auto open_and_leave = [&](std::size_t count) {
    std::vector<RawClient> gone;
    for (std::size_t i = 0; i < count; ++i) {
      gone.emplace_back(port_).send(request);
      std::string got = gone.back().head();
      ASSERT_TRUE(got.starts_with("HTTP/1.1 200 ")) << i;
      ASSERT_TRUE(eventually(
          [&] { return (got += gone.back().unread()).ends_with("retry: 2000\n\n\r\n"); }, 10s))
          << got;
    }
  };  // closed here, all at once, as a browser closes a page's connections
  // The reports of a scan sent while the only stream's page had just gone, the first of them
  // included, reach the next page.
  ASSERT_NO_FATAL_FAILURE(open_and_leave(1));
  auto started = invoke("start_scan", json({{"path", home_}}).dump(), auth());
  ASSERT_TRUE(started);
  ASSERT_TRUE(eventually(
      [&] {
        auto info = invoke("scan_info", "{}", auth());
        return info && json::parse(info->body)["ok"]["scanning"] == false;
      },
      60s));
  EventReader next(host_, port_, token_);
  EXPECT_TRUE(eventually(
      [&] {
        const auto events = parse_events(next.text());
        return !events.empty() && events.front().name == "scan-progress" &&
               events.back().name == "scan-done" && events.back().data == home_;
      },
      30s))
      << next.text();

  // As many streams left behind as the server takes, then a new page and its calls at once.
  ASSERT_NO_FATAL_FAILURE(open_and_leave(16));

  EventReader page(host_, port_, token_);
  std::vector<std::thread> calls;
  std::atomic<int> answered{0};
  for (const char* command : {"home_dir", "rule_count", "scan_info", "home_dir"})
    calls.emplace_back([&, command] {
      auto reply = invoke(command, "{}", auth());
      if (reply && reply->status == 200) ++answered;
    });
  started = invoke("start_scan", json({{"path", home_ + "/tree"}}).dump(), auth());
  for (auto& t : calls) t.join();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->body, R"({"ok":null})");
  EXPECT_EQ(answered, 4);
  EXPECT_TRUE(eventually(
      [&] {
        const std::string text = page.text();
        return text.find("event: scan-progress") != std::string::npos &&
               text.find("event: scan-done") != std::string::npos;
      },
      60s))
      << page.text();
  // Each record once, however many of the streams that held it ended without writing it.
  const auto events = parse_events(page.text());
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const SseEvent& e) { return e.name == "scan-done"; }),
            1)
      << page.text();
}

}  // namespace
}  // namespace kestrin::test
