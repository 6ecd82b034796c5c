// E-mail: what each event starts (the mail script with its address and
// message files, their contents, owner and mode, the identity it runs
// under, and when), the users left out and why, the suppressed answer to a
// mail never sent, and the clients' settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "server/mailer.h"
#include "tests/server/actionrig.h"
#include "tests/support/fakeaccounts.h"

namespace {

using gktest::ActionRig;
using gktest::Started;

// Runs the mailer without the other responders and looks at what it hands to the mail script.
// MailIni builds the configuration, MailerRig adds the product account, and a test sends an event
// and moves the clock. It then reads the starts recorded by the seam, the captured stderr or the
// ini file. A mail waits for its delay, so nothing can be checked before the clock has run past
// it, and the files are expected to go only after the script's end is reported to the rig's watch.
FlexParts MailerOnly() {
  FlexParts p;
  p.mailer = [](FlexManager* fm) -> Responder* { return new Mailer(fm); };
  return p;
}

// A configuration whose LowBattery mails `users`; `low_battery` adds keys.
std::string MailIni(const std::string& users = "ann", const std::string& low_battery = "",
                    const std::string& more = "") {
  // `low_battery` lands inside [LowBattery], so it must be whole key lines; `more` lands after the
  // last user and must open with a section header. Only ann can be mailed: bob has no address, and
  // those of carl, dora and eve are refused.
  return "[LowBattery]\n Actions = LM\n EMailUsers = " + users + "\n EMailMessage = Please check the UPS.\n" +
         low_battery +
         "[EventText]\n 200300 = Battery low on #HOSTNAME#\n"
         "[ann]\n EMailAddress = ann@example.com\n"
         "[bob]\n EMailEnabled = Yes\n"
         "[carl]\n EMailAddress = /etc/passwd\n"
         "[dora]\n EMailAddress = -x@y\n"
         "[eve]\n EMailAddress = a@b c@d\n" +
         more;
}

// The account is added before a test can send an event. Its number, 4242, is the owner expected on
// files meant for the product account.
class MailerRig : public ActionRig {
 public:
  explicit MailerRig(const std::string& ini) : ActionRig(ini, MailerOnly()) { db.AddProductAccount(4242); }
  void LowBattery() { Send(201, "309"); }
  gktest::FakeAccountDb db;
};

TEST(MailerTest, WhatEachEventStarts) {
  struct Case {
    const char* what;
    std::string ini;
    // The event is sent at 0, so this is also the delay in force: 10 by default.
    long at;  // -1: nothing starts
    tRunPermission permission;
    std::string addresses, message;
    const char* mode;  // of both files, as root
  };
  // Shared by the rows that mail ann the configured text; leaving other users out must not change
  // a byte of either file.
  const std::string addresses = gktest::Golden("mail.addresses"), message = gktest::Golden("mail.message");
  const Case cases[] = {
      {"the defaults, as the product account", MailIni(), 10, RUN_AS_PRODUCT, addresses, message, "0400 4242:0"},
      {"as root", MailIni("ann", "", "[Security]\n SendEmailAsRoot = yes\n"), 10, RUN_AS_SELF, addresses, message,
       "0600 0:0"},
      {"a delay of 0 becomes one second", MailIni("ann", " EMailDelay = 0\n"), 1, RUN_AS_PRODUCT, addresses, message,
       "0400 4242:0"},
      {"the common delay", MailIni("ann", "", "[EMail]\n MessageDelay = 4\n"), 4, RUN_AS_PRODUCT, addresses, message,
       "0400 4242:0"},
      {"users without a usable address are left out", MailIni("bob,carl,ann,dora,eve"), 10, RUN_AS_PRODUCT, addresses,
       message, "0400 4242:0"},
      {"nobody with a usable address", MailIni("bob,carl,dora,eve"), -1, RUN_AS_SELF, "", "", ""},
      {"an empty list of the type's own", MailIni(""), -1, RUN_AS_SELF, "", "", ""},
      {"no list at all", "[LowBattery]\n Actions = LM\n", -1, RUN_AS_SELF, "", "", ""},
      {"the default list", "[LowBattery]\n Actions = LM\n[EMail]\n Users = ann\n[ann]\n EMailAddress = a@b.c\n", 10,
       RUN_AS_PRODUCT, "a@b.c\n",
       "GRIDKEEPER MAIL MESSAGE\n\nMessage from Gridkeeper@alpha:\n\nGridkeeper EMail message: event 200300.  \n\n\n",
       "0400 4242:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rig for each row, so that its starts come from this row's configuration alone.
    MailerRig rig(c.ini);
    // Keeps the complaints about unusable users out of the test output. The capture is ended
    // before the `continue` below, since a second one cannot begin while it is open.
    testing::internal::CaptureStderr();
    rig.LowBattery();
    // Well past the latest expected start, 10, so that a second mail or an unwanted one would
    // show.
    rig.RunUntil(30);
    testing::internal::GetCapturedStderr();
    if (c.at < 0) {
      EXPECT_TRUE(rig.seam.starts.empty());
      continue;
    }
    // Stops the test here when nothing started, because the next line takes the first element.
    ASSERT_EQ(rig.seam.starts.size(), 1u);
    const Started& s = rig.seam.starts[0];
    EXPECT_EQ(s.at, c.at);
    EXPECT_EQ(s.permission, c.permission);
    ASSERT_EQ(s.argv.size(), 3u);
    EXPECT_EQ(s.argv[0], kMailScript);
    EXPECT_EQ(s.File(1), c.addresses);
    EXPECT_EQ(s.File(2), c.message);
    // Only root can give a file to another user, so owner and mode mean nothing in other runs.
    if (geteuid() == 0) {
      EXPECT_EQ(s.Mode(1), c.mode);
      EXPECT_EQ(s.Mode(2), c.mode);
    }
    // The files go once the script has ended; nothing else was given away.
    rig.watch.End(s.pid);
    EXPECT_FALSE(gktest::FileExists(s.argv[1]));
    EXPECT_FALSE(gktest::FileExists(s.argv[2]));
    struct stat st;
    ASSERT_EQ(stat(rig.inst.InstallDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(stat(rig.inst.TmpDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
  }
}

TEST(MailerTest, EveryUserLeftOutIsNamedInTheErrorLog) {
  MailerRig rig(MailIni("bob,carl,ann,dora,eve"));
  // Sent before the capture begins: the lines are expected while the clock runs, when the mail is
  // made up, and not when the event arrives.
  rig.LowBattery();
  testing::internal::CaptureStderr();
  rig.RunUntil(10);
  std::string err = testing::internal::GetCapturedStderr();
  for (const char* line : {"Unable to send mail to bob.  No address found.",
                           "Unable to send mail to carl. The address /etc/passwd is invalid.",
                           "Unable to send mail to dora. The address -x@y is invalid.",
                           "Unable to send mail to eve. The address a@b c@d is invalid."}) {
    EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
  }
  EXPECT_EQ(err.find("mail to ann"), std::string::npos) << err;
}

TEST(MailerTest, ARunWithoutTheAccountGivesNothingAway) {
  MailerRig rig(MailIni());
  // Takes away the account the rig's constructor added.
  rig.db.accounts.clear();
  rig.LowBattery();
  testing::internal::CaptureStderr();
  rig.RunUntil(10);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot send mail - mail files cannot be changed to grdkeepr user"), std::string::npos) << err;
  // The mail script is started all the same, with files that still belong to root.
  ASSERT_EQ(rig.seam.starts.size(), 1u);
  if (geteuid() == 0) {
    EXPECT_EQ(rig.seam.starts[0].Mode(1), "0600 0:0");
  }
}

TEST(MailerTest, AReturnBeforeTheMailSilencesBoth) {
  MailerRig rig(MailIni("ann", "", "[ReturnFromBatteryDischarged]\n Actions = LM\n EMailUsers = ann\n"
                                   "[BatteryDischarged]\n Actions = LM\n EMailUsers = ann\n"));
  rig.Send(201, "310");  // battery discharged: cancelled by class 1007
  // Neither type sets a delay, so the first mail is due at 10 and still waiting at 5.
  rig.RunUntil(5);
  auto back = rig.MakeEvent(201, "308");
  FlexEvent* row = rig.fm.FindMatch(back.get());
  ASSERT_NE(row, nullptr);
  row->GetActions();
  // Called directly instead of through Send, so that the answer can be seen: the return removes
  // the waiting mail and queues none of its own.
  EXPECT_EQ(rig.fm.GetMailer()->Respond(row, back.get()), ST_CANCELLED_UNANNOUNCED);
  // Past 10 and 15, when the two mails would have been due.
  rig.RunUntil(30);
  EXPECT_TRUE(rig.seam.starts.empty());
}

TEST(MailerTest, SettingsForTheClients) {
  MailerRig rig(MailIni());
  Responder* m = rig.fm.GetMailer();
  std::string v;
  EXPECT_EQ(m->GetEventItem("LowBattery", mlr::kUsers, v), ST_OK);
  EXPECT_EQ(v, "ann");
  // LineFail has no list of its own, and the status tells the client so.
  EXPECT_EQ(m->GetEventItem("LineFail", mlr::kUsers, v), ST_DEFAULT_USED);
  EXPECT_EQ(m->GetEventItem("LowBattery", mlr::kMessage, v), ST_OK);
  EXPECT_EQ(v, "Please check the UPS.");
  m->GetEventItem("LowBattery", mlr::kDelay, v);
  EXPECT_EQ(v, "10");
  EXPECT_EQ(m->GetEventItem("LowBattery", 10028, v), ST_NO_NODE);
  m->Get(mlr::kEnabled, v);
  EXPECT_EQ(v, "No");
  // Compared after the refused writes, which must leave the file as it was, byte for byte.
  std::string before = rig.inst.ReadIni();
  EXPECT_EQ(m->SetEventItem("LowBattery", mlr::kUsers, "ann;rm -rf"), ST_INVALID);
  EXPECT_EQ(m->SetEventItem("LowBattery", mlr::kDelay, "soon"), ST_INVALID);
  EXPECT_EQ(m->SetEventItem("LowBattery", mlr::kMessage, "a\nb"), ST_INVALID);
  EXPECT_EQ(m->Set(mlr::kDelay, "-3"), ST_INVALID);
  EXPECT_EQ(m->Set(10028, "x"), ST_NO_NODE);
  EXPECT_EQ(rig.inst.ReadIni(), before);
  EXPECT_EQ(m->SetEventItem("LowBattery", mlr::kDelay, "20"), ST_OK);
  EXPECT_EQ(m->Set(mlr::kDelay, "15"), ST_OK);
  m->GetEventItem("LowBattery", mlr::kDelay, v);
  // The type's own delay wins over the common 15, which LineFail gets because it has none.
  EXPECT_EQ(v, "20");
  m->GetEventItem("LineFail", mlr::kDelay, v);
  EXPECT_EQ(v, "15");
}

}  // namespace
