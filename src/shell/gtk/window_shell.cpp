// The application window: one GTK 3 window with a WebKitGTK web view that shows the embedded
// page from the private scheme and reaches the back end through a script message handler.
//
// Threads: everything here runs on the GTK main thread except command bodies, which run on the
// shell's command thread, and EventSink::emit, which the back end calls from any thread. Both
// hand their results back through MainThreadQueue, so WebKit is only ever touched from the main
// thread.

#include "shell/gtk/window_shell.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/command_thread.h"
#include "shell/held_events.h"
#include "shell/links.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrin::shell {

namespace {

constexpr int kInitialWidth = 1100;
constexpr int kInitialHeight = 760;
constexpr int kMinimumWidth = 880;
constexpr int kMinimumHeight = 600;

#ifdef KESTRIN_TEST_HOOKS
// Test hook, only in the window program the tests build for themselves: the path of an HTML file
// served in place of the page's index.html. Everything else (scheme, bridge, link handling) stays
// as it is.
constexpr const char* kTestPageVariable = "KESTRIN_TEST_PAGE";
#endif

// Runs closures on the GTK main thread, in the order they were posted, from any thread. After
// close() (main thread) later posts are dropped.
class MainThreadQueue : public std::enable_shared_from_this<MainThreadQueue> {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    tasks_.push_back(std::move(task));
    if (scheduled_) return;
    scheduled_ = true;
    // The idle source keeps the queue alive until it has run.
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drain,
                    new std::shared_ptr<MainThreadQueue>(shared_from_this()),
                    [](gpointer p) { delete static_cast<std::shared_ptr<MainThreadQueue>*>(p); });
  }

  void close() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }

 private:
  static gboolean drain(gpointer data) {
    auto& self = *static_cast<std::shared_ptr<MainThreadQueue>*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self->mutex_);
      batch.swap(self->tasks_);
      self->scheduled_ = false;
    }
    for (auto& task : batch) task();
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool closed_ = false;
};

// The window's event channel: each event becomes a call of window.__kestrinEvent(name, payload)
// in the page, made on the main thread. Events are held while the page is loading and released
// when it posts its ready message.
class PageEvents final : public commands::EventSink,
                         public std::enable_shared_from_this<PageEvents> {
 public:
  explicit PageEvents(std::shared_ptr<MainThreadQueue> main) : main_(std::move(main)) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::string script =
        "if (typeof window.__kestrinEvent === \"function\") window.__kestrinEvent(" +
        json_text(nlohmann::json(std::string(event))) + ", " + json_text(payload) + ");";
    main_->post([self = shared_from_this(), script = std::move(script)]() mutable {
      self->deliver(std::move(script));
    });
  }

  // The rest runs on the main thread only.
  void attach(WebKitWebView* view) { view_ = view; }
  void detach() {
    view_ = nullptr;
    held_.clear();
  }
  void page_loading() { ready_ = false; }
  void page_ready() {
    ready_ = true;
    // Without a view nothing is held (detach clears it).
    if (view_ == nullptr) return;
    for (const std::string& script : held_.drain()) run(script);
  }

 private:
  void deliver(std::string script) {
    if (view_ == nullptr) return;
    if (ready_) return run(script);
    held_.hold(std::move(script));
  }

  void run(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  std::shared_ptr<MainThreadQueue> main_;
  WebKitWebView* view_ = nullptr;
  bool ready_ = false;
  HeldEvents held_;  // for a page that has not said it is ready
};

#ifdef KESTRIN_TEST_HOOKS
std::optional<std::string> read_whole_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif

class WindowShell final : public Shell {
 public:
  static Result<std::unique_ptr<Shell>> create(std::unique_ptr<WindowClaim> claim);
  ~WindowShell() override;

  std::shared_ptr<commands::EventSink> events() override { return events_; }
  int run(CommandHandler handler) override;
  void set_open_handler(const OpenHandler& handler) override { opened_ = handler; }

 private:
  WindowShell() = default;

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
  static void on_destroy(GtkWidget* window, gpointer self);
  void pick_folder(std::uint64_t call);

  void answer(std::uint64_t call, const nlohmann::ordered_json& envelope);
  void drop_pending_calls();

  // A page call waiting for its reply; both references are released when it is answered.
  struct PendingCall {
    WebKitScriptMessageReply* reply;
    JSCContext* context;  // of the received message: the reply value is built in it
  };

  std::shared_ptr<MainThreadQueue> main_ = std::make_shared<MainThreadQueue>();
  std::shared_ptr<PageEvents> events_ = std::make_shared<PageEvents>(main_);
  std::optional<std::string> test_page_;  // set only by the test hook
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<CommandThread> commands_;
  std::unordered_map<std::uint64_t, PendingCall> pending_;
  std::uint64_t next_call_ = 1;
  std::unique_ptr<WindowClaim> claim_;  // may be null: no other launch reaches this window
  OpenHandler opened_;
};

