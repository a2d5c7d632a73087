// The test build's desktop: WebKitWebDriver may drive the window
// (--automation), file dialogs answer from the command line
// (--dialog-answer PATH, --dialog-cancel) and are printed with their title
// (a save dialog with its proposed name), addresses are printed and
// recorded instead of opened, download attempts are printed, and the
// clipboard stays in memory unless --real-clipboard asks for the X
// clipboard. For end-to-end runs against a simulated stick and a local
// server: --drive-root DIR without --demo, --base-url URL and --cacert FILE
// for the update check, and --no-system-ports so that only the --port and
// demo ports are listed; --sandbox-probe-fails starts the view as on a
// machine where bubblewrap cannot run. The page's requests to the core are
// also announced as a "sorvik-test:request" event on the document, so the
// tests can see what the page sends. Never linked into pc_app.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/messages.hpp"
#include "base/version.hpp"
#include "platform/gtk_platform.hpp"
#include "platform/scripted_platform.hpp"
#include "window/desktop.hpp"

namespace sorvik::shell {
namespace {

struct TestOptions {
  bool automation = false;
  bool real_clipboard = false;
  bool system_ports = true;
  bool sandbox_probe_fails = false;
  std::vector<std::optional<std::string>> dialog_answers;
  std::vector<std::string> drive_roots;
  std::string base_url;
  std::string ca_file;
};

constexpr std::array<std::string_view, 4> kValued = {"--dialog-answer", "--drive-root", "--base-url", "--cacert"};

std::expected<TestOptions, std::string> parse_options(const std::vector<std::string>& words) {
  TestOptions options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto& word = words[i];
    if (std::ranges::find(kValued, word) != kValued.end() && i + 1 >= words.size()) {
      return std::unexpected(msg::text(msg::Id::option_needs_value, {word}));
    }
    if (word == "--automation") {
      options.automation = true;
    } else if (word == "--real-clipboard") {
      options.real_clipboard = true;
    } else if (word == "--sandbox-probe-fails") {
      options.sandbox_probe_fails = true;
    } else if (word == "--no-system-ports") {
      options.system_ports = false;
    } else if (word == "--dialog-cancel") {
      options.dialog_answers.emplace_back(std::nullopt);
    } else if (word == "--dialog-answer") {
      options.dialog_answers.emplace_back(words[++i]);
    } else if (word == "--drive-root") {
      options.drive_roots.push_back(words[++i]);
    } else if (word == "--base-url") {
      options.base_url = words[++i];
    } else if (word == "--cacert") {
      options.ca_file = words[++i];
    } else {
      return std::unexpected(msg::text(msg::Id::unknown_option, {word}));
    }
  }
  return options;
}

class TestBuildPlatform final : public platform::Platform {
 public:
  TestBuildPlatform(const TestOptions& options, GtkWindow* parent) {
    for (const auto& answer : options.dialog_answers) scripted_.queue_dialog_answer(answer);
    if (options.real_clipboard) real_ = std::make_unique<platform::GtkPlatform>(parent);
  }
  std::optional<std::string> open_file(const platform::FileDialog& dialog) override {
    std::printf("open_file %s\n", dialog.title.c_str());
    std::fflush(stdout);
    return scripted_.open_file(dialog);
  }
  // The proposed name is what the page chose; the test reads it here.
  std::optional<std::string> save_file(const platform::FileDialog& dialog) override {
    std::printf("save_file %s | %s\n", dialog.title.c_str(), dialog.suggested_name.c_str());
    std::fflush(stdout);
    return scripted_.save_file(dialog);
  }
  std::expected<void, std::string> set_clipboard_text(const std::string& text) override {
    return real_ ? real_->set_clipboard_text(text) : scripted_.set_clipboard_text(text);
  }
  std::expected<std::optional<std::string>, std::string> clipboard_text() override {
    return real_ ? real_->clipboard_text() : scripted_.clipboard_text();
  }
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    std::printf("open_uri %s\n", uri.c_str());
    std::fflush(stdout);
    return scripted_.open_uri(uri);
  }

 private:
  platform::ScriptedPlatform scripted_;
  std::unique_ptr<platform::GtkPlatform> real_;
};

// Runs in the page's world before the window's own script takes its event
// helpers, so it sees each request; arguments go out as the page sent them.
constexpr const char* kRequestObserverScript = R"JS((() => {
  'use strict';
  if (window.top !== window) return;
  const original = EventTarget.prototype.dispatchEvent;
  EventTarget.prototype.dispatchEvent = function (event) {
    if (event.type === 'sorvik-bridge:request' && typeof event.data === 'string') {
      try {
        const [, name] = JSON.parse(event.lastEventId);
        const args = JSON.parse(event.data);
        const detail = JSON.stringify({ kind: 'invoke', name, args });
        original.call(document, new CustomEvent('sorvik-test:request', { detail }));
      } catch {}
    }
    return original.call(this, event);
  };
})();)JS";

class TestBuildDesktop final : public Desktop {
 public:
  explicit TestBuildDesktop(TestOptions options) : options_(std::move(options)) {}

  void prepare_content(WebKitUserContentManager* content) override {
    WebKitUserScript* script = webkit_user_script_new(kRequestObserverScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  bool sandbox_allowed(bool machine_can) const override { return machine_can && !options_.sandbox_probe_fails; }

  void prepare_context(WebKitWebContext* context) override {
    // After the window's own handler, which cancels it: the test sees the
    // attempt.
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
    if (!options_.automation) return;
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  void configure(bridge::Context& context) override {
    context.system_ports = options_.system_ports;
    context.drive_roots.insert(context.drive_roots.end(), options_.drive_roots.begin(), options_.drive_roots.end());
    context.update_base_url = options_.base_url;
    context.update_ca_file = options_.ca_file;
  }
  bool controlled_by_automation() const override { return options_.automation; }
  std::unique_ptr<platform::Platform> make_platform(GtkWindow* parent) override {
    return std::make_unique<TestBuildPlatform>(options_, parent);
  }
  void attach(WebKitWebView* view, GtkWidget* window) override {
    // WebDriver's DELETE session closes the view: the window's own
    // handler of the view's "close" closes the window.
    view_ = view;
    window_ = window;
  }

 private:
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto& self = *static_cast<TestBuildDesktop*>(data);
    gtk_window_present(GTK_WINDOW(self.window_));
    return self.view_;
  }
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Sorvik");
    webkit_application_info_set_version(info, version::kPackageMajor, version::kPackageMinor, version::kPackagePatch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
  }
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    std::printf("download %s\n", webkit_uri_request_get_uri(webkit_download_get_request(download)));
    std::fflush(stdout);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
  }
  static void on_download_failed(WebKitDownload*, GError* error, gpointer) {
    std::printf("download failed: %s\n", error->message);
    std::fflush(stdout);
  }
  static void on_download_finished(WebKitDownload*, gpointer) {
    std::printf("download finished\n");
    std::fflush(stdout);
  }

  TestOptions options_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<Desktop>, std::string> make_desktop(const std::vector<std::string>& words) {
  auto options = parse_options(words);
  if (!options) return std::unexpected(options.error());
  return std::make_unique<TestBuildDesktop>(std::move(*options));
}

}  // namespace sorvik::shell
