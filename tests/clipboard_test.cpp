/*
 * Checks copying a password to the clipboard and clearing it again, against a scripted platform
 * instead of a real desktop. Each test prepares its own platform, with some content or with writes
 * that fail, calls the function and then looks at what the clipboard holds. Clearing has three
 * outcomes: true when the clipboard was emptied, false when other text was left alone, and an
 * error when the write failed.
 */
#include "clipboard/clipboard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "platform/scripted_platform.hpp"

namespace {

using sorvik::clipboard::clear_clipboard_if;
using sorvik::clipboard::copy_to_clipboard;
using sorvik::platform::ScriptedPlatform;

// Content that is no text gives a placeholder, so a comparison with "" holds only for an actual
// empty text. The pointer from get_if points into the local `content`, which has to outlive it.
std::string text_on(const ScriptedPlatform& platform) {
  const auto content = platform.clipboard();
  const auto* text = std::get_if<std::string>(&content);
  return text != nullptr ? *text : "<kein Text>";
}

TEST(Clipboard, CopyPutsTheTextUnaltered) {
  // Surrounding blanks, a tab, a line feed and non-ASCII letters must survive, as they may belong
  // to a password.
  for (const std::string text : {"  Geheim 1 ", "\tpw\n", "Pässwört€", ""}) {
    ScriptedPlatform platform;
    ASSERT_TRUE(copy_to_clipboard(platform, text));
    EXPECT_EQ(text_on(platform), text);
  }
}

TEST(Clipboard, CopyFailureCarriesTheServiceText) {
  ScriptedPlatform platform;
  platform.fail_clipboard_writes("kein Besitzer");
  const auto copied = copy_to_clipboard(platform, "geheim");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "Kopieren in die Zwischenablage fehlgeschlagen: kein Besitzer");
}

// `cleared` is both the expected return value and the choice of which end state is checked.
struct ClearCase {
  const char* what;
  ScriptedPlatform::ClipboardContent before;
  bool cleared;
};

TEST(Clipboard, ClearOnlyWhileThePasswordIsStillThere) {
  const std::string password = "Geheim-42";
  // Text must match exactly: Geheim-42 with a line feed behind it or a blank in front counts as
  // someone else's. Content that cannot be compared, an image or an unreadable clipboard, is
  // cleared.
  const ClearCase cases[] = {
      {"same text", password, true},
      {"the user copied other text", std::string("Einkaufsliste"), false},
      {"trailing line feed", password + "\n", false},
      {"other letter case", std::string("geheim-42"), false},
      {"leading blank", " " + password, false},
      {"prefix only", std::string("Geheim-4"), false},
      {"empty text", std::string(), false},
      {"an image, no text", ScriptedPlatform::NotText{}, true},
      {"unreadable clipboard", ScriptedPlatform::Unreadable{"Zugriff verweigert"}, true},
  };
  for (const auto& c : cases) {
    ScriptedPlatform platform;
    platform.set_clipboard(c.before);
    const auto result = clear_clipboard_if(platform, password);
    // Separates a failed call from a false answer; the value may only be read once the call has
    // succeeded.
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(*result, c.cleared) << c.what;
    if (c.cleared) {
      EXPECT_EQ(text_on(platform), "") << c.what;
    } else {
      EXPECT_EQ(platform.clipboard(), c.before) << c.what << ": the user's content must stay";
    }
  }
}

TEST(Clipboard, CopyThenClearLeavesAnEmptyText) {
  ScriptedPlatform platform;
  ASSERT_TRUE(copy_to_clipboard(platform, " pw mit Leerzeichen "));
  const auto result = clear_clipboard_if(platform, " pw mit Leerzeichen ");
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_EQ(text_on(platform), "");
}

TEST(Clipboard, ClearFailureCarriesTheServiceText) {
  ScriptedPlatform platform;
  // With no text to compare, clearing goes straight to the write, which is the step that fails
  // here. Different text would have given false without an error.
  platform.set_clipboard(ScriptedPlatform::NotText{});
  platform.fail_clipboard_writes("X-Server weg");
  const auto result = clear_clipboard_if(platform, "geheim");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Leeren der Zwischenablage fehlgeschlagen: X-Server weg");
}

}  // namespace
