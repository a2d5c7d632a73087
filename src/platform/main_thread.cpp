#include "platform/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

#include "base/messages.hpp"

namespace sorvik::platform {
namespace {

std::atomic<std::thread::id> g_main_thread{};

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void remember_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn) {
  // An explicit source instead of g_main_context_invoke: that one runs the
  // function on the calling thread whenever it can acquire the context,
  // e.g. before the main loop has started.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // The work is the caller's: texts it makes are in the caller's language.
  auto work = [fn = std::move(fn), lang = msg::language()] {
    const msg::LanguageScope language(lang);
    fn();
  };
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(work)), free_posted);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace sorvik::platform
