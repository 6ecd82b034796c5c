// Paging: the modem lines each page is made of, handed one at a time to the
// line script and each only once the one before has ended, then the dial
// script; the delays; who is paged and who is not; the modem settings a
// client may and may not make; and the script file built for real through a
// stand-in line script.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/launcher.h"
#include "server/pager.h"
#include "tests/server/actionrig.h"

namespace {

using gktest::ActionRig;
using gktest::Started;

FlexParts PagerOnly() {
  FlexParts p;
  p.pager = [](FlexManager* fm) -> Responder* { return new Pager(fm); };
  return p;
}

// A configuration with a paged user ann; `line_fail` and `ann` add keys to
// those sections, `more` adds sections.
std::string PagerIni(const std::string& line_fail = "", const std::string& ann = "", const std::string& more = "") {
  return "[LineFail]\n Actions = LP\n" + line_fail + (line_fail.find("PageUsers") == std::string::npos ? " PageUsers = ann\n" : "") +
         "[ann]\n PagingEnabled = Yes\n PagerNumber = 5551234\n" + ann +
         (ann.find("PagerService") == std::string::npos ? " PagerService = farbeep\n" : "") +
         "[farbeep]\n AnswerDelay = 7\n AccessCodeDelay = 2\n ExitCode = #9\n" + more;
}
const std::string kPagerIni = PagerIni();

// The line of each line-script start, and what the dial script got.
struct PageSeen {
  std::vector<std::string> lines;
  std::vector<std::string> dial;
};

// Ends every started script in turn, as the scripts would, and collects
// what the page was made of.
PageSeen Collect(ActionRig& rig) {
  PageSeen run;
  size_t seen = 0;
  while (seen < rig.seam.starts.size()) {
    const Started& s = rig.seam.starts[seen++];
    if (s.argv[0] == kAddPageScript) {
      EXPECT_EQ(s.argv.size(), 4u);
      EXPECT_EQ(s.argv[3], std::to_string(s.argv[2].size()));
      run.lines.push_back(s.argv[2]);
    } else {
      run.dial = s.argv;
    }
    // One script at a time: nothing else started before this one ended.
    EXPECT_EQ(rig.seam.starts.size(), seen);
    rig.watch.End(s.pid);
  }
  return run;
}

TEST(PagerTest, TheLinesOfAPage) {
  struct Case {
    const char* what;
    std::string ini;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"tone, no access code, the type's identifier as message", kPagerIni,
       {"ATS8=2\r", "ATDT5551234;\r", "ATDT200000,#9;\r", "ATH0\r"}},
      {"pulse, an access code, an initialisation string and a message",
       PagerIni(" PageMessage = 911\n", " DialOutType = Pulse\n PagerAccessCode = 77\n",
                "[Modem]\n InitializationString = AT&F E0\n"),
       {"AT&F E0", "ATS8=2\r", "ATDP5551234;\r", "ATDP77;\r", "ATDP911,#9;\r", "ATH0\r"}},
      {"an access code of NoDefault and a service without settings",
       PagerIni("", " PagerAccessCode = NoDefault\n PagerService = gone\n"),
       {"ATS8=2\r", "ATDT5551234;\r", "ATDT200000,;\r", "ATH0\r"}},
      {"two users, one with paging off, one without a number, one with a bad number",
       PagerIni(" PageUsers = ann, bob,carl,dora,eve\n", "",
                "[bob]\n PagingEnabled = No\n PagerNumber = 111\n"
           "[carl]\n PagingEnabled = Yes\n"
           "[dora]\n PagingEnabled = Yes\n PagerNumber = 12;ATZ\n"
                "[eve]\n PagingEnabled = yes\n PagerNumber = 222\n PagerService = farbeep\n"),
       {"ATS8=2\r", "ATDT5551234;\r", "ATDT200000,#9;\r", "ATH0\r", "ATDT222;\r", "ATDT200000,#9;\r", "ATH0\r"}},
      {"a configured initialisation string of two commands is left out",
       PagerIni("", "", "[Modem]\n InitializationString = ATZ;ATDT911\n"),
       {"ATS8=2\r", "ATDT5551234;\r", "ATDT200000,#9;\r", "ATH0\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ActionRig rig(c.ini, PagerOnly());
    testing::internal::CaptureStderr();
    rig.LineFail();
    rig.RunUntil(10);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(rig.seam.starts.empty());
    EXPECT_EQ(rig.seam.starts[0].at, 10);
    std::string script = rig.seam.starts[0].argv[1];
    EXPECT_EQ(script.rfind(rig.inst.TmpDir() + "/gkspool/qsx", 0), 0u);
    PageSeen run = Collect(rig);
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_EQ(run.dial, (std::vector<std::string>{kDialPagerScript, script, "/dev/modem", "2400"}));
    for (const Started& s : rig.seam.starts) EXPECT_EQ(s.permission, RUN_AS_SELF);
    // The script file goes once the dial script has ended.
    EXPECT_FALSE(gktest::FileExists(script));
    EXPECT_EQ(rig.watch.Count(), 0u);
  }
}

TEST(PagerTest, Delays) {
  struct Case {
    std::string ini;
    long at;
  };
  const Case cases[] = {
      {kPagerIni, 10},
      {PagerIni("", "", "[Pager]\n Delay = 3\n"), 3},
      {PagerIni(" PageDelay = 0\n"), 1},
      {PagerIni(" PageDelay = 25\n"), 25},
  };
  for (const Case& c : cases) {
    ActionRig rig(c.ini, PagerOnly());
    rig.LineFail();
    rig.RunUntil(40);
    ASSERT_FALSE(rig.seam.starts.empty());
    EXPECT_EQ(rig.seam.starts[0].at, c.at);
  }
}

TEST(PagerTest, NobodyToPageOrNoUsablePortStartsNothing) {
  struct Case {
    const char* what;
    std::string ini;
    const char* logged;
  };
  const Case cases[] = {
      {"paging off", "[LineFail]\n Actions = LP\n PageUsers = ann\n[ann]\n PagingEnabled = No\n PagerNumber = 1\n",
       nullptr},
      {"nobody listed", PagerIni(" PageUsers = \n"), nullptr},
      {"the UPS's own line as modem port", PagerIni("", "", "[Modem]\n PortName = /dev/null\n"),
       "Pager unable to device"},
      {"a port that is no device", PagerIni("", "", "[Modem]\n PortName = dev/ttyS1\n"), "Pager unable to device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ActionRig rig(c.ini, PagerOnly());
    testing::internal::CaptureStderr();
    rig.LineFail();
    rig.RunUntil(30);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rig.seam.starts.empty());
    if (c.logged) {
      EXPECT_NE(err.find(c.logged), std::string::npos) << err;
    }
    // No script file is left behind.
    std::string spool = rig.inst.TmpDir() + "/gkspool";
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + spool + "' 2>/dev/null)\"").c_str()), 0);
  }
}

