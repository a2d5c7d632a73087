#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "base/json_util.hpp"
#include "base/messages.hpp"
#include "base/secret.hpp"
#include "lib/command_runner.hpp"
#include "lib/open_url.hpp"
#include "lib/port_watch.hpp"
#include "lib/window_state.hpp"
#include "platform/gtk_platform.hpp"
#include "platform/main_thread.hpp"
#include "platform/udev_port_events.hpp"
#include "window/assets.hpp"
#include "window/desktop.hpp"
#include "window/page_scripts.hpp"
#include "window/shell.hpp"

namespace sorvik::shell {
namespace {

constexpr const char* kScheme = "sorvik";
constexpr std::string_view kOrigin = "sorvik://app";
constexpr std::string_view kPagePrefix = "sorvik://app/";
constexpr const char* kStartPage = "sorvik://app/index.html";
constexpr const char* kAppId = "com.sorvik.desktop";
constexpr const char* kBridgeWorld = "sorvik-bridge";
constexpr const char* kHandlerName = "sorvik";

// Only the page's own files: no inline script, no frames, no plugins, no
// network. The injected bridge scripts are user scripts and not affected.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
    "connect-src 'none'; media-src 'none'; object-src 'none'; frame-src 'none'; child-src 'none'; "
    "worker-src 'none'; manifest-src 'none'; frame-ancestors 'none'; form-action 'none'; base-uri 'none'";

// A call the page is waiting for: its stop request, and the latest progress
// not yet handed to the page. A run reports as often as it likes; the page
// hears the latest state once per turn of the main loop.
struct RunningCall {
  explicit RunningCall(std::int64_t call_id) : id(call_id) {}
  const std::int64_t id;
  std::stop_source stop;
  std::mutex mutex;
  std::optional<progress::Progress> latest;
  bool posted = false;
};

struct Shell {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<platform::Platform> platform;
  std::unique_ptr<CommandRunner> runner;
  std::unique_ptr<platform::PortEventSource> port_events;
  std::unique_ptr<ports::PortWatcher> port_watcher;
  bool page_ready = false;
  bool shown = false;
  // The number of the user's last action that let a command through.
  std::int64_t used_action = 0;
  // The page's calls still running, by the page's id.
  std::map<std::int64_t, std::shared_ptr<RunningCall>> running;
  int exit_status = 0;
  // What is saved at close: the size the window last had while neither
  // maximised nor full screen, and whether it is maximised now.
  window_state::State state;
  bool fullscreen = false;
};

// The window appears once the page has drawn its content, so it never
// flashes empty; building it while the web process starts also keeps the
// window's own set-up off the page's path. A page that never reports
// ready still gets its window after a short wait.
constexpr guint kShowAnywayMs = 1500;

void show_window(Shell& shell) {
  if (shell.shown) return;
  shell.shown = true;
  gtk_widget_show_all(shell.window);
  gtk_window_present(GTK_WINDOW(shell.window));
}

// The window starts focused. A window manager gives it the focus it asks
// for before it is mapped; without one (a kiosk session, a bare X server)
// only a mapped window can take the focus, so it asks again once mapped.
gboolean on_window_mapped(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_window_present(GTK_WINDOW(window));
  return FALSE;
}

void fatal(Shell& shell, const std::string& message) {
  std::fprintf(stderr, "Sorvik: %s\n", message.c_str());
  shell.exit_status = 1;
  gtk_main_quit();
}

// --- Serving the embedded page ----------------------------------------------

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const assets::Asset* asset = uri.starts_with(kPagePrefix) && path != nullptr ? assets::find(path) : nullptr;
  if (asset == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, msg::text(msg::Id::not_found).c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are static: the stream needs no copy and no free.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->data.data(), static_cast<gssize>(asset->data.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->data.size()));
  const std::string content_type(asset->content_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// --- The command bridge -----------------------------------------------------

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::int64_t id;
  bool carries_secret;
};

// The one shell of this process, for work that reaches the main thread
// after a command thread posted it; null once the window is gone.
Shell* g_shell = nullptr;

// A refusal goes back as a reply the page's world reads like a success's:
// the bare message, and the catalogue's key of it for code that must
// recognise it (a cancelled dialog) without reading the words.
std::string failure_json(std::int64_t id, const std::string& message, std::optional<msg::Id> entry) {
  bridge::Json reply = {{"id", id}, {"ok", false}, {"error", message}, {"code", nullptr}};
  if (entry) reply["code"] = std::string(msg::key(*entry));
  return reply.dump(-1, ' ', false, bridge::Json::error_handler_t::replace);
}

void return_json(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& json) {
  JSCValue* value = jsc_value_new_string(context, json.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void refuse_call(WebKitScriptMessageReply* reply, JSCValue* message, std::int64_t id, const std::string& text) {
  return_json(reply, jsc_value_get_context(message), failure_json(id, text, msg::identify(text)));
}

// A success goes back as the whole reply the page's world reads, built
// here in one piece: the bridge world passes it on without parsing, so no
// further copy of a password is made on the way.
// Enough for every reply that carries a password (one account).
constexpr std::size_t kReplyRoom = 4096;

void settle(PendingReply pending, CommandReply& result) {
  if (result) {
    // Written into one buffer, room made first: a buffer that grows leaves
    // its earlier copies behind unwiped.
    std::string json;
    json.reserve(kReplyRoom);
    json += "{\"id\":" + std::to_string(pending.id) + ",\"ok\":true,\"result\":";
    // Device texts are not guaranteed UTF-8; never let the dump throw.
    nlohmann::detail::serializer<bridge::Json> writer(nlohmann::detail::output_adapter<char>(json), ' ',
                                                      nlohmann::detail::error_handler_t::replace);
    writer.dump(*result, false, false, 0);
    json += '}';
    JSCValue* value = jsc_value_new_string(pending.context, json.c_str());
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
    // The page has its copy; ours of a password goes.
    if (pending.carries_secret) {
      secret::wipe(json);
      bridge::wipe_strings(*result);
    }
  } else {
    return_json(pending.reply, pending.context, failure_json(pending.id, result.error().message, result.error().id));
  }
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
  if (g_shell != nullptr) g_shell->running.erase(pending.id);
}

void reject(WebKitScriptMessageReply* reply, const char* message) {
  webkit_script_message_reply_return_error_message(reply, message);
}

void reply_null(WebKitScriptMessageReply* reply, JSCValue* message) {
  JSCValue* null = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, null);
  g_object_unref(null);
}

// One click or key press lets one command through that reaches outside
// the machine: a script in the page must not send data out through the
// browser or the network. The bridge world numbers the user's actions
// since the page loaded; a number that was used, or none (the browser no
// longer counts the user as active), is refused.
bool use_user_action(Shell& shell, std::int64_t action) {
  if (action <= shell.used_action) return false;
  shell.used_action = action;
  return true;
}

// The window's checks in front of a command's own: the arguments, the https
// rule of open_url, then the user's action, in that order.
std::expected<void, std::string> check_user_action(Shell& shell, const bridge::CommandInfo& info,
                                                   const bridge::Json& args, std::int64_t action) {
  if (!info.user_action_refusal) return {};
  if (auto checked = bridge::check_arguments(info, args); !checked) return std::unexpected(checked.error().message);
  if (info.name == "open_url") {
    if (auto allowed = check_open_url(args.at("url").get_ref<const std::string&>()); !allowed) return allowed;
  }
  if (!use_user_action(shell, action)) return std::unexpected(msg::text(*info.user_action_refusal));
  return {};
}

bool is_external_link(std::string_view url) {
  for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
    if (url.starts_with(scheme)) return true;
  }
  return false;
}

// A message from the bridge world is [meta, arguments]: the meta JSON says
// what is asked and by whom, the arguments' JSON comes from the page as it
// was written, so it is parsed once here and never again in the page.
// It is copied, not moved, on its way out of read_message: a moved-from
// short string keeps its bytes, a copy is wiped like the original.
struct Message {
  bridge::Json meta;
  std::string body;
  ~Message() { secret::wipe(body); }
};

std::optional<std::string> string_at(JSCValue* array, guint index) {
  JSCValue* item = jsc_value_object_get_property_at_index(array, index);
  std::optional<std::string> text;
  if (jsc_value_is_string(item)) {
    gchar* raw = jsc_value_to_string(item);
    text.emplace(raw);
    explicit_bzero(raw, std::strlen(raw));
    g_free(raw);
  }
  g_object_unref(item);
  return text;
}

std::optional<Message> read_message(JSCValue* value) {
  if (!jsc_value_is_array(value)) return std::nullopt;
  auto meta = string_at(value, 0);
  auto body = string_at(value, 1);
  if (!meta || !body) {
    if (body) secret::wipe(*body);
    return std::nullopt;
  }
  auto parsed = jsonutil::parse_strict(*meta);
  if (!parsed || !parsed->is_object()) {
    secret::wipe(*body);
    return std::nullopt;
  }
  return Message{std::move(*parsed), std::move(*body)};
}

std::int64_t number_in(const bridge::Json& meta, const char* key) {
  const auto found = meta.find(key);
  return found != meta.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

// Only counts and the phase's name travel to the page: never a name or a
// secret. The bridge world hands the event to the page's call of that id.
void deliver_progress(const std::shared_ptr<RunningCall>& call) {
  std::optional<progress::Progress> latest;
  {
    const std::lock_guard lock(call->mutex);
    latest.swap(call->latest);
    call->posted = false;
  }
  if (!latest || g_shell == nullptr || !g_shell->running.contains(call->id)) return;
  const std::string script = "sorvikProgress(" + std::to_string(call->id) + ",'" +
                             std::string(progress::phase_name(latest->phase)) + "'," + std::to_string(latest->done) +
                             "," + std::to_string(latest->total) + ")";
  webkit_web_view_evaluate_javascript(g_shell->view, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Only port names travel: the page lists the ports itself, in its language.
void deliver_port_news(const ports::PortNews& news) {
  if (g_shell == nullptr || !g_shell->page_ready) return;
  const std::string script =
      "sorvikPorts(" + bridge::Json(news.probe).dump(-1, ' ', false, bridge::Json::error_handler_t::replace) + ")";
  webkit_web_view_evaluate_javascript(g_shell->view, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

// The machine's ports from udev where it runs, else from the watcher's poll;
// the named paths always from the poll.
void watch_ports(Shell& shell, const bridge::Context& commands) {
  std::vector<std::string> named;
  for (const auto& port : commands.extra_ports) named.push_back(port.port_name);
  const auto to_page = [](const ports::PortNews& news) { platform::post_to_main([news] { deliver_port_news(news); }); };
  if (commands.system_ports) {
    shell.port_events = platform::udev_port_events([&shell](const platform::PortEvent& event) {
      if (shell.port_watcher) shell.port_watcher->event(event);
    });
  }
  if (named.empty() && !commands.system_ports) return;
  shell.port_watcher = std::make_unique<ports::PortWatcher>(ports::PortWatch(std::move(named), commands.system_ports),
                                                            shell.port_events != nullptr, to_page);
}

progress::ProgressFn progress_to_page(const std::shared_ptr<RunningCall>& call) {
  return [call](const progress::Progress& step) {
    {
      const std::lock_guard lock(call->mutex);
      call->latest = step;
      if (call->posted) return;
      call->posted = true;
    }
    platform::post_to_main([call] { deliver_progress(call); });
  };
}

void run_invoke(Shell& shell, Message& message, JSCValue* value, WebKitScriptMessageReply* reply) {
  const auto name_field = message.meta.find("name");
  const auto id_field = message.meta.find("id");
  if (name_field == message.meta.end() || !name_field->is_string() || id_field == message.meta.end() ||
      !id_field->is_number_integer()) {
    reject(reply, msg::text(msg::Id::invalid_message).c_str());
    return;
  }
  auto name = name_field->get<std::string>();
  // Arguments that are not JSON at all read as a value no command takes,
  // so the command answers with its argument error naming key and command.
  auto parsed = jsonutil::parse_strict(message.body);
  bridge::Json args = parsed ? std::move(*parsed) : bridge::Json("");
  const bridge::CommandInfo* info = bridge::find_command(name);
  const auto id = id_field->get<std::int64_t>();
  if (info != nullptr) {
    if (auto allowed = check_user_action(shell, *info, args, number_in(message.meta, "activation")); !allowed) {
      if (info->carries_secret) bridge::wipe_strings(args);
      refuse_call(reply, value, id, allowed.error());
      return;
    }
  }
  auto running = std::make_shared<RunningCall>(id);
  shell.running[id] = running;
  bridge::CallOptions call{msg::language(), progress_to_page(running), running->stop.get_token()};
  PendingReply pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                       id, info != nullptr && info->carries_secret};
  shell.runner->submit(
      std::move(name), std::move(args),
      [pending](CommandReply result) mutable {
        if (platform::on_main_thread()) {
          settle(pending, result);
          return;
        }
        platform::post_to_main([pending, result = std::move(result)]() mutable { settle(pending, result); });
      },
      std::move(call));
}

// The page asked to stop one of its runs. Answered here on the main thread,
// never queued behind the run it stops.
void stop_call(Shell& shell, const bridge::Json& meta) {
  const auto found = shell.running.find(number_in(meta, "id"));
  if (found != shell.running.end()) found->second->stop.request_stop();
}

// The page's language as its <html lang> says; the process's otherwise.
msg::Lang language_of(const bridge::Json& meta) {
  const auto lang = meta.find("lang");
  if (lang != meta.end() && lang->is_string()) {
    const auto code = lang->get_ref<const std::string&>();
    if (auto parsed = msg::parse_language(std::string_view(code).substr(0, 2))) return *parsed;
  }
  return msg::language();
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  auto message = read_message(value);
  if (!message) {
    reject(reply, msg::text(msg::Id::invalid_message).c_str());
    return TRUE;
  }
  const auto& meta = message->meta;
  // The handler alone cannot tell frames apart; the bridge world states
  // origin and top frame, and the view must still show our page.
  const auto origin = meta.find("origin");
  const auto top = meta.find("top");
  const char* shown = webkit_web_view_get_uri(shell.view);
  if (origin == meta.end() || *origin != kOrigin || top == meta.end() || *top != true || shown == nullptr ||
      !std::string_view(shown).starts_with(kPagePrefix)) {
    reject(reply, msg::text(msg::Id::foreign_page).c_str());
    return TRUE;
  }
  const auto kind = meta.value("kind", std::string());
  // The start-up benchmark times the page's first message from this line
  // (G_MESSAGES_DEBUG); only known kinds are named, never arguments.
  if (kind == "ready" || kind == "invoke" || kind == "open_link") g_debug("bridge message: %s", kind.c_str());
  if (kind == "ready") {
    shell.page_ready = true;
    show_window(shell);
    reply_null(reply, value);
  } else if (kind == "open_link") {
    const auto url = meta.value("url", std::string());
    if (!is_external_link(url)) {
      reject(reply, msg::text(msg::Id::link_scheme_refused).c_str());
    } else if (!use_user_action(shell, number_in(meta, "activation"))) {
      reject(reply, msg::text(msg::Id::open_url_needs_action).c_str());
    } else if (auto opened = shell.platform->open_uri(url); !opened) {
      const std::string text = msg::text(msg::Id::link_open_failed, {opened.error()});
      reject(reply, text.c_str());
    } else {
      reply_null(reply, value);
    }
  } else if (kind == "invoke") {
    const msg::LanguageScope language(language_of(meta));
    run_invoke(shell, *message, value, reply);
  } else if (kind == "cancel") {
    stop_call(shell, meta);
    reply_null(reply, value);
  } else {
    reject(reply, msg::text(msg::Id::invalid_message).c_str());
  }
  return TRUE;
}

// A new page numbers the user's actions from the start again.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& shell = *static_cast<Shell*>(data);
  shell.used_action = 0;
  // Nobody waits for the old page's runs any more.
  for (auto& [id, call] : shell.running) call->stop.request_stop();
  shell.running.clear();
}

// --- Keeping the view on the page -------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && std::string_view(uri).starts_with(kPagePrefix)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    default: return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// WebKit's own menu offers ways out of the page ("Download Linked File",
// "Open Image in New Window"). Only a field keeps a menu, and only its
// editing entries.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  std::vector<WebKitContextMenuItem*> others;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    switch (webkit_context_menu_item_get_stock_action(entry)) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: break;
      default: others.push_back(entry);
    }
  }
  for (auto* entry : others) webkit_context_menu_remove(menu, entry);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// Nothing is saved behind the user's back: a link with `download`, a
// response the view cannot show.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!shell.page_ready) {
    fatal(shell, msg::text(msg::Id::web_view_failed));
    return;
  }
  // A reload, not a new load: a second history entry would make WebKit
  // refuse the page's window.close().
  webkit_web_view_reload(view);
}

// The page's window.close() (Ctrl+Q, Ctrl+W) closes the window as its
// title bar's button does: delete-event, then gone unless a handler keeps
// it. Emitted at once, since WebDriver takes a view still there after
// "close" for a refusal: gtk_window_close waits for an idle turn, and GTK's
// event path drops the event while a menu holds the grab. WebKit lets a
// page close its window only while the view's history holds one entry;
// the page never navigates.
void on_view_close(WebKitWebView*, gpointer data) {
  GtkWidget* window = static_cast<Shell*>(data)->window;
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  if (GdkWindow* surface = gtk_widget_get_window(window)) event->any.window = GDK_WINDOW(g_object_ref(surface));
  event->any.send_event = TRUE;
  gboolean kept = FALSE;
  g_signal_emit_by_name(window, "delete-event", event, &kept);
  gdk_event_free(event);
  if (!kept) gtk_widget_destroy(window);
}

// --- The window's size between runs -----------------------------------------

std::string window_state_path() {
  gchar* path = g_build_filename(g_get_user_state_dir(), kAppId, "window-state", nullptr);
  std::string result(path);
  g_free(path);
  return result;
}

// The work area of the monitor a new window appears on; unknown (0×0)
// where the display names none.
window_state::Size work_area() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

void restore_window_state(Shell& shell) {
  // A missing or unreadable file starts the window as on its first run.
  const auto text = files::read_whole_file(window_state_path());
  shell.state = window_state::start_state(text ? window_state::parse(*text) : std::nullopt, work_area());
  gtk_window_set_default_size(GTK_WINDOW(shell.window), shell.state.width, shell.state.height);
  if (shell.state.maximized) gtk_window_maximize(GTK_WINDOW(shell.window));
}

// Closing never waits for this: a failure is said once and forgotten.
void save_window_state(const Shell& shell) {
  const std::string path = window_state_path();
  gchar* dir = g_path_get_dirname(path.c_str());
  std::expected<void, std::string> saved;
  if (g_mkdir_with_parents(dir, 0700) != 0) {
    saved = std::unexpected(std::string(g_strerror(errno)) + " (" + dir + ")");
  } else {
    saved = files::write_file_atomically(path, window_state::format(shell.state));
  }
  g_free(dir);
  if (!saved) {
    std::fprintf(stderr, "Sorvik: %s\n", msg::text(msg::Id::window_state_not_saved, {saved.error()}).c_str());
  }
}

// A maximised or full-screen window's size is the screen's, not the one to
// come back to.
void on_size_allocate(GtkWidget* window, GdkRectangle*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.state.maximized || shell.fullscreen) return;
  gtk_window_get_size(GTK_WINDOW(window), &shell.state.width, &shell.state.height);
}

