#pragma once
// What a build puts behind the window: the desktop services the commands
// use and, in the test build only, automation and scripted answers. The
// shipped program links desktop_gtk.cpp, the test build
// desktop_testbuild.cpp; the window itself has no test code.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "lib/bridge.hpp"
#include "platform/platform.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace sorvik::shell {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The build's own settings for the commands, before the window exists.
  virtual void configure(bridge::Context& /*context*/) {}
  // Before the view is created.
  virtual void prepare_context(WebKitWebContext* /*context*/) {}
  // Scripts of the build's own, placed in the page before the window's.
  virtual void prepare_content(WebKitUserContentManager* /*content*/) {}
  // Whether the web process may run in WebKit's sandbox, given what the
  // machine's probe found; a build may say no where the machine says yes.
  [[nodiscard]] virtual bool sandbox_allowed(bool machine_can) const { return machine_can; }
  [[nodiscard]] virtual bool controlled_by_automation() const { return false; }
  // The services for the commands; dialogs are placed over `parent`.
  [[nodiscard]] virtual std::unique_ptr<platform::Platform> make_platform(GtkWindow* parent) = 0;
  // Once the view and its window exist, before the main loop runs.
  virtual void attach(WebKitWebView* /*view*/, GtkWidget* /*window*/) {}
};

// The build's desktop for the command-line words that start-up left over,
// or the message for a word it does not know.
[[nodiscard]] std::expected<std::unique_ptr<Desktop>, std::string> make_desktop(const std::vector<std::string>& words);

}  // namespace sorvik::shell
