// The stick link's failures in English: the real failures against the
// simulated stick, made under an English caller, and the texts made on the
// exchange's worker and on the main loop in the language of who asked.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/messages.hpp"
#include "platform/main_thread.hpp"
#include "serial/accounts.hpp"
#include "serial/exchange.hpp"
#include "serial/settings.hpp"
#include "support/stick.hpp"

namespace {

using namespace std::chrono_literals;
namespace msg = sorvik::msg;
namespace serial = sorvik::serial;
using sorvik::sim::Fault;
using sorvik::sim::FaultSpec;
using sorvik::sim::SimulatedStick;

constexpr const char* kMissingPort = "/nonexistent/ttySorvik0";

// Abandoned workers finish by themselves; the stick must outlive them.
void wait_for_workers() {
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (serial::running_exchange_workers() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
}

FaultSpec fault(Fault mode, std::chrono::milliseconds interval = 1000ms) {
  FaultSpec spec;
  spec.mode = mode;
  spec.interval = interval;
  spec.duration = 1000ms;
  return spec;
}

class EnglishLinkMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    stick = sorvik::test::start_stick({{"bank", "anna", "geheim", false}});
    ASSERT_NE(stick, nullptr);
    port = stick->port_path();
  }
  void TearDown() override { wait_for_workers(); }

  std::unique_ptr<SimulatedStick> stick;
  std::string port;
};

TEST_F(EnglishLinkMessages, RealFailuresReadInEnglish) {
  // Short limits: the silence is what is tested, not its length.
  serial::ExchangeOptions quick;
  quick.read_timeout = 300ms;
  // A stick that is still within its read time-out when the caller gives up.
  serial::ExchangeOptions impatient;
  impatient.caller_limit = 400ms;
  const auto error_of = [](const auto& result) { return result ? std::string("(no failure)") : result.error(); };
  struct Case {
    const char* name;
    std::optional<FaultSpec> fault;
    std::function<std::string()> run;
    std::string expected;
  };
  const std::string too_long_user(64, 'u');
  const Case cases[] = {
      {"port cannot be opened",
       {},
       [&] { return error_of(serial::list_accounts(kMissingPort, quick)); },
       std::string("Connecting to ") + kMissingPort + " failed: No such file or directory"},
      {"stick stays silent", fault(Fault::silent), [&] { return error_of(serial::get_stick_status(port, quick)); },
       "No answer from the stick. Is it in APP mode?"},
      {"stick refuses to say its version", fault(Fault::refuse),
       [&] { return error_of(serial::get_firmware_version(port, quick)); },
       "This stick reports no version. It is probably still running the old Arduino firmware."},
      {"no account at that place",
       {},
       [&] { return error_of(serial::get_account_secret(port, 9, quick)); },
       "No account data received from the stick."},
      {"name with a semicolon",
       {},
       [&] {
         return error_of(serial::add_account(port, {"a;b", "u", "p"}, false, quick));
       },
       "The name must not contain a semicolon (;)."},
      {"user name too long",
       {},
       [&] {
         return error_of(serial::add_account(port, {"a", too_long_user, "p"}, false, quick));
       },
       "The user name is too long (at most 63 characters)."},
      // Last: the stick goes on with the slow reply after the caller gave up.
      {"reply comes after the caller's limit", fault(Fault::slow_reply),
       [&] { return error_of(serial::list_accounts(port, impatient)); },
       "No answer from the stick (timed out). Is it in APP mode?"},
  };
  const msg::LanguageScope english(msg::Lang::en);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) stick->set_fault(*c.fault);
    EXPECT_EQ(c.run(), c.expected);
    wait_for_workers();
  }
  // Nothing of the refused calls reached the stick's accounts.
  EXPECT_EQ(stick->accounts().size(), 1u);
}

TEST(ExchangeWorker, SaysItsFailureInTheCallersLanguageNotTheProcesss) {
  struct Case {
    msg::Lang process;
    msg::Lang caller;
    std::string expected;
  };
  const Case cases[] = {
      {msg::Lang::de, msg::Lang::en,
       std::string("Connecting to ") + kMissingPort + " failed: No such file or directory"},
      {msg::Lang::en, msg::Lang::de,
       std::string("Verbindung zu ") + kMissingPort + " fehlgeschlagen: No such file or directory"},
  };
  for (const auto& c : cases) {
    msg::set_process_language(c.process);
    const msg::LanguageScope caller(c.caller);
    // The port's failure is made on the exchange's own worker thread.
    const auto reply = serial::send_command(kMissingPort, "STATUS");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.expected);
  }
  msg::set_process_language(msg::Lang::de);
  wait_for_workers();
}

TEST(PostedWork, RunsInTheLanguageOfTheThreadThatPostedIt) {
  std::string said;
  {
    const msg::LanguageScope english(msg::Lang::en);
    sorvik::platform::post_to_main([&said] { said = msg::text(msg::Id::clipboard_no_answer); });
  }
  // This thread runs the default main loop here; its own language is German.
  while (said.empty()) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(said, "The clipboard does not answer.");
}

}  // namespace