gboolean on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  shell.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Every way of closing ends here: the title bar, the page, the test
// build's driver.
void on_window_destroy(GtkWidget*, gpointer data) {
  save_window_state(*static_cast<Shell*>(data));
  gtk_main_quit();
}

// --- Building the window ----------------------------------------------------

// --- The web process: sandbox and extension ----------------------------------

// WebKit starts its sandbox with these programs and does not fall back by
// itself: where bubblewrap cannot make its namespaces (a container, a
// kernel without unprivileged user namespaces) the view stays blank. So
// the same namespaces are tried once first, with WebKit's own programs.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";
constexpr const char* kSandboxOff = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// Started before GTK, so the probe's namespaces are made while GTK starts;
// asked for its answer when the web view is built.
class SandboxProbe {
 public:
  SandboxProbe() {
    if (!g_file_test(kBubblewrap, G_FILE_TEST_IS_EXECUTABLE) || !g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE)) {
      return;
    }
    const gchar* argv[] = {kBubblewrap,
                           "--unshare-uts",
                           "--unshare-pid",
                           "--unshare-net",
                           "--unshare-ipc",
                           "--die-with-parent",
                           "--ro-bind",
                           "/",
                           "/",
                           "--proc",
                           "/proc",
                           "--dev",
                           "/dev",
                           "/bin/true",
                           nullptr};
    const auto flags =
        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, flags, nullptr, nullptr, &pid_, nullptr)) pid_ = 0;
  }
  ~SandboxProbe() { (void)machine_can(); }
  SandboxProbe(const SandboxProbe&) = delete;
  SandboxProbe& operator=(const SandboxProbe&) = delete;

  // Whether bubblewrap made its namespaces and ran; waits for it once.
  bool machine_can() {
    if (pid_ > 0) {
      int status = 0;
      pid_t done = 0;
      do done = ::waitpid(pid_, &status, 0);
      while (done < 0 && errno == EINTR);
      can_ = done == pid_ && g_spawn_check_wait_status(status, nullptr);
      g_spawn_close_pid(pid_);
      pid_ = 0;
    }
    return can_;
  }

 private:
  GPid pid_ = 0;
  bool can_ = false;
};

