// The update check against a local HTTPS server with a throw-away
// certificate: the request as it arrives, the result, and which message
// each kind of failure gives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli.hpp"
#include "lib/bridge.hpp"
#include "support/tls_test_server.hpp"
#include "update_check/update_check.hpp"

namespace {

using namespace std::chrono_literals;
using sorvik::testing::CannedResponse;
using sorvik::testing::json_response;
using sorvik::testing::TlsTestServer;
using sorvik::update_check::check_for_updates;
using sorvik::update_check::Server;
using sorvik::update_check::UpdateStand;

// The usual answer: the versions passed in by the tests are chosen to lie just below or at these
// two.
constexpr const char* kVersions = R"({"app":{"version":"0.5.2"},"firmware":{"version":"0.3.0.0"}})";

// Passing the certificate file along is what lets the client accept the test server. The default
// limit is ample for a local answer; tests that wait for a timeout pass a shorter one.
Server local(const TlsTestServer& server, std::chrono::milliseconds limit = 3s) {
  return Server{server.base_url(), server.ca_file(), limit};
}

// Splits at CRLF and drops whatever follows the last one. A head that ends in an empty line
// therefore yields an empty last element, which shows that the head was complete.
std::vector<std::string> lines_of(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // `end` gets its value in the condition, before the body or the step reads it.
  for (std::size_t end; (end = head.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(head.substr(start, end - start));
  }
  return lines;
}

TEST(UpdateCheck, SendsOneGetWithTheUserAgentAndNoOtherHeaderOfItsOwn) {
  TlsTestServer server(json_response(kVersions));
  ASSERT_TRUE(check_for_updates("0.5.1.1", std::nullopt, local(server)));
  // Host belongs to HTTP/1.1 itself; the blank line ends the head.
  EXPECT_EQ(lines_of(server.request()),
            (std::vector<std::string>{"GET /downloads/versions.json HTTP/1.1",
                                      "Host: 127.0.0.1:" + std::to_string(server.port()), "User-Agent: Sorvik", ""}));
}

TEST(UpdateCheck, ComparesBothVersionsAndNamesTheDownloadPage) {
  struct Case {
    const char* body;
    std::string app;
    std::optional<std::string> firmware;
    bool app_newer;
    bool firmware_newer;
  };
  const std::vector<Case> cases = {
      {kVersions, "0.5.1.1", "0.3.0.0", true, false},
      {kVersions, "0.5.2", "0.2.9", false, true},
      // No firmware version known: never newer, the newest is still named.
      {R"({"app":{"version":"0.5.2"},"firmware":{"version":"99.0"}})", "0.5.2", std::nullopt, false, false},
      // An empty text is a version passed in; it reads as 0.0.0.0.
      {R"({"app":{"version":"0.5.2"},"firmware":{"version":"0.0.0.1"}})", "0.5.2", "", false, true},
      {R"({"app":{"version":"0.5.2"},"firmware":{"version":"0"}})", "0.5.2", "", false, false},
      // Members beside app and firmware are of no concern.
      {R"({"app":{"version":"0.5.2","datum":"2026-11-30"},"firmware":{"version":"0.3.0.0"},"hinweis":[]})", "0.5.1.1",
       "0.3.0.0", true, false},
  };
  for (const auto& c : cases) {
    // Writes null for a missing firmware version, so that its trace differs from that of the empty
    // text.
    SCOPED_TRACE(std::string(c.body) + " app " + c.app + " firmware " + c.firmware.value_or("null"));
    TlsTestServer server(json_response(c.body));
    const auto result = check_for_updates(c.app, c.firmware, local(server));
    ASSERT_TRUE(result) << result.error();
    // The expected names are read from the same body, so the result must repeat the file's
    // spelling: "0" stays "0" and is not filled up to four parts.
    const auto file = nlohmann::json::parse(c.body);
    EXPECT_EQ(*result,
              (UpdateStand{file["app"]["version"].get<std::string>(), file["firmware"]["version"].get<std::string>(),
                           c.app_newer, c.firmware_newer, server.base_url() + "/downloads/"}));
  }
}

TEST(UpdateCheck, EachFailureGivesItsMessage) {
  // "body too slow" and "body cut short" send the same seven of 200 announced bytes and differ
  // only in the flag: with true the client waits until its limit, with false the answer ends
  // early. The wording shows how far the request got: without any response it is a failed
  // connection, after a head it is an unexpected answer.
  struct Case {
    const char* what;
    CannedResponse response;
    std::string error;  // the whole message, or its start where curl adds its own words
  };
  const std::vector<Case> cases = {
      {"not found", json_response("{}", "404 Not Found"), "Der Server hat mit 404 geantwortet."},
      // Redirects are not followed: the status itself is the answer.
      {"redirect",
       {"HTTP/1.1 301 Moved Permanently\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n", "", false},
       "Der Server hat mit 301 geantwortet."},
      {"body too slow",
       {"HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n", R"({"app":)", true},
       "Unerwartete Antwort vom Server: Operation timed out"},
      {"no response at all", {"", "", true}, "Keine Verbindung zu 127.0.0.1: Operation timed out"},
      {"body cut short",
       {"HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n", R"({"app":)", false},
       "Unerwartete Antwort vom Server: "},
      {"not JSON", json_response("<html>Wartung</html>"),
       "Unerwartete Antwort vom Server: [json.exception.parse_error"},
      {"member missing", json_response(R"({"app":{"version":"0.5.2"}})"),
       "Unerwartete Antwort vom Server: Feld „firmware“ fehlt"},
      {"member twice", json_response(R"({"app":{"version":"1"},"firmware":{"version":"1"},"app":{"version":"9"}})"),
       "Unerwartete Antwort vom Server: doppelter Schlüssel \"app\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TlsTestServer server(c.response);
    // One second, because the rows that time out wait for the whole limit.
    const auto result = check_for_updates("0.5.1.1", "0.3.0.0", local(server, 1s));
    ASSERT_FALSE(result);
    // Only the start is compared, as the words that curl or the JSON parser add may differ between
    // their versions.
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
  }
}

TEST(UpdateCheck, ARefusalEndsTheRequestWithoutReadingTheBody) {
  const std::string body = "<html>Wartungsarbeiten</html>";
  // The body is held back for five seconds while the client may take ten. A client that insisted
  // on reading it would get it in time, so an early departure can only come from the status.
  TlsTestServer server(
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n", body, false,
       5s});
  EXPECT_EQ(check_for_updates("0.5.1.1", "0.3.0.0", local(server, 10s)),
            std::unexpected(std::string("Der Server hat mit 503 geantwortet.")));
  EXPECT_TRUE(server.client_left_before_body());
}

// The body is read up to 1 MiB: a server streaming without end is cut off
// there instead of filling the memory until the time limit.
TEST(UpdateCheck, TheBodyEndsAtOneMebibyte) {
  // Blanks after the JSON value are allowed, so the text can be filled up to exactly 1048576 bytes
  // and still parse; the limit itself is thus accepted.
  const std::string padded = kVersions + std::string(1024 * 1024 - std::string(kVersions).size(), ' ');
  TlsTestServer full(json_response(padded));
  EXPECT_TRUE(check_for_updates("0.5.1.1", std::nullopt, local(full, 8s)));

  // No Content-Length, so the client cannot refuse on the announced size and has to count what
  // arrives. 64 of these 16 KiB pieces make 1 MiB; the next one goes over.
  CannedResponse endless{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n",
                         std::string(16 * 1024, ' ')};
  endless.endless = true;
  TlsTestServer streaming(endless);
  const auto cut = check_for_updates("0.5.1.1", std::nullopt, local(streaming, 8s));
  ASSERT_FALSE(cut);
  // The message must name the size: a client that read on until the eight seconds were over would
  // report a timeout instead.
  EXPECT_EQ(cut.error(), "Unerwartete Antwort vom Server: die Antwort ist größer als 1 MiB");
}

TEST(UpdateCheck, WithoutAServerOrATrustedCertificateThereIsNoConnection) {
  // Declared outside the block because the address has to outlive its server: when the block ends
  // the server is gone, and the address names a port on which it no longer listens.
  std::string closed_port_url;
  {
    TlsTestServer gone(json_response(kVersions));
    closed_port_url = gone.base_url();
  }
  const auto refused = check_for_updates("0.5.1.1", std::nullopt, Server{closed_port_url, "", 1s});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Keine Verbindung zu 127.0.0.1: ")) << refused.error();

  // Without the test's certificate the client's own verification refuses it.
  TlsTestServer server(json_response(kVersions));
  const auto untrusted = check_for_updates("0.5.1.1", std::nullopt, Server{server.base_url(), "", 3s});
  ASSERT_FALSE(untrusted);
  // Both failures share the same beginning; curl's words after it are what proves that the
  // certificate was the cause and not the port.
  EXPECT_TRUE(untrusted.error().starts_with("Keine Verbindung zu 127.0.0.1: SSL certificate problem"))
      << untrusted.error();
}

TEST(UpdateCheck, BridgeAndCliReachTheConfiguredServer) {
  // One server answers both requests, first the bridge's and then the command line's.
  TlsTestServer server(json_response(kVersions));
  sorvik::bridge::Context context;
  context.update_base_url = server.base_url();
  context.update_ca_file = server.ca_file();
  const auto answered =
      sorvik::bridge::dispatch(context, "check_for_updates", {{"appVersion", "0.5.1.1"}, {"firmwareVersion", nullptr}});
  ASSERT_TRUE(answered) << answered.error().message;
  // Compared as text, so the order of the members counts as well, and it is not alphabetical. The
  // null passed as firmware version gives false for the firmware although the newest one is named.
  EXPECT_EQ(answered->dump(), R"({"app_neueste":"0.5.2","firmware_neueste":"0.3.0.0","app_neuer":true,)"
                              R"("firmware_neuer":false,"download_url":")" +
                                  server.base_url() + R"(/downloads/"})");

  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  const int status = sorvik::cli::cli_main(
      {"check-updates", "--firmware", "0.2", "--base-url", server.base_url(), "--cacert", server.ca_file()}, in, out,
      err);
  // A newer version is a result and not an error, so the exit status stays 0.
  EXPECT_EQ(status, 0) << err.str();
  EXPECT_EQ(out.str(),
            "Programm:  neueste 0.5.2, installiert 0.5.1.1 – neuere Version verfügbar\n"
            "Firmware:  neueste 0.3.0.0, auf dem Stick 0.2 – neuere Version verfügbar\n"
            "Download:  " +
                server.base_url() + "/downloads/\n");
}

}  // namespace