TEST(PagerTest, AReturnBeforeThePageSilencesBoth) {
  ActionRig rig(PagerIni("", "", "[LineGood]\n Actions = LP\n PageUsers = ann\n"), PagerOnly());
  rig.LineFail();
  rig.RunUntil(4);
  auto good = rig.MakeEvent(202, "312");
  FlexEvent* row = rig.fm.FindMatch(good.get());
  row->GetActions();
  EXPECT_EQ(rig.fm.GetPager()->Respond(row, good.get()), ST_CANCELLED_UNANNOUNCED);
  rig.RunUntil(40);
  EXPECT_TRUE(rig.seam.starts.empty());
}

TEST(PagerTest, PagesQueueAndAStuckScriptGivesItsPageUp) {
  ActionRig rig(PagerIni("", "", "[LowBattery]\n Actions = LP\n PageUsers = ann\n PageDelay = 1\n"), PagerOnly());
  rig.LineFail();
  rig.RunUntil(10);
  ASSERT_EQ(rig.seam.starts.size(), 1u);
  rig.Send(201, "309");  // low battery: a second page, while the first runs
  rig.RunUntil(15);
  auto* pager = static_cast<Pager*>(rig.fm.GetPager());
  EXPECT_EQ(pager->QueuedRuns(), 2u);
  EXPECT_EQ(rig.seam.starts.size(), 1u);
  // The first page's line script hangs: its page is given up, the next begins.
  testing::internal::CaptureStderr();
  std::string first_script = rig.seam.starts[0].argv[1];
  rig.watch.End(rig.seam.starts[0].pid, false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("A paging script did not end; the page was given up"), std::string::npos) << err;
  EXPECT_FALSE(gktest::FileExists(first_script));
  ASSERT_EQ(rig.seam.starts.size(), 2u);
  EXPECT_NE(rig.seam.starts[1].argv[1], first_script);
  EXPECT_EQ(rig.seam.starts[1].argv[2], "ATS8=2\r");
  rig.watch.EndAll();
  EXPECT_FALSE(pager->IsBusy());
  EXPECT_EQ(rig.seam.starts.back().argv[0], kDialPagerScript);
  EXPECT_EQ(rig.seam.starts[rig.seam.starts.size() - 3].argv[2], "ATDT200300,#9;\r");
}

