#include "platform/gtk_platform.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "base/messages.hpp"
#include "platform/main_thread.hpp"

namespace sorvik::platform {
namespace {

using PathPromise = std::promise<std::optional<std::string>>;

GtkFileChooserNative* make_chooser(const FileDialog& dialog, bool save, GtkWindow* parent) {
  GtkFileChooserNative* chooser =
      // An empty title leaves the platform's own.
      gtk_file_chooser_native_new(dialog.title.empty() ? nullptr : dialog.title.c_str(), parent,
                                  save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  // Not modal: a modal grab would swallow the main window's close request,
  // and closing the window must end the program even with a dialog open.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), FALSE);
  auto* as_chooser = GTK_FILE_CHOOSER(chooser);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    if (!dialog.suggested_name.empty()) gtk_file_chooser_set_current_name(as_chooser, dialog.suggested_name.c_str());
  }
  for (const auto& filter : dialog.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& ext : filter.extensions) {
      std::string upper = ext;
      std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
      gtk_file_filter_add_pattern(gtk_filter, ("*." + ext).c_str());
      if (upper != ext) gtk_file_filter_add_pattern(gtk_filter, ("*." + upper).c_str());
    }
    gtk_file_chooser_add_filter(as_chooser, gtk_filter);  // takes the floating reference
  }
  return chooser;
}

// Escape gives DELETE_EVENT, not CANCEL: everything but ACCEPT is a cancel.
std::optional<std::string> chosen_path(GtkFileChooserNative* chooser, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  if (name == nullptr) return std::nullopt;
  std::string path(name);
  g_free(name);
  return path;
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PathPromise> promise(static_cast<PathPromise*>(data));
  promise->set_value(chosen_path(GTK_FILE_CHOOSER_NATIVE(dialog), response));
  g_object_unref(dialog);
}

// The password stays in this block only while the clipboard is ours; it is
// wiped when another owner takes over.
struct ClipboardSecret {
  std::string text;
};

enum TargetInfo : guint { kText = 0, kPasswordHint = 1 };

// Offering x-kde-passwordManagerHint = "secret" asks clipboard managers
// (Klipper and others) not to keep the password in their history.
void provide_clipboard(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* secret = static_cast<const ClipboardSecret*>(data);
  if (info == kPasswordHint) {
    static constexpr char kSecret[] = "secret";
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(kSecret), sizeof kSecret - 1);
  } else {
    gtk_selection_data_set_text(selection, secret->text.data(), static_cast<gint>(secret->text.size()));
  }
}

void release_clipboard(GtkClipboard*, gpointer data) {
  auto* secret = static_cast<ClipboardSecret*>(data);
  std::fill(secret->text.begin(), secret->text.end(), '\0');
  delete secret;
}

std::expected<void, std::string> set_clipboard_on_main(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return std::unexpected(msg::text(msg::Id::clipboard_unavailable));
  if (text.empty()) {
    // Clearing: an empty text, no hint needed.
    gtk_clipboard_set_text(clipboard, "", 0);
    return {};
  }
  static const GtkTargetEntry kTargets[] = {
      {const_cast<gchar*>("UTF8_STRING"), 0, kText},
      {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kText},
      {const_cast<gchar*>("STRING"), 0, kText},
      {const_cast<gchar*>("TEXT"), 0, kText},
      {const_cast<gchar*>("x-kde-passwordManagerHint"), 0, kPasswordHint},
  };
  auto* secret = new ClipboardSecret{text};
  if (!gtk_clipboard_set_with_data(clipboard, kTargets, G_N_ELEMENTS(kTargets), provide_clipboard, release_clipboard,
                                   secret)) {
    release_clipboard(clipboard, secret);
    return std::unexpected(msg::text(msg::Id::clipboard_not_taken));
  }
  return {};
}

using ClipboardRead = std::expected<std::optional<std::string>, std::string>;

// One read of the clipboard, shared by the thread that waits for it and
// GTK's callbacks, which may come long after the waiter gave up: an owner
// that never answers is only dropped by GTK after half a minute.
struct PendingRead {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<ClipboardRead> result;
  GMainLoop* nested = nullptr;  // the main thread itself waits in this loop
  // GTK's callbacks answer from the main loop, outside the asking call:
  // they say their failures in the language of the thread that asked.
  msg::Lang language = msg::language();

  // On the main thread, from GTK's callbacks.
  void finish(ClipboardRead outcome) {
    {
      std::lock_guard lock(mutex);
      if (result) return;
      result = std::move(outcome);
    }
    answered.notify_all();
    if (nested != nullptr) g_main_loop_quit(nested);
  }
};

