/*
 * Checks which addresses open_url passes on, using a scripted platform that records what it was
 * asked to open. Each table row gets a fresh platform, so the record holds that row's address or
 * nothing. The separate check_open_url has to give the same result for the same address. A second
 * test lets the platform itself refuse and expects its text inside the error.
 */
#include "lib/open_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scripted_platform.hpp"

namespace {

using sorvik::platform::ScriptedPlatform;

TEST(OpenUrl, OnlyLowerCaseHttpsReachesTheBrowser) {
  struct Case {
    // A std::string, so a row can hold a null byte: "https:/\0/x" is given with its length of 10,
    // where a plain literal would end after 7 bytes.
    std::string url;
    bool opened;
  };
  const Case cases[] = {
      {"https://sorvik.example/download", true},
      {"https://", true},  // exactly the 8 bytes
      {"http://sorvik.example", false},
      {"HTTPS://sorvik.example", false},
      {"Https://sorvik.example", false},
      {"https:/", false},
      {"https:", false},
      {"", false},
      {" https://sorvik.example", false},
      {"mailto:info@sorvik.example", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {std::string("https:/\0/x", 10), false},
  };
  for (const auto& c : cases) {
    ScriptedPlatform platform;
    const auto result = sorvik::open_url(platform, c.url);
    EXPECT_EQ(result.has_value(), c.opened) << c.url;
    // The window's own check in front of its activation check agrees.
    EXPECT_EQ(sorvik::check_open_url(c.url), result) << c.url;
    if (c.opened) {
      EXPECT_EQ(platform.opened_uris(), std::vector<std::string>{c.url});
    } else {
      EXPECT_EQ(result.error(), "Nur https-Adressen werden geöffnet.") << c.url;
      EXPECT_TRUE(platform.opened_uris().empty()) << c.url;
    }
  }
}

TEST(OpenUrl, RefusalByTheSystemCarriesItsText) {
  ScriptedPlatform platform;
  platform.refuse_uris("Operation not supported");
  const auto result = sorvik::open_url(platform, "https://sorvik.example");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Konnte die Adresse nicht öffnen: Operation not supported");
}

}  // namespace
