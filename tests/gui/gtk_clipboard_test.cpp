// The real GTK clipboard under Xvfb, checked from a second X client (xclip)
// while the main thread keeps serving the selection from its main loop.
// A hung program that owns the clipboard is a raw X window on a second
// connection whose events nobody reads.

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "clipboard/clipboard.hpp"
#include "platform/gtk_platform.hpp"
#include "platform/main_thread.hpp"

// Last: its macros (None, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

using sorvik::platform::GtkPlatform;

// Output of a shell command (xclip as the other program on the desktop).
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(("timeout 5 " + command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string xclip_out(const std::string& target) { return run("xclip -o -selection clipboard -t " + target); }

// Another program takes the clipboard; xclip stays in the background
// serving it until someone else takes it over. Its background copy takes
// the selection only after the foreground one has returned, so wait until
// the clipboard hands out the new content.
void other_program_copies(const std::string& bytes, const std::string& target) {
  FILE* pipe = popen(("xclip -i -selection clipboard -t " + target + " >/dev/null 2>&1").c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), pipe);
  pclose(pipe);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (xclip_out(target) == bytes) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << "xclip never took the clipboard for " << target;
}

class GtkClipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(sorvik::platform::init_gtk()) << "needs an X display (xvfb-run)"; }

  // Runs `body` on a command thread while this thread runs the main loop,
  // the way the window uses the platform.
  template <class Body>
  void from_command_thread(Body body) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread worker([&] {
      body();
      sorvik::platform::post_to_main([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    worker.join();
    g_main_loop_unref(loop);
  }

  GtkPlatform platform;
};

TEST_F(GtkClipboard, PasswordIsOfferedWithTheManagerHint) {
  const std::string password = " Pässwort 1 ";
  from_command_thread([&] {
    ASSERT_TRUE(sorvik::clipboard::copy_to_clipboard(platform, password));
    const std::string targets = xclip_out("TARGETS");
    for (const char* target :
         {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "x-kde-passwordManagerHint"}) {
      EXPECT_NE(targets.find(target), std::string::npos) << target << " missing in:\n" << targets;
    }
    EXPECT_EQ(xclip_out("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(xclip_out("UTF8_STRING"), password);
    EXPECT_EQ(xclip_out("text/plain\\;charset=utf-8"), password);
    const auto read_back = platform.clipboard_text();
    ASSERT_TRUE(read_back && *read_back);
    EXPECT_EQ(**read_back, password);

    const auto cleared = sorvik::clipboard::clear_clipboard_if(platform, password);
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(*cleared);
    EXPECT_EQ(xclip_out("UTF8_STRING"), "");
  });
}

TEST_F(GtkClipboard, ClearLeavesOtherProgramsTextAndReplacesAnImage) {
  from_command_thread([&] {
    ASSERT_TRUE(sorvik::clipboard::copy_to_clipboard(platform, "geheim"));
    other_program_copies("Einkaufsliste", "UTF8_STRING");
    const auto kept = sorvik::clipboard::clear_clipboard_if(platform, "geheim");
    ASSERT_TRUE(kept);
    EXPECT_FALSE(*kept);
    EXPECT_EQ(xclip_out("UTF8_STRING"), "Einkaufsliste");

    other_program_copies("\x89PNG\r\n\x1a\n", "image/png");
    const auto image = platform.clipboard_text();
    ASSERT_TRUE(image);
    EXPECT_FALSE(*image) << "an image is no text";
    const auto cleared = sorvik::clipboard::clear_clipboard_if(platform, "geheim");
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(*cleared);
    EXPECT_EQ(xclip_out("TARGETS").find("image/png"), std::string::npos);
  });
}

TEST_F(GtkClipboard, CallsOnTheMainThreadItselfDoNotWaitForThemselves) {
  ASSERT_TRUE(platform.set_clipboard_text("direkt"));
  const auto text = platform.clipboard_text();
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text, "direkt");
}

// A hung program: it owns the clipboard but never reads its requests.
class SilentOwner {
 public:
  SilentOwner() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, clipboard, window, CurrentTime);
    owns_ = XGetSelectionOwner(display_, clipboard) == window;
  }
  ~SilentOwner() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  SilentOwner(const SilentOwner&) = delete;
  SilentOwner& operator=(const SilentOwner&) = delete;
  [[nodiscard]] bool owns() const { return owns_; }

 private:
  Display* display_;
  bool owns_ = false;
};

// Last in the file: GTK itself keeps waiting for the silent owner for half
// a minute, which would hold up later reads in this process.
TEST_F(GtkClipboard, AnOwnerThatNeverAnswersCountsAsUnreadableAndIsReplaced) {
  GtkPlatform impatient(nullptr, std::chrono::milliseconds(300));
  const auto describe = [](const auto& read) {
    return !read ? "error: " + read.error() : *read ? "text: " + **read : std::string("no text");
  };
  SilentOwner owner;
  ASSERT_TRUE(owner.owns());
  // Asked on the main thread itself, it waits in a nested loop.
  const auto direct = impatient.clipboard_text();
  EXPECT_FALSE(direct) << describe(direct);
  from_command_thread([&] {
    const auto read = impatient.clipboard_text();
    ASSERT_FALSE(read) << describe(read);
    EXPECT_EQ(read.error(), "Die Zwischenablage antwortet nicht.");
    // Unreadable means cleared: the password may still be there.
    const auto cleared = sorvik::clipboard::clear_clipboard_if(impatient, "geheim");
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_TRUE(*cleared);
    EXPECT_EQ(xclip_out("UTF8_STRING"), "");
  });
}

}  // namespace