// The folder with the web process's extension: installed beside the
// programs' library folder, or in the build tree next to the program.
std::optional<std::string> web_process_extension_dir() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return std::nullopt;
  gchar* bin = g_path_get_dirname(exe);
  g_free(exe);
  std::optional<std::string> found;
  for (const char* relative : {SORVIK_WEB_PROCESS_FROM_BIN, "web-process"}) {
    gchar* dir = g_build_filename(bin, relative, nullptr);
    gchar* module = g_build_filename(dir, "libsorvik-web-process.so", nullptr);
    if (g_file_test(module, G_FILE_TEST_IS_REGULAR)) {
      gchar* canonical = g_canonicalize_filename(dir, nullptr);
      found.emplace(canonical);
      g_free(canonical);
    }
    g_free(module);
    g_free(dir);
    if (found) break;
  }
  g_free(bin);
  return found;
}

void prepare_web_process(WebKitWebContext* context, const Desktop& desktop, SandboxProbe& probe) {
  // WebKit's own switch wins over ours, silently; the user hears of it here.
  const char* off = g_getenv(kSandboxOff);
  const bool switched_off = off != nullptr && *off != '\0';
  const bool sandboxed = desktop.sandbox_allowed(probe.machine_can()) && !switched_off;
  if (sandboxed) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  } else if (switched_off) {
    std::fprintf(stderr, "Sorvik: %s\n", msg::text(msg::Id::sandbox_off_variable, {kSandboxOff}).c_str());
  } else {
    std::fprintf(stderr, "Sorvik: %s\n", msg::text(msg::Id::sandbox_off_bwrap, {kBubblewrap}).c_str());
  }
  const auto extension = web_process_extension_dir();
  if (!extension) {
    std::fprintf(stderr, "Sorvik: %s\n", msg::text(msg::Id::web_extension_missing).c_str());
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, extension->c_str());
  // The system's folders are in the sandbox anyway; a build tree is not.
  if (sandboxed && !extension->starts_with("/usr/")) {
    webkit_web_context_add_path_to_sandbox(context, extension->c_str(), TRUE);
  }
}