TEST(PagerTest, ModemSettingsForTheClients) {
  ActionRig rig("", PagerOnly());
  Responder* p = rig.fm.GetPager();
  std::string before = rig.inst.ReadIni();
  struct Write {
    int code;
    const char* value;
  };
  const Write refused[] = {
      {pgr::kInitString, "ATZ;ATDT911"},     {pgr::kInitString, "ATZ\r"},       {pgr::kPortName, "/dev/null"},
      {pgr::kPortName, "/etc/passwd"},       {pgr::kPortName, "/dev/ttyUSB0"},  {pgr::kAllowedPorts, "/dev/modem,../x"},
      {pgr::kBaudRate, "2400;"},             {pgr::kBaudRates, "300,fast"},     {pgr::kDialType, "Rotary"},
      {pgr::kDelay, "-1"},                   {pgr::kHardwareType, "1 2"},
  };
  for (const Write& w : refused) EXPECT_EQ(p->Set(w.code, w.value), ST_INVALID) << w.code << " " << w.value;
  EXPECT_EQ(p->SetEventItem("LineFail", pgr::kMessage, "12;ATZ"), ST_INVALID);
  EXPECT_EQ(p->SetEventItem("LineFail", pgr::kUsers, "ann;bob"), ST_INVALID);
  EXPECT_EQ(p->SetEventItem("LineFail", pgr::kDelay, "x"), ST_INVALID);
  EXPECT_EQ(p->Set(pgr::kDialTypes, "Pulse"), ST_NO_NODE);
  EXPECT_EQ(rig.inst.ReadIni(), before);

  EXPECT_EQ(p->Set(pgr::kPortName, "/dev/ttyS1"), ST_OK);
  // What the modem is told and which ports it may use bound what runs as
  // root: the administrator's ini sets them, no client.
  EXPECT_EQ(p->Set(pgr::kInitString, "AT&F E0"), ST_INVALID);
  EXPECT_EQ(p->Set(pgr::kAllowedPorts, "/dev/ttyS1,/dev/ttyS2"), ST_INVALID);
  EXPECT_EQ(p->Set(pgr::kDialType, "pulse"), ST_OK);
  EXPECT_EQ(p->SetEventItem("LineFail", pgr::kMessage, "*911#"), ST_OK);
  std::string v;
  struct Read {
    int code;
    const char* value;
  };
  const Read reads[] = {
      {pgr::kPortName, "/dev/ttyS1"}, {pgr::kInitString, ""}, {pgr::kDialTypes, "Pulse, Tone"},
      {pgr::kBaudRate, "2400"},       {pgr::kDelay, "10"},           {pgr::kBaudRates, "300,1200,2400,9600,14400,19200"},
  };
  for (const Read& r : reads) {
    p->Get(r.code, v);
    EXPECT_EQ(v, r.value) << r.code;
  }
  p->GetEventItem("LineFail", pgr::kMessage, v);
  EXPECT_EQ(v, "*911#");
  p->GetEventItem("LineGood", pgr::kMessage, v);
  EXPECT_EQ(v, "100300");
  p->GetEventItem("LineGood", pgr::kDelay, v);
  EXPECT_EQ(v, "10");
  EXPECT_EQ(p->Get(9099, v), ST_NO_NODE);

  HayesModem modem;
  struct Cmd {
    int code;
    const char* in;
    const char* out;
  };
  const Cmd cmds[] = {{pgr::kDialPause, "2", "ATS8=2\r"}, {pgr::kDialPause, "0", ""}, {pgr::kDialPause, "x", ""},
                      {pgr::kToneDial, "", "ATDT"},       {pgr::kPulseDial, "", "ATDP"}, {pgr::kCommandMode, "", ";"},
                      {pgr::kWait, "", "W"},              {pgr::kQuiet, "", "@"},      {pgr::kReturn, "", "\r"},
                      {pgr::kPause, "", ","},             {pgr::kHangUp, "", "ATH0"}};
  for (const Cmd& c : cmds) {
    v = c.in;
    EXPECT_EQ(modem.Get(c.code, v), ST_OK);
    EXPECT_EQ(v, c.out) << c.code;
  }
  EXPECT_EQ(modem.Get(9011, v), ST_NO_NODE);
}

