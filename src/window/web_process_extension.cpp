// Loaded by WebKit into the web process, which holds the page and with it
// every password the page shows or sends. The window itself cannot be read
// or traced by other programs of the user; without this the web process
// could, because the flag is reset when WebKit starts it with exec.
#include <sys/prctl.h>
#include <webkit2/webkit-web-extension.h>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
