// What the daemon answers a local client through the real link (named
// pipes, the daemon on the UPS simulator): codes that nothing answers, a
// record with one refused setting, schedule items the planning could not
// read, and a request whose items do not end cleanly.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "comm/gcip.h"
#include "tests/peer/gcippeer.h"
#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"

using gktest::IniValue;
using gktest::IsFifo;
using gktest::Sandbox;

namespace {

std::string Framed(const std::string& body) { return GcipProtocol::Prefix(body.size()) + body; }

TEST(WarddAnswers, EveryRefusalAndEveryCodeNothingAnswersIsToldAsSuch) {
  upssim::SimProcess sim;
  ASSERT_TRUE(sim.Ok()) << sim.Error();
  Sandbox box(Sandbox::DaemonIni(sim.Link(), "[Shutdown]\n WeeklyShutdownTime = 5:00 PM\n").c_str());
  pid_t pid = box.Start({{"-n", "-u"}});
  ASSERT_TRUE(Sandbox::WaitFor([&] { return box.HasEvent("100200 "); })) << box.Stderr(pid) << box.ErrorLog();
  ASSERT_TRUE(Sandbox::WaitFor([&] { return IsFifo(box.TmpDir() + "/pub_dlisten"); })) << box.ErrorLog();
  gkpeer::PipeClient client(box.TmpDir(), 4300);
  ASSERT_TRUE(client.Announce());
  ASSERT_EQ(client.Handshake(), 0);
  ASSERT_EQ(client.Hello(), 0);

  struct {
    const char* what;
    const char* request;
    const char* reply;
  } cases[] = {
      // Inside the routed ranges, answered by nobody: 5, the value as sent.
      {"Get 3999", "|1|public|0|21|0|0|3999~x|", "|1|public|0|21|5|1|3999~x|"},
      {"Get 6999", "|1|public|0|22|0|0|6999~x|", "|1|public|0|22|5|1|6999~x|"},
      {"Get 8999", "|1|public|0|23|0|0|8999~x|", "|1|public|0|23|5|1|8999~x|"},
      {"Get 10500", "|1|public|0|24|0|0|10500~x|", "|1|public|0|24|5|1|10500~x|"},
      {"Get 2999", "|1|public|0|25|0|0|2999~x|", "|1|public|0|25|5|1|2999~|"},
      {"Set 3999", "|1|public|1|26|0|0|3999~x|", "|1|public|1|26|5|1|3999~x|"},
      {"Set 10500", "|1|public|1|27|0|0|10500~x|", "|1|public|1|27|5|1|10500~x|"},
      {"Get 8005", "|1|public|0|40|0|0|8005~x|", "|1|public|0|40|5|1|8005~x|"},
      {"Set 8999", "|1|public|1|41|0|0|8999~x|", "|1|public|1|41|5|1|8999~x|"},
      // Answered, with nothing to read or to change.
      {"Get 8409", "|1|public|0|42|0|0|8409~x|", "|1|public|0|42|0|0|8409~x|"},
      {"Set 8004", "|1|public|1|43|0|0|8004~5|", "|1|public|1|43|0|0|8004~5|"},
      // Numbers with blanks around them: stored without them.
      {"first delay", "|1|public|9|44|0|0|22000\t10017~ 45 ~|", "|1|public|9|44|0|0|22000\t10017~ 45 ~|"},
      {"warning time", "|1|public|1|45|0|0|8020~ 05|", "|1|public|1|45|0|0|8020~ 05|"},
      {"warning time read", "|1|public|0|46|0|0|8020~|", "|1|public|0|46|0|0|8020~05|"},
      // A record answers its first refusal (the address), whatever follows.
      {"user record", "|1|public|9|28|0|0|6101\t6001~ann\t6009~ann@@example.com\t6005~5551234~|",
       "|1|public|9|28|35|1|6101\t6001~ann\t6009~ann@@example.com\t6005~5551234~|"},
      // Schedule items the planning could not read.
      {"weekly time", "|1|public|1|29|0|0|8009~25:99 PM|", "|1|public|1|29|35|1|8009~25:99 PM|"},
      {"weekly day", "|1|public|1|30|0|0|8008~Mondy|", "|1|public|1|30|35|1|8008~Mondy|"},
      {"lead", "|1|public|1|31|0|0|8001~ten minutes|", "|1|public|1|31|35|1|8001~ten minutes|"},
      {"wake-up time", "|1|public|1|32|0|0|8016~7:00 XM|", "|1|public|1|32|35|1|8016~7:00 XM|"},
      {"a good time", "|1|public|1|33|0|0|8011~6:15 PM|", "|1|public|1|33|0|0|8011~6:15 PM|"},
      // Items that do not end cleanly: nothing done, the error told at once.
      {"garbled", "|1|public|1|34|0|0|8009~1:00 PM|8011~", "|1|public|1|34|35|2|"},
  };
  for (auto& c : cases) {
    std::string reply;
    ASSERT_EQ(client.Exchange(Framed(c.request), &reply, 5000), 0) << c.what;
    EXPECT_EQ(reply, Framed(c.reply)) << c.what;
  }
  std::string ini = box.Inst().ReadIni();
  EXPECT_EQ(IniValue(ini, "ann", "PagerNumber"), "5551234");
  EXPECT_EQ(IniValue(ini, "ann", "EMailAddress"), "");
  EXPECT_EQ(IniValue(ini, "Shutdown", "WeeklyShutdownTime"), "5:00 PM");
  EXPECT_EQ(IniValue(ini, "Shutdown", "DailyShutdownTime"), "6:15 PM");
  EXPECT_EQ(IniValue(ini, "LineFail", "ShutdownDelay"), "45");
  EXPECT_EQ(sim.Control("get q"), "ok 05") << "the UPS took the warning time";
  kill(pid, SIGTERM);
  EXPECT_EQ(box.Wait(pid), 255);
}

}  // namespace
