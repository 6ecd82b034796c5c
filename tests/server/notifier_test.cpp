// User notification through the real dispatcher on the injected clock: what
// each event starts (script, arguments, files with their contents and
// modes, and when), repetition until a cancelling event, the suppressed
// answer to a notice never sent, the final notices delivered at once, the
// files removed once the script has ended, and the clients' settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/notifier.h"
#include "server/shutdown.h"
#include "tests/server/actionrig.h"

namespace {

using gktest::ActionRig;
using gktest::Started;

// Drives the notifier on a rig made from these texts and users plus the sections a test adds. The
// tests send events, move the clock and compare the recorded starts and the count of waiting
// notices; one adds the real shutdown responder to check the order of the two. A notice waits for
// its delay, 5 by default, and can be cancelled until then, so the moment of the second event
// decides what a test sees. Of the users, bob is not enabled and dora has no address, which makes
// both unreachable.
const char kTexts[] =
    "[PopupText]\n 2000 = Power failed at #HOSTNAME#\n"
    "[EventText]\n 100300 = Line good on #HOSTNAME#\n 200000 = Event text of the line failure\n"
    "[ann]\n NotificationEnabled = yes\n NotificationAddress = ann\n"
    "[bob]\n NotificationAddress = bob\n"
    "[carl]\n NotificationEnabled = YES\n NotificationAddress = carl@pts/2\n"
    "[dora]\n NotificationEnabled = YES\n"
    "[eve]\n NotificationEnabled = YES\n NotificationAddress = -eve\n";

FlexParts NotifierOnly() {
  FlexParts p;
  p.notifier = [](FlexManager* fm) -> Responder* { return new Notifier(fm); };
  return p;
}

// `extra` follows the [eve] section, so it must begin with a section header or its keys would
// become eve's.
class NotifierRig : public ActionRig {
 public:
  explicit NotifierRig(const std::string& extra = "") : ActionRig(kTexts + extra, NotifierOnly()) {}
  std::string Script(const char* name) const { return inst.InInstall(name); }
};

TEST(NotifierTest, WhatEachEventStarts) {
  struct Case {
    const char* what;
    std::string ini;
    bool second_table;
    int code;
    const char* value;
    long at;                   // -1: nothing starts
    const char* script;
    // Their number also fixes the length of the command line: the script and one argument for each
    // file.
    std::vector<std::string> files;  // contents of the file arguments, in order
  };
  const std::string failure = gktest::Golden("notify_linefail.msg");
  // The line failure has a popup text and an event text, and the popup text is the one sent.
  // Without either, administrators get a made-up "Notify message" line and users get nothing. The
  // remaining time in a warning is counted from the notice: the shutdown begins 300 seconds after
  // the failure, and 300 - 5 = 295 seconds, or 4 minutes and 55 seconds.
  const Case cases[] = {
      {"a line failure with the defaults", "", false, 202, "311", 5, kWallScript, {failure}},
      {"the line's return to some users",
       "[LineGood]\n NotifyType = Some\n NotifyUserList = ann,bob,carl,dora,eve\n", false, 202, "312", 5,
       kNotifierScript, {gktest::Golden("notify_some.users"), gktest::Golden("notify_some.msg")}},
      {"administrators without a configured text",
       "[CommunicationEstablished]\n Actions = LA\n AdminNotifyUserList = carl\n AdminNotifyDelay = 0\n", false, 207,
       "302", 1, kNotifierScript, {"carl@pts/2\n", "\nNotify message 100200\n"}},
      {"users without a configured text", "[CommunicationEstablished]\n Actions = LU\n", false, 207, "302", -1,
       nullptr, {}},
      {"a type that names no way of notifying", "[LineGood]\n NotifyType = Domain\n", false, 202, "312", -1, nullptr,
       {}},
      {"some users, none of them reachable", "[LineGood]\n NotifyType = Some\n NotifyUserList = bob,dora\n", false,
       202, "312", -1, nullptr, {}},
      {"notifications switched off", "[Messaging]\n EnablePopups = No\n", false, 202, "311", -1, nullptr, {}},
      {"a delay of 0 becomes one second", "[LineGood]\n NotifyDelay = 0\n", false, 202, "312", 1, kWallScript,
       {gktest::Golden("notify_some.msg")}},
      {"a longer delay", "[LineGood]\n NotifyDelay = 42\n", false, 202, "312", 42, kWallScript,
       {gktest::Golden("notify_some.msg")}},
      {"no shutdown, so no shutdown warning", "", true, 202, "311", 5, kWallScript, {"\nPower failed at alpha\n"}},
      {"the type's own message", "[LineFail]\n NotifyMessage = Mains lost on #HOSTNAME#.\n", false, 202, "311", 5,
       kWallScript, {"\nMains lost on alpha.  alpha will shutdown in 4 minutes and 55 seconds\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NotifierRig rig(c.ini);
    // Must be set before the event is sent; with this answer the line failure's text carries no
    // shutdown warning.
    if (c.second_table) rig.app.answers[145] = "Yes";
    rig.Send(c.code, c.value);
    // Past the longest delay in the table, 42.
    rig.RunUntil(60);
    if (c.at < 0) {
      // The message is evaluated only when the expectation fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(rig.seam.starts.empty()) << rig.seam.starts.front().Line();
      continue;
    }
    ASSERT_EQ(rig.seam.starts.size(), 1u);
    const Started& s = rig.seam.starts[0];
    EXPECT_EQ(s.at, c.at);
    EXPECT_EQ(s.permission, RUN_AS_SELF);
    // Stops before the loop, which would otherwise index arguments that are not there.
    ASSERT_EQ(s.argv.size(), c.files.size() + 1);
    EXPECT_EQ(s.argv[0], rig.Script(c.script));
    for (size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(s.File(i + 1), c.files[i]) << "argument " << i + 1;
      // A search that may match only at position 0 tests for a prefix: the files lie in the spool
      // directory under the installation's own temporary directory.
      EXPECT_EQ(s.argv[i + 1].rfind(rig.inst.TmpDir() + "/gkspool/qsx", 0), 0u) << s.argv[i + 1];
      if (geteuid() == 0) {
        EXPECT_EQ(s.Mode(i + 1), "0600 0:0");
      }
    }
  }
}

TEST(NotifierTest, RepeatsUntilTheLineReturnsAndTheReturnIsAnnounced) {
  NotifierRig rig("[LineFail]\n NotifyRepeat = yes\n NotifyInterval = 60\n");
  // The first notice goes at 5 and the repeats at 65 and 125. The return at 130 cancels the one
  // due at 185 and is itself announced 5 seconds later, at 135.
  rig.LineFail();
  rig.RunUntil(130);
  rig.LineGood();
  // Far enough for several more repeats, had the return not ended them.
  rig.RunUntil(400);
  std::vector<long> at;
  std::vector<std::string> texts;
  for (const Started& s : rig.seam.starts) {
    at.push_back(s.at);
    texts.push_back(s.File(1));
  }
  EXPECT_EQ(at, (std::vector<long>{5, 65, 125, 135}));
  EXPECT_EQ(texts.back(), gktest::Golden("notify_some.msg"));
  EXPECT_EQ(rig.fm.GetNotifier()->PendingCount(), 0);
}

TEST(NotifierTest, AReturnBeforeTheNoticeSilencesBoth) {
  NotifierRig rig;
  rig.LineFail();
  // Before the failure's notice is due at 5, so it is still waiting.
  rig.RunUntil(3);
  auto good = rig.MakeEvent(202, "312");
  FlexEvent* row = rig.fm.FindMatch(good.get());
  ASSERT_NE(row, nullptr);
  row->GetActions();
  // Respond is called directly to see its answer: the failure was never announced, so its return
  // is not announced either, and nothing stays pending.
  EXPECT_EQ(rig.fm.GetNotifier()->Respond(row, good.get()), ST_CANCELLED_UNANNOUNCED);
  rig.RunUntil(60);
  EXPECT_TRUE(rig.seam.starts.empty());
  EXPECT_EQ(rig.fm.GetNotifier()->PendingCount(), 0);
}

TEST(NotifierTest, FinalNoticesGoOutAtOnceWhenAsked) {
  // The actions ask for a notice to users and one to administrators, so this one event leaves two
  // waiting.
  NotifierRig rig("[FinalShutdown]\n Actions = LUA\n AdminNotifyUserList = ann\n NotifyMessage = Going down\n");
  Event* final_step = rig.Send(8401, "8405");
  // An unrelated notice waiting at the same time stays on its timer.
  rig.LineGood();
  ASSERT_EQ(rig.fm.GetNotifier()->PendingCount(), 3);
  // The event picks the notices to deliver: its own two go, and the line's return stays.
  EXPECT_EQ(rig.fm.GetNotifier()->DeliverNow(final_step), 2);
  ASSERT_EQ(rig.seam.starts.size(), 2u);
  // The clock has not moved, so the starts come from the call itself; the users' notice goes
  // before the administrators'.
  EXPECT_EQ(rig.seam.starts[0].at, 0);
  EXPECT_EQ(rig.seam.starts[0].argv[0], rig.Script(kWallScript));
  EXPECT_EQ(rig.seam.starts[1].argv[0], rig.Script(kNotifierScript));
  EXPECT_EQ(rig.fm.GetNotifier()->PendingCount(), 1);
  rig.RunUntil(60);
  // Nothing twice; the line's return at its own time.
  ASSERT_EQ(rig.seam.starts.size(), 3u);
  EXPECT_EQ(rig.seam.starts[2].at, 5);
}

TEST(NotifierTest, FilesGoOnceTheScriptHasEndedAndFailedStartsLeaveNone) {
  NotifierRig rig("[LineGood]\n NotifyType = Some\n NotifyUserList = ann\n");
  rig.LineGood();
  rig.RunUntil(10);
  ASSERT_EQ(rig.seam.starts.size(), 1u);
  const Started s = rig.seam.starts[0];
  EXPECT_TRUE(gktest::FileExists(s.argv[1]));
  EXPECT_TRUE(gktest::FileExists(s.argv[2]));
  // Reporting the script's end is what removes the files; until then the script may still be
  // reading them.
  EXPECT_TRUE(rig.watch.End(s.pid));
  EXPECT_FALSE(gktest::FileExists(s.argv[1]));
  EXPECT_FALSE(gktest::FileExists(s.argv[2]));

  // The seam still records a start that fails, which is why the count below reaches two.
  rig.seam.fail_starts = true;
  rig.LineGood();
  // Sent at 10, so the notice is due at 15.
  rig.RunUntil(20);
  ASSERT_EQ(rig.seam.starts.size(), 2u);
  // A script that never started never ends, so the file must already be gone, and no process is
  // left on the watch.
  EXPECT_FALSE(gktest::FileExists(rig.seam.starts[1].argv[1]));
  EXPECT_EQ(rig.watch.Count(), 0u);
}

TEST(NotifierTest, SettingsForTheClients) {
  NotifierRig rig("[LineFail]\n NotifyDelay = 12\n NotifyUserList = \n[Messaging]\n NotifyUsers = ann\n");
  Responder* n = rig.fm.GetNotifier();
  std::string v;
  struct Read {
    int code;
    const char* value;
  };
  const Read reads[] = {
      {ntf::kDelay, "12"},          {ntf::kRepeat, "No"},          {ntf::kInterval, "30"},
      {ntf::kAdminDelay, "5"},      {ntf::kAdminRepeat, "No"},     {ntf::kAdminInterval, "30"},
      {ntf::kType, "All"},          {ntf::kAllowedTypes, "All,Some"},
      {ntf::kUsers, ""},  // present and empty: nobody, not the default list
      {ntf::kAdminUsers, ""},       {ntf::kMessage, "Power failed at #HOSTNAME#"},
  };
  for (const Read& r : reads) {
    // A call that leaves `v` alone would otherwise pass on the value of the row before.
    v = "?";
    n->GetEventItem("LineFail", r.code, v);
    EXPECT_EQ(v, r.value) << r.code;
  }
  n->GetEventItem("LineGood", ntf::kUsers, v);
  // LineGood has no list, so it gets the common one; LineFail's empty list above did not.
  EXPECT_EQ(v, "ann");
  n->GetEventItem("LineGood", ntf::kMessageAlso, v);
  // With no popup text for this event, the event text stands in; the next type has neither and
  // gets the made-up line.
  EXPECT_EQ(v, "Line good on #HOSTNAME#");
  n->GetEventItem("CommunicationEstablished", ntf::kMessage, v);
  EXPECT_EQ(v, "Notify message 100200");

  // Each refused write must leave the file unchanged, including the values with line breaks, which
  // would otherwise run on into lines of their own.
  std::string before = rig.inst.ReadIni();
  struct Write {
    int code;
    const char* value;
  };
  const Write refused[] = {
      {ntf::kDelay, "-5"},         {ntf::kInterval, "ten"},           {ntf::kUsers, "ann,b;ob"},
      {ntf::kAdminUsers, "a b"},   {ntf::kMessage, "two\nlines"},     {ntf::kType, "Some;rm"},
      {ntf::kRepeat, "Yes\r"},
  };
  for (const Write& w : refused) EXPECT_EQ(n->SetEventItem("LineFail", w.code, w.value), ST_INVALID) << w.code;
  EXPECT_EQ(n->Set(3001, "-1"), ST_INVALID);
  EXPECT_EQ(n->Set(3003, "Power\nfailed"), ST_INVALID);
  EXPECT_EQ(rig.inst.ReadIni(), before);
  // Written under one code and read back below under the other: both lead to the same message.
  EXPECT_EQ(n->SetEventItem("LineFail", ntf::kMessageAlso, "Mains lost"), ST_OK);
  // Accepted without an error, yet the read below still gives the built-in list.
  EXPECT_EQ(n->SetEventItem("LineFail", ntf::kAllowedTypes, "Domain"), ST_OK);  // not written
  EXPECT_EQ(n->Set(3001, "7"), ST_OK);
  n->GetEventItem("LineFail", ntf::kMessage, v);
  EXPECT_EQ(v, "Mains lost");
  n->GetEventItem("LineFail", ntf::kAllowedTypes, v);
  EXPECT_EQ(v, "All,Some");
  n->Get(3001, v);
  EXPECT_EQ(v, "7");
  n->Get(3006, v);
  EXPECT_EQ(v, "Prepare For System Shutting Down");
}

}  // namespace

// The daemon's own parts: the shutdown responder hands the final-shutdown
// event to the notifier before its script runs.
class ExitRecorder : public Terminator {
 public:
  // Takes the place of the process's terminator for as long as the object lives; the destructor
  // clears it so that no pointer to a dead object stays behind.
  ExitRecorder() { SetGkTerminator(this); }
  ~ExitRecorder() override { SetGkTerminator(nullptr); }
  // Only notes the status, so that the test process lives on after the shutdown.
  void Exit(int status) override { statuses.push_back(status); }
  std::vector<int> statuses;
};

TEST(NotifierTest, TheFinalNoticeIsOutBeforeTheShutdownScriptRuns) {
  struct Case {
    const char* what;
    const char* ini;
    // Seconds after the line failure: 300 for the first step plus the second delay, so 300 + 30 =
    // 330 by default and 300 + 2 = 302 in the second row.
    long final_at;
  };
  // With a second delay shorter than the notice's own, the preparation's
  // notice is still waiting when the final step cancels it.
  const Case cases[] = {
      {"the default second delay", "", 330},
      {"a second delay shorter than the notify delay", "[PrepareForShutdown]\n ShutdownDelay = 2\n", 302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the rig and so destroyed after it, which keeps the recorder in place for the
    // rig's whole life.
    ExitRecorder exits;
    FlexParts parts = NotifierOnly();
    // The daemon's real shutdown responder, next to the notifier.
    parts.shutdowner = DaemonFlexParts().shutdowner;
    ActionRig rig(std::string(kTexts) + "[FinalShutdown]\n NotifyMessage = #HOSTNAME# is going down now\n" + c.ini,
                  parts);
    rig.LineFail();
    rig.RunUntil(400);
    std::vector<std::string> seen;
    for (const Started& s : rig.seam.starts) {
      std::string what = s.argv[0].substr(s.argv[0].rfind('/') + 1);
      // Skips the line break a notice begins with and keeps 14 characters, so "alpha is going down
      // now" becomes "alpha is going". An argument that is not a recorded file adds nothing.
      if (s.argv.size() > 1 && s.files.count(s.argv[1])) what += " " + s.File(1).substr(1, 14);
      seen.push_back("+" + std::to_string(s.at) + " " + what);
    }
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), "+5 wall.sh Power failed a");
    // The final notice, at the final step and before the script.
    std::string at = "+" + std::to_string(c.final_at) + " ";
    auto final_notice = std::find(seen.begin(), seen.end(), at + "wall.sh alpha is going");
    auto script = std::find(seen.begin(), seen.end(), at + "gkshut.sh");
    // Both must be found before their positions are compared.
    ASSERT_NE(final_notice, seen.end()) << ::testing::PrintToString(seen);
    ASSERT_NE(script, seen.end()) << ::testing::PrintToString(seen);
    // Both start in the same second, so their times cannot tell them apart; their places in the
    // list of starts do.
    EXPECT_LT(final_notice, script);
    // The daemon is ended exactly once.
    EXPECT_EQ(exits.statuses, std::vector<int>{1});
  }
}

TEST(NotifierTest, AWarningThatSupersedesAnUnsentNoticeIsStillAnnounced) {
  NotifierRig rig("[LowBattery]\n NotifyMessage = Battery low on #HOSTNAME#\n");
  rig.LineFail();
  // The failure's notice, due at 5, is still waiting.
  rig.RunUntil(2);
  // The low battery cancels the line failure's waiting notice, and is
  // announced itself: it is no answer to the failure but worse news.
  rig.Send(201, "309");
  rig.RunUntil(30);
  ASSERT_EQ(rig.seam.starts.size(), 1u);
  // 2 + 5: the low battery waits its own delay from when it was sent, and nothing goes out at 5.
  EXPECT_EQ(rig.seam.starts[0].at, 7);
  // The line break and the 20 characters of the message; what follows them is not compared.
  EXPECT_EQ(rig.seam.starts[0].File(1).substr(0, 21), "\nBattery low on alpha");
}