WebKitWebContext* make_context() {
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), kAppId, nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), kAppId, nullptr);
  // Local storage lives under the data directory and survives restarts.
  WebKitWebsiteDataManager* data_manager =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, nullptr, nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  return context;
}

WebKitSettings* make_settings() {
  WebKitSettings* settings = webkit_settings_new();
  // A single local page: no compositing, GPU, media, plugins or tools.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_html5_local_storage(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  return settings;
}

WebKitUserContentManager* make_content_manager(Shell& shell, Desktop& desktop) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  desktop.prepare_content(manager);
  // The handler lives in an isolated world: page code and frames cannot see it.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, kBridgeWorld);
  g_signal_connect(manager, "script-message-with-reply-received::sorvik", G_CALLBACK(on_script_message), &shell);
  WebKitUserScript* page_script =
      webkit_user_script_new(world_script(kPageWorldBody).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  WebKitUserScript* bridge_script =
      webkit_user_script_new_for_world(world_script(kBridgeWorldBody).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, bridge_script);
  webkit_user_content_manager_add_script(manager, page_script);
  webkit_user_script_unref(bridge_script);
  webkit_user_script_unref(page_script);
  return manager;
}

}  // namespace

// Loading and starting the GL driver (with Mesa's software renderer that
// means relocating all of LLVM) takes WebKit some 60 ms inside the first
// page load, before it even launches the web process. Bringing the driver
// in on a second core while GTK starts makes that step cheap. Surfaceless,
// so no second connection to the display server is opened from another
// thread; where the platform is not offered, nothing happens. The display
// stays initialised so the driver stays loaded.
class GlDriverWarmUp {
 public:
  GlDriverWarmUp()
      : thread_([] {
          const auto get_platform_display =
              reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
          if (get_platform_display == nullptr) return;
          EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
          if (display != EGL_NO_DISPLAY) eglInitialize(display, nullptr, nullptr);
        }) {}
  ~GlDriverWarmUp() { thread_.join(); }
  GlDriverWarmUp(const GlDriverWarmUp&) = delete;
  GlDriverWarmUp& operator=(const GlDriverWarmUp&) = delete;