// The real thing: stand-in scripts in the working directory, real children
// watched through the task runtime. The line script appends its line to the
// file, the dial script keeps a copy of the file and its arguments.
TEST(PagerTest, TheScriptFileBuiltThroughAStandInLineScript) {
  ActionRig rig(kPagerIni, PagerOnly());
  SetGkLauncher(nullptr);  // the system's launcher
  SetGkChildWatch(nullptr);
  std::string copies = rig.inst.InWork("copies");
  ASSERT_EQ(mkdir(copies.c_str(), 0755), 0);
  gktest::WriteFile(rig.inst.InWork("addpage.sh"), "#!/bin/sh\nprintf '%s' \"$2\" >> \"$1\"\n", 0755);
  gktest::WriteFile(rig.inst.InWork("dialpager.sh"),
                    "#!/bin/sh\ncp \"$1\" \"" + copies + "/script\"\necho \"$2 $3\" > \"" + copies + "/dial.tmp\"\n"
                    "mv \"" + copies + "/dial.tmp\" \"" + copies + "/dial\"\n",
                    0755);
  rig.LineFail();
  rig.RunUntil(10);
  auto* pager = static_cast<Pager*>(rig.fm.GetPager());
  // Prepared without waiting for any script: the rest follows as each ends.
  EXPECT_TRUE(pager->IsBusy());
  rig.clock.SetRealWaits(true);
  int passes = 0;
  rig.clock.on_wait = [&](int) {
    if (!pager->IsBusy() || ++passes > 60) rig.rt.pm.Stop();
  };
  rig.rt.pm.Run();
  rig.clock.on_wait = nullptr;
  ASSERT_FALSE(pager->IsBusy()) << "the page did not finish";
  EXPECT_EQ(gktest::ReadFile(copies + "/script"), gktest::Golden("page_script.txt"));
  EXPECT_EQ(gktest::ReadFile(copies + "/dial"), "/dev/modem 2400\n");
  std::string spool = rig.inst.TmpDir() + "/gkspool";
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + spool + "')\"").c_str()), 0) << "the script file was left behind";
}

}  // namespace