Result<std::unique_ptr<Shell>> WindowShell::create(std::unique_ptr<WindowClaim> claim) {
  std::unique_ptr<WindowShell> shell(new WindowShell);
#ifdef KESTRIN_TEST_HOOKS
  if (const char* test_page = std::getenv(kTestPageVariable);
      test_page != nullptr && *test_page != '\0') {
    shell->test_page_ = read_whole_file(test_page);
    if (!shell->test_page_)
      return Error{std::string("cannot read the page named by ") + kTestPageVariable};
  }
#endif

  // The application id: the desktop entry's name, so that a desktop matches the window to it.
  g_set_prgname(KESTRIN_APP_ID);
  g_set_application_name("Kestrin");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display == nullptr || *display == '\0') display = std::getenv("DISPLAY");
    return Error{std::string("cannot open the display ") +
                 (display != nullptr ? display : "(none)")};
  }

  // The private scheme: secure and CORS-enabled, so module scripts and fetch treat it as one
  // origin. Registered before anything is loaded.
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  std::string scheme(kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &WindowShell::on_scheme_request,
                                         shell.get(), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::kestrin",
                   G_CALLBACK(&WindowShell::on_message), shell.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "kestrin",
                                                                              nullptr)) {
    g_object_unref(content);
    return Error{"cannot install the page's message handler"};
  }

  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);  // the view holds it
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (view == nullptr || window == nullptr)
    return Error{"cannot create the window or its web view"};
  shell->window_ = window;
  shell->view_ = WEBKIT_WEB_VIEW(view);

  gtk_window_set_title(GTK_WINDOW(window), "Kestrin");
  gtk_window_set_icon_name(GTK_WINDOW(window), "kestrin");
  gtk_window_set_default_size(GTK_WINDOW(window), kInitialWidth, kInitialHeight);
  GdkGeometry hints{};
  hints.min_width = kMinimumWidth;
  hints.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), view);

  g_signal_connect(view, "decide-policy", G_CALLBACK(&WindowShell::on_decide_policy), shell.get());
  g_signal_connect(view, "create", G_CALLBACK(&WindowShell::on_create), shell.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(&WindowShell::on_load_changed), shell.get());
  g_signal_connect(view, "context-menu", G_CALLBACK(&WindowShell::on_context_menu), shell.get());
  g_signal_connect(window, "destroy", G_CALLBACK(&WindowShell::on_destroy), shell.get());
  shell->events_->attach(shell->view_);

  // The desktop's key for quitting an application: it closes the one window, as its close
  // button does. Taken by the window before the page sees the key.
  GtkAccelGroup* keys = gtk_accel_group_new();
  gtk_accel_group_connect(keys, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new_swap(G_CALLBACK(gtk_window_close), window, nullptr));
  gtk_window_add_accel_group(GTK_WINDOW(window), keys);
  g_object_unref(keys);  // the window holds it

  if (claim) {
    WindowShell* self = shell.get();
    claim->on_open([self](const std::string& path, StartView asked) {
      if (self->window_ == nullptr) return;
      gtk_window_present(GTK_WINDOW(self->window_));
      if (!path.empty() && self->opened_) self->opened_(path, asked);
    });
    shell->claim_ = std::move(claim);
  }
  return std::unique_ptr<Shell>(std::move(shell));
}

WindowShell::~WindowShell() {
  events_->detach();
  main_->close();
  if (window_ != nullptr) {  // run() never ran: no main loop to quit
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  drop_pending_calls();
}

int WindowShell::run(CommandHandler handler) {
  commands_ = std::make_unique<CommandThread>(std::move(handler));
  gtk_widget_show_all(window_);
  std::string start(kPageStartUri);
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_main();

  // The window is gone. Nothing more reaches the page; the running command may finish, queued
  // ones are dropped.
  events_->detach();
  main_->close();
  commands_.reset();
  drop_pending_calls();
  return EXIT_SUCCESS;
}

void WindowShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WindowShell*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  bool our_host = uri != nullptr && g_uri_get_host(uri) != nullptr &&
                  std::string_view(g_uri_get_host(uri)) == "app";
  if (uri != nullptr) g_uri_unref(uri);

  std::optional<Asset> asset;
  if (our_host) {
    if (self->test_page_ && (path == "/" || path == "/index.html"))
      asset = Asset{std::string(mime_type_for(".html")), *self->test_page_};
    else
      asset = load_asset(path);
  }
  const bool found = asset.has_value();
  if (!found) asset = Asset{"text/plain; charset=utf-8", "not found"};

  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  // Also as a header, so that the page's fetch() sees the type as it would from a server.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_response_set_status(response, found ? 200 : 404, found ? "OK" : "Not Found");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean WindowShell::on_message(WebKitUserContentManager*, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WindowShell*>(data);
  std::uint64_t call = self->next_call_++;
  self->pending_.emplace(call,
                         PendingCall{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))});

  gchar* text = jsc_value_to_json(message, 0);
  auto parsed = text != nullptr ? parse_page_call(text)
                                : Result<PageCall>(Error{"a message to the back end must be JSON"});
  g_free(text);
  if (!parsed) {
    self->answer(call, {{"err", parsed.error()}});
  } else if (parsed->command == kReadyCommand) {
    self->events_->page_ready();
    self->answer(call, {{"ok", nullptr}});
  } else if (parsed->command == kPickFolderCommand) {
    self->pick_folder(call);
  } else {
    self->commands_->submit(std::move(parsed->command), std::move(parsed->args),
                            [self, main = self->main_, call](const commands::CommandReply& result) {
                              main->post([self, call, envelope = reply_envelope(result)] {
                                self->answer(call, envelope);
                              });
                            });
  }
  return TRUE;
}