 private:
  std::thread thread_;
};

void prepare_environment() {
  // The page is one light document: GTK's own OpenGL, GPU rasterising and
  // DMA-BUF frame transfer only add start-up time (loading and starting a
  // GL driver in two processes) and memory. Set before GTK and WebKit start
  // so the web process inherits it; a value the user set is left alone.
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

int run_window(bridge::Context commands, const std::vector<std::string>& words) {
  auto desktop = make_desktop(words);
  if (!desktop) {
    std::fprintf(stderr, "Sorvik: %s\n", desktop.error().c_str());
    return 2;
  }
  (*desktop)->configure(commands);
  SandboxProbe sandbox_probe;
  const GlDriverWarmUp warm_up;
  // The window's WM_CLASS (X11) and app id (Wayland) name the desktop entry,
  // so docks group the window under its icon; left to itself GTK would make
  // the class the capitalised program name.
  g_set_prgname(kAppId);
  g_set_application_name("Sorvik");
  if (auto ready = platform::init_gtk(kAppId); !ready) {
    std::fprintf(stderr, "Sorvik: %s\n", msg::text(msg::Id::window_cannot_open, {ready.error()}).c_str());
    return 1;
  }
  // Title bars and window switchers take the installed icon by this name.
  gtk_window_set_default_icon_name(kAppId);

  Shell shell;
  g_shell = &shell;
  // The view and its page load come first: the web process then starts
  // while the window is being built.
  WebKitWebContext* context = make_context();
  prepare_web_process(context, **desktop, sandbox_probe);
  (*desktop)->prepare_context(context);
  WebKitSettings* settings = make_settings();
  WebKitUserContentManager* content = make_content_manager(shell, **desktop);
  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            (*desktop)->controlled_by_automation() ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(shell.view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(shell.view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
  webkit_web_view_load_uri(shell.view, kStartPage);

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(shell.window);
  gtk_widget_set_name(shell.window, "main");
  gtk_window_set_role(window, "main");
  gtk_window_set_title(window, "Sorvik");
  gtk_window_set_resizable(window, TRUE);
  restore_window_state(shell);
  g_signal_connect(shell.window, "size-allocate", G_CALLBACK(on_size_allocate), &shell);
  g_signal_connect(shell.window, "window-state-event", G_CALLBACK(on_window_state_event), &shell);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(on_window_destroy), &shell);
  g_signal_connect(shell.window, "map-event", G_CALLBACK(on_window_mapped), nullptr);

  shell.platform = (*desktop)->make_platform(window);
  (*desktop)->attach(shell.view, shell.window);
  commands.platform = shell.platform.get();
  watch_ports(shell, commands);
  shell.runner = std::make_unique<CommandRunner>(std::move(commands));

  // The minimum inner size is the view's: the window cannot shrink below it.
  gtk_widget_set_size_request(GTK_WIDGET(shell.view), window_state::kMinimumSize.width,
                              window_state::kMinimumSize.height);
  gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
  // Keys go to the page from the start, without a click into it first.
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));
  g_timeout_add(
      kShowAnywayMs,
      +[](gpointer data) -> gboolean {
        show_window(*static_cast<Shell*>(data));
        return G_SOURCE_REMOVE;
      },
      &shell);

  gtk_main();
  shell.port_watcher.reset();
  shell.port_events.reset();
  // Posted work that still arrives (a late progress report) finds no page.
  g_shell = nullptr;

  // Closing the window ends the program, even while a command still runs
  // (a stick that does not answer, a dialog left open).
  if (!shell.runner->stop(std::chrono::milliseconds(300))) {
    std::fflush(nullptr);
    std::_Exit(shell.exit_status);
  }
  g_object_unref(context);
  return shell.exit_status;
}

}  // namespace sorvik::shell