void on_clipboard_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<std::shared_ptr<PendingRead>> read(static_cast<std::shared_ptr<PendingRead>*>(data));
  if (text == nullptr) {
    (*read)->finish(std::unexpected(msg::text_in((*read)->language, msg::Id::clipboard_unreadable)));
  } else {
    (*read)->finish(std::optional<std::string>(text));
  }
}

void on_clipboard_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer data) {
  std::unique_ptr<std::shared_ptr<PendingRead>> read(static_cast<std::shared_ptr<PendingRead>*>(data));
  // No owner, or an owner that offers no text form (an image, files): no text.
  if (targets == nullptr || !gtk_targets_include_text(targets, count)) {
    (*read)->finish(std::optional<std::string>());
    return;
  }
  gtk_clipboard_request_text(clipboard, on_clipboard_text, read.release());
}

// Starts the read on the main thread; the answer arrives from its main loop.
void request_clipboard_text(const std::shared_ptr<PendingRead>& read) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) {
    read->finish(std::unexpected(msg::text_in(read->language, msg::Id::clipboard_unavailable)));
    return;
  }
  gtk_clipboard_request_targets(clipboard, on_clipboard_targets, new std::shared_ptr<PendingRead>(read));
}

ClipboardRead no_answer() { return std::unexpected(msg::text(msg::Id::clipboard_no_answer)); }

}  // namespace

std::expected<void, std::string> init_gtk(const char* program_class) {
  remember_main_thread();
  // GTK's own --class option: set once it has started, the class would miss
  // the leader window it makes while starting.
  std::string class_option = program_class != nullptr ? std::string("--class=") + program_class : std::string();
  char program[] = "sorvik";
  char* words[] = {program, class_option.data(), nullptr};
  int count = program_class != nullptr ? 2 : 1;
  char** argv = words;
  if (!gtk_init_check(&count, &argv)) {
    return std::unexpected(msg::text(msg::Id::no_display));
  }
  return {};
}

std::optional<std::string> GtkPlatform::choose_file(const FileDialog& dialog, bool save) {
  if (on_main_thread()) {
    // Only outside the window's normal flow (commands run elsewhere):
    // a nested loop is the one way to wait here.
    GtkFileChooserNative* chooser = make_chooser(dialog, save, parent_);
    auto path = chosen_path(chooser, gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)));
    g_object_unref(chooser);
    return path;
  }
  auto* promise = new PathPromise;
  auto answer = promise->get_future();
  post_to_main([&dialog, save, promise, parent = parent_] {
    GtkFileChooserNative* chooser = make_chooser(dialog, save, parent);
    g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), promise);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
  return answer.get();
}

std::optional<std::string> GtkPlatform::open_file(const FileDialog& dialog) { return choose_file(dialog, false); }
std::optional<std::string> GtkPlatform::save_file(const FileDialog& dialog) { return choose_file(dialog, true); }

std::expected<void, std::string> GtkPlatform::set_clipboard_text(const std::string& text) {
  return call_on_main([&text] { return set_clipboard_on_main(text); });
}

std::expected<std::optional<std::string>, std::string> GtkPlatform::clipboard_text() {
  auto read = std::make_shared<PendingRead>();
  if (on_main_thread()) {
    // Only outside the window's normal flow: wait in a nested loop that a
    // timer ends if the owner stays silent.
    struct Wait {
      GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
      bool expired = false;
    } wait;
    read->nested = wait.loop;
    request_clipboard_text(read);
    const guint timer = g_timeout_add(
        static_cast<guint>(clipboard_timeout_.count()),
        +[](gpointer data) -> gboolean {
          auto* waiting = static_cast<Wait*>(data);
          waiting->expired = true;
          g_main_loop_quit(waiting->loop);
          return G_SOURCE_REMOVE;
        },
        &wait);
    if (!read->result) g_main_loop_run(wait.loop);
    read->nested = nullptr;
    if (!wait.expired) g_source_remove(timer);
    g_main_loop_unref(wait.loop);
    std::lock_guard lock(read->mutex);
    return read->result ? std::move(*read->result) : no_answer();
  }
  post_to_main([read] { request_clipboard_text(read); });
  std::unique_lock lock(read->mutex);
  if (!read->answered.wait_for(lock, clipboard_timeout_, [&] { return read->result.has_value(); })) {
    return no_answer();
  }
  return std::move(*read->result);
}

std::expected<void, std::string> GtkPlatform::open_uri(const std::string& uri) {
  return call_on_main([&uri]() -> std::expected<void, std::string> {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      std::string message = error != nullptr ? error->message : msg::text(msg::Id::open_url_unknown_error);
      g_clear_error(&error);
      return std::unexpected(message);
    }
    return {};
  });
}

}  // namespace sorvik::platform