// The desktop's own folder chooser (through the portal where there is one), over the window and
// not blocking it. The call is answered with the chosen folder's path, or null when the user
// cancels.
void WindowShell::pick_folder(std::uint64_t call) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Choose a folder to scan", GTK_WINDOW(window_),
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (const char* home = g_get_home_dir(); home != nullptr)
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), home);
  struct Picking {
    WindowShell* shell;
    std::uint64_t call;
  };
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        const auto* picking = static_cast<Picking*>(data);
        nlohmann::ordered_json chosen = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = util::text::lossy_utf8(path);
            g_free(path);
          }
        }
        picking->shell->answer(picking->call, {{"ok", chosen}});
        g_object_unref(dialog);
      }),
      new Picking{this, call}, [](gpointer data, GClosure*) { delete static_cast<Picking*>(data); },
      static_cast<GConnectFlags>(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void WindowShell::answer(std::uint64_t call, const nlohmann::ordered_json& envelope) {
  auto it = pending_.find(call);
  if (it == pending_.end()) return;
  auto [reply, context] = it->second;
  pending_.erase(it);
  // Sent as JSON text, which the page parses: an object handed across WebKit's processes arrives
  // with its keys in another order.
  std::string text = json_text(envelope);
  if (JSCValue* value = jsc_value_new_string(context, text.c_str()); value != nullptr) {
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, "the reply could not be built");
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

void WindowShell::drop_pending_calls() {
  for (auto& [call, pending] : pending_) {
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
  }
  pending_.clear();
}

// Carries out the route of a navigation; true when it may load in the window.
bool follow_link(const std::string& uri, LinkTarget target) {
  switch (route_link(uri, target)) {
    case LinkRoute::load:
      return true;
    case LinkRoute::open_outside:
      if (auto opened = open_with_default_app(uri); !opened) util::log_line(opened.error());
      return false;
    case LinkRoute::refuse:
      return false;
  }
  return false;
}

std::string request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri != nullptr ? uri : "";
}

// Navigations of the window itself, and links that ask for a new window (target=_blank).
gboolean WindowShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto target = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? LinkTarget::new_window
                                                                      : LinkTarget::same_window;
  if (follow_link(request_uri(action), target))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open() asks for a new view directly. There is only ever one window: the address goes
// where a new-window link would, and no view is made.
GtkWidget* WindowShell::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  follow_link(request_uri(action), LinkTarget::new_window);
  return nullptr;
}

void WindowShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document is coming: its listeners are not installed until it says so.
  if (event == WEBKIT_LOAD_STARTED) static_cast<WindowShell*>(data)->events_->page_loading();
}

// Whether the window keeps one of WebKit's own menu items: those that edit a text field or copy a
// selection. Going back, forward, stopping or reloading would take the application's page away,
// and opening links, images or the inspector has no place in it.
bool keeps_menu_item(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return true;
    default:
      return false;
  }
}

// WebKit's menu, asked for where the page showed none of its own (the page shows its own on the
// map and the list, and WebKit then asks nothing): only its editing items stay, so a text field
// keeps Cut, Copy and Paste; with none left, no menu opens.
gboolean WindowShell::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                      WebKitHitTestResult*, gpointer) {
  std::vector<WebKitContextMenuItem*> dropped;
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    if (webkit_context_menu_item_is_separator(item) ||
        !keeps_menu_item(webkit_context_menu_item_get_stock_action(item)))
      dropped.push_back(item);
  }
  for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void WindowShell::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WindowShell*>(data);
  self->events_->detach();
  self->window_ = nullptr;
  self->view_ = nullptr;
  gtk_main_quit();
}

}  // namespace

Result<std::unique_ptr<Shell>> make_window_shell(std::unique_ptr<WindowClaim> claim) {
  return WindowShell::create(std::move(claim));
}

}  // namespace kestrin::shell
