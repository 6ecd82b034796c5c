// The menu bar and its commands on the in-memory toolkit: enabling and
// titles by connection, family and UPS state; what each command writes or
// opens; the warning before programming the UPS; the help browser.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/frontend.h"
#include "client/menus.h"
#include "client/toolkit/xvtl_test.h"
#include "common/event.h"
#include "common/qlist.h"
#include "tests/client/frontend/frontend_support.h"
#include "tests/support/launchrecorder.h"

namespace {

using gktest::FrontEndTest;
using Tags = std::set<MENU_TAG>;

// The left operand is taken by value, so the shared constants stay unchanged however often the
// tables build on them. A tag present in both sets counts once.
Tags operator+(Tags a, const Tags& b) {
  a.insert(b.begin(), b.end());
  return a;
}
// Taking away a tag that is not in the set does nothing. Plus and minus bind equally and run from
// left to right, so in a table row a closing minus takes its tags out of the whole sum before it.
Tags operator-(Tags a, const Tags& b) {
  for (MENU_TAG t : b) a.erase(t);
  return a;
}

// Entries that need no server, and those a connected server gives.
const Tags kAlways = {kMenuHelpPages, kMenuAbout, kMenuDisplaySettings, kMenuExit};
// These hold for a connected server even when nothing is known of the UPS. The rows without a
// model, or with the model QD, take the data log out again.
const Tags kServer = {kMenuEventLog, kMenuDataLog, kMenuLogSettings, kMenuCommPorts, kMenuEventActions, kMenuUsers};
// A communicating smart UPS of the older line.
const Tags kSmartUps = {kMenuShutdownSchedule, kMenuShutdownNow, kMenuUpsCharacteristics, kMenuPowerFailParameters,
                        kMenuUpsTests, kMenuSelfTest, kMenuSimulatePowerFail, kMenuLightsTest};

// One row is a state fed to the front end and the menu bar expected from it. All rows go through
// the same front end in order, so a row also shows that nothing of the row before it lingers.
struct MenuCase {
  const char* name;
  // When false, the row stops at the loss of the server and no connect event follows.
  bool up;
  // The status that goes with the answer below: 0 with a usable answer, 46 in the row where the
  // answer is empty.
  int comm_status;
  const char* comm;       // the answer to 207
  const char* model;      // the model identifier of the connect; nullptr for none
  // Delivered as an event, after the connect if there is one. In the rows 0x8 turns the
  // calibration title to its cancelling form, 0x400 does so for the shutdown, and 0x800 or 0x1000
  // turns the bypass title.
  int bits;               // item 210
  const char* dip4;       // item 120
  const char* accessory;  // item 1101
  const char* network;    // item 7019
  // Compared as a whole set, so an entry wrongly enabled fails the row just as a missing one does.
  Tags on;                // the entries enabled; all others are disabled
  const char* shutdown_title;
  const char* calibration_title;
  const char* bypass_title;  // nullptr: not looked at
};

TEST_F(FrontEndTest, MenusFollowTheConnectionFamilyAndStateBits) {
  const char* kNow = "Shutdown Server Now...";
  const char* kStart = "Initiate Run Time Calibration";
  // For example, the row with bits 0x3 starts from the always, server and smart UPS sets, adds
  // calibration and removes the self-test. Bypass is not in its sum, so that entry must be
  // disabled although its title is still looked at.
  const MenuCase cases[] = {
      {"server lost", false, 0, "302", "GD", 0, "No", "No", "NO", kAlways, kNow, kStart, nullptr},
      {"network, server lost", false, 0, "302", "GD", 0, "No", "No", "YES", kAlways + Tags{kMenuSelectServer}, kNow,
       kStart, nullptr},
      {"no answer about the UPS", true, 46, "", "GD", 0, "No", "No", "NO", kAlways + kServer, kNow, kStart, nullptr},
      {"no UPS", true, 0, "301", "GD", 0, "No", "No", "NO", kAlways + kServer, kNow, kStart, nullptr},
      {"no model", true, 0, "302", nullptr, 0, "No", "No", "NO", kAlways + kServer - Tags{kMenuDataLog}, kNow, kStart,
       nullptr},
      {"simple signalling", true, 0, "302", "QD", 0, "No", "No", "NO", kAlways + kServer - Tags{kMenuDataLog}, kNow,
       kStart, nullptr},
      {"older smart", true, 0, "302", "GD", 0, "No", "No", "NO", kAlways + kServer + kSmartUps, kNow, kStart, nullptr},
      {"newer smart, calibrating, accessory, dip 4", true, 0, "302", "GQ", 0x8, "YES", "yes", "YES",
       kAlways + kServer + kSmartUps + Tags{kMenuSelectServer, kMenuCalibration, kMenuAccessory} -
           Tags{kMenuShutdownSchedule},
       kNow, "Cancel Run Time Calibration", nullptr},
      {"bypass line, on line", true, 0, "302", "0A", 0, "No", "No", "NO",
       kAlways + kServer + kSmartUps + Tags{kMenuCalibration, kMenuBypass}, kNow, kStart, "Put UPS on Bypass"},
      {"bypass line, bypass for maintenance", true, 0, "302", "5A", 0x800, "No", "No", "NO",
       kAlways + kServer + kSmartUps + Tags{kMenuCalibration, kMenuBypass}, kNow, kStart, "Take UPS off Bypass"},
      {"bypass line, low battery on battery", true, 0, "302", "0A", 0x3, "No", "No", "NO",
       kAlways + kServer + kSmartUps + Tags{kMenuCalibration} - Tags{kMenuSelfTest}, kNow, kStart,
       "Put UPS on Bypass"},
      {"bypass line, bypass by failure", true, 0, "302", "0A", 0x1000, "No", "No", "NO",
       kAlways + kServer + kSmartUps + Tags{kMenuCalibration}, kNow, kStart, "Take UPS off Bypass"},
      {"model 2, shutdown pending", true, 0, "302", "2D", 0x400, "No", "No", "NO",
       kAlways + kServer + kSmartUps - Tags{kMenuShutdownNow}, "Cancel Server Shutdown", kStart, nullptr},
      {"bypass line again", true, 0, "302", "0A", 0, "No", "No", "NO",
       kAlways + kServer + kSmartUps + Tags{kMenuCalibration, kMenuBypass}, kNow, kStart, "Put UPS on Bypass"},
      // Bypass goes with the server like every UPS entry.
      {"server lost after it", false, 0, "302", "0A", 0, "No", "No", "NO", kAlways, kNow, kStart, nullptr},
  };
  // The step returns a bool, and the fatal ASSERT macros need a void function. That is why the
  // checks in these steps use EXPECT and guard by hand whatever would index an empty list.
  Run({[&] {
    for (const MenuCase& c : cases) {
      SCOPED_TRACE(c.name);
      // Building a string makes this compare the text and not the two pointers. Any answer but YES
      // comes with status 84 in place of 0.
      app.items[7019] = {c.network == std::string("YES") ? 0 : 84, c.network};
      // The answers are in place before the events go out, so whatever the front end reads while
      // handling them belongs to this row.
      app.items[207] = {c.comm_status, c.comm};
      app.items[120] = {0, c.dip4};
      app.items[1101] = {0, c.accessory};
      // Each row starts from a lost server, even if the row before left it connected. For the rows
      // that are not up, this is already the state under test.
      app.Deliver(207, "381");
      if (c.up) {
        Event connected(7008, "sun");
        // Without a model the event carries no attribute 4 at all, which is a different case from
        // an empty model.
        if (c.model) connected.SetAttribute(4, c.model);
        app.fe->Update(&connected);
      }
      // The temporary event lives until the end of this statement, so the pointer is good for the
      // whole call. It is sent in the lost-server rows too, where the bits must not enable
      // anything.
      app.fe->Update(std::make_unique<Event>(210, c.bits).get());
      app.fe->UpdateMenus();
      EXPECT_EQ(Enabled(), c.on);
      EXPECT_EQ(Title(kMenuShutdownNow), c.shutdown_title);
      EXPECT_EQ(Title(kMenuCalibration), c.calibration_title);
      if (c.bypass_title) {
        EXPECT_EQ(Title(kMenuBypass), c.bypass_title);
      }
    }
    return true;
  }});
}

// One row is a menu command given in a certain UPS state, with the full effect expected: writes,
// dialog and message box.
struct CommandCase {
  const char* name;
  MENU_TAG tag;
  // Delivered before the command, as it decides between the two directions of a toggling entry:
  // calibration writes 410 to item 408 with bits 0, but 411 with 0x8.
  int bits;
  // Pairs of item and value. An empty list is a check as well: the command must write nothing.
  std::vector<std::pair<int, std::string>> sets;  // what is written, in order
  int rid;                                        // the dialog opened, 0 for none
  const char* note;                               // the message box, nullptr for none
};

// All three kinds of effect are compared for every row, so a command that opens its dialog but
// also writes an item fails.
TEST_F(FrontEndTest, EachCommandWritesItsItemOrOpensItsDialog) {
  // The bypass entry shows the choices: bits 0 write 388 to item 220, 0x800 writes 389, 0x1000
  // writes nothing and gives a message, and 0x1 does nothing that is recorded here. An unknown tag
  // must be just as quiet.
  const CommandCase cases[] = {
      {"about", kMenuAbout, 0, {}, 17, nullptr},
      {"select server, none known", kMenuSelectServer, 0, {}, 0, "There Are No Gridkeeper Servers On The Network."},
      {"shutdown schedule", kMenuShutdownSchedule, 0, {}, 10, nullptr},
      {"shutdown now", kMenuShutdownNow, 0, {}, 15, nullptr},
      {"cancel the pending shutdown", kMenuShutdownNow, 0x400, {{8401, "8403"}}, 0, nullptr},
      {"event log", kMenuEventLog, 0, {}, 18, nullptr},
      {"data log", kMenuDataLog, 0, {}, 19, nullptr},
      {"log settings", kMenuLogSettings, 0, {}, 11, nullptr},
      {"characteristics", kMenuUpsCharacteristics, 0, {}, 12, nullptr},
      {"power-fail parameters", kMenuPowerFailParameters, 0, {}, 9, nullptr},
      {"ports without accessory", kMenuCommPorts, 0, {}, 14, nullptr},
      {"event actions", kMenuEventActions, 0, {}, 22, nullptr},
      {"users", kMenuUsers, 0, {}, 27, nullptr},
      {"accessory", kMenuAccessory, 0, {}, 16, nullptr},
      {"display settings", kMenuDisplaySettings, 0, {}, 13, nullptr},
      {"UPS tests", kMenuUpsTests, 0, {}, 8, nullptr},
      {"self-test", kMenuSelfTest, 0, {{409, "409"}}, 0, nullptr},
      {"start calibration", kMenuCalibration, 0, {{408, "410"}}, 0, nullptr},
      {"cancel calibration", kMenuCalibration, 0x8, {{408, "411"}}, 0, nullptr},
      {"simulate power failure", kMenuSimulatePowerFail, 0, {{405, "405"}}, 0, nullptr},
      {"lights test", kMenuLightsTest, 0, {{402, "402"}}, 0, nullptr},
      {"put on bypass", kMenuBypass, 0, {{220, "388"}}, 0, nullptr},
      {"take off bypass", kMenuBypass, 0x800, {{220, "389"}}, 0, nullptr},
      {"bypass by failure", kMenuBypass, 0x1000, {}, 0, "Sorry, UPS On Bypass Due To Failure"},
      {"bypass refused on battery", kMenuBypass, 0x1, {}, 0, nullptr},
      {"an unknown tag", 4242, 0, {}, 0, nullptr},
  };
  Run({[&] {
    for (const CommandCase& c : cases) {
      SCOPED_TRACE(c.name);
      app.fe->Update(std::make_unique<Event>(210, c.bits).get());
      // Cleared after the state event and before the command, so that the lists hold the effects
      // of the command alone.
      app.sets.clear();
      opened.clear();
      // The toolkit's count runs on over the rows. Remembering it here lets Notes pick out the
      // message boxes that came after this point.
      int first_note = xvtl_test_note_count();
      // The result is 0 in every row, including the unknown tag and the refused bypass, so it does
      // not tell whether anything was done.
      EXPECT_EQ(app.fe->OnCommand(Main(), c.tag), 0);
      EXPECT_EQ(app.sets, c.sets);
      EXPECT_EQ(OpenedRids(), c.rid ? std::vector<int>{c.rid} : std::vector<int>{});
      auto notes = Notes(first_note);
      EXPECT_EQ(notes.size(), c.note ? 1u : 0u);
      if (c.note && !notes.empty()) {
        EXPECT_EQ(notes[0].second, c.note);
      }
    }
    // The log viewers get the items that page and release their log.
    opened.clear();
    app.fe->OnCommand(Main(), kMenuDataLog);
    app.fe->OnCommand(Main(), kMenuEventLog);
    EXPECT_EQ(opened.size(), 2u);
    // The count above does not stop the step when it fails, so this guard keeps the indexing below
    // in range.
    if (opened.size() == 2u) {
      const DialogRequest& data = opened[0].request;
      // Data log first, as it was commanded first. The two viewers differ in their items, 4005 and
      // 4006 against 5005 and 5006, and share the arguments 3 and 5.
      EXPECT_EQ(std::vector<int>({data.contents_item, data.close_item, data.arg1, data.arg2}),
                std::vector<int>({4005, 4006, 3, 5}));
      const DialogRequest& events = opened[1].request;
      EXPECT_EQ(std::vector<int>({events.contents_item, events.close_item, events.arg1, events.arg2}),
                std::vector<int>({5005, 5006, 3, 5}));
    }
    // With the accessory's ports, their own dialog; with a server known, the list.
    app.items[2027] = {0, "yes"};
    // The same command gave the message about no servers in the table above, when the list was
    // empty. One entry is enough to make it open dialog 7.
    app.servers.Append(new QsxString("  sun (Smart-UPS On Line)"));
    opened.clear();
    app.fe->OnCommand(Main(), kMenuCommPorts);
    app.fe->OnCommand(Main(), kMenuSelectServer);
    EXPECT_EQ(OpenedRids(), (std::vector<int>{31, 7}));
    // The event log opens only while connected.
    app.Deliver(207, "381");
    opened.clear();
    app.fe->OnCommand(Main(), kMenuEventLog);
    EXPECT_TRUE(opened.empty());
    return true;
  }});
}

// The entry is taken out before the front end runs. The command that opened dialog 27 in the table
// above must then beep once.
TEST_F(FrontEndTest, ACommandWithoutItsDialogClassBeeps) {
  ClientDialogs().Remove(kRidUsers);
  Run({[&] {
    // The count is a running total, so only the difference across the command is meaningful.
    int beeps = xvtl_test_beep_count();
    app.fe->OnCommand(Main(), kMenuUsers);
    EXPECT_EQ(xvtl_test_beep_count(), beeps + 1);
    return true;
  }});
}

// One row is a connected model with its switch and state answers, and the warning expected from
// them.
struct DipCase {
  const char* name;
  const char* model;
  const char* writable;  // item 119
  // Status 46 stands with an empty answer in the row where the state cannot be read.
  int bits_status;
  const char* bits;      // item 210 as read
  // At most one of the two is set in a row. Neither is set when the switches do not matter or
  // allow programming.
  bool note, beep;
};

// Every row is tried with three commands, and the dialog must open in all of them, warned or not.
TEST_F(FrontEndTest, TheProgrammingWarningComesBeforeTheDialogWhichOpensAnyway) {
  // The same answer "No" gives nothing for GD, a message for GQ with bits 0, and only a beep for
  // GQ with bits 8 or unreadable bits. The switches are answered both as "No" and "NO", and both
  // count as forbidding.
  const DipCase cases[] = {
      {"older line: nothing", "GD", "No", 0, "0", false, false},
      {"newer, switches allow", "GQ", "Yes", 0, "0", false, false},
      {"newer, switches forbid", "GQ", "No", 0, "0", true, false},
      {"bypass line, switches forbid", "0A", "NO", 0, "0", true, false},
      {"calibrating: only a beep", "GQ", "No", 0, "8", false, true},
      {"state unknown: only a beep", "GQ", "No", 46, "", false, true},
  };
  Run({[&] {
    for (const DipCase& c : cases) {
      SCOPED_TRACE(c.name);
      app.items[119] = {0, c.writable};
      // Here the state is set as the item's answer, with its status, and not sent as an event.
      // That is what allows a row in which it cannot be read.
      app.items[210] = {c.bits_status, c.bits};
      Event connected(7008, "sun");
      connected.SetAttribute(4, c.model);
      app.fe->Update(&connected);
      for (MENU_TAG tag : {kMenuUpsCharacteristics, kMenuPowerFailParameters, kMenuShutdownSchedule}) {
        opened.clear();
        // Taken anew for each command, since each of the three must give its own warning.
        int notes = xvtl_test_note_count(), beeps = xvtl_test_beep_count();
        app.fe->OnCommand(Main(), tag);
        EXPECT_EQ(opened.size(), 1u);
        if (opened.empty()) continue;
        // The opened entry holds the count as it stood when the dialog was run. A difference of 1
        // therefore proves that the message came before the dialog; a count taken after the
        // command would not show the order.
        EXPECT_EQ(opened[0].notes_when_run - notes, c.note ? 1 : 0);
        EXPECT_EQ(opened[0].beeps_when_run - beeps, c.beep ? 1 : 0);
        if (c.note) {
          EXPECT_EQ(Notes(notes).at(0).second,
                    "Warning: UPS DIP Switches Not Set To Allow\nProgramming. Before Programming the UPS, You Must "
                    "Place All DIP\nSwitches in the \"1\" Position.");
        }
      }
    }
    return true;
  }});
}

// A plain function of the directory, so it needs no front end. An empty directory and a lone slash
// lead to the same page at the root.
TEST(HelpPagePathTest, OneLeadingSlashAndSingleSeparators) {
  struct Case {
    const char* dir;
    const char* page;
  } cases[] = {
      {"/usr/lib/gridkeeper", "/usr/lib/gridkeeper/help/intro.htm"},
      {"usr/lib/gridkeeper", "/usr/lib/gridkeeper/help/intro.htm"},
      {"//usr//lib///gridkeeper//", "/usr/lib/gridkeeper/help/intro.htm"},
      {"/", "/help/intro.htm"},
      {"", "/help/intro.htm"},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpPagePath(c.dir), c.page) << c.dir;
}

// The cases separate a path that is unset, marked as not installed, missing, or present but not
// runnable. Each has its own message, and only the last case may launch anything.
TEST_F(FrontEndTest, TheHelpBrowserMustBeAnExecutableFileNamedByItsFullPath) {
  const std::string dir = inst.InWork("browsers");
  // The directory is itself a case below: it exists, yet it is no file to run.
  mkdir(dir.c_str(), 0755);
  const std::string good = dir + "/browser", plain = dir + "/plain";
  // The two files have the same content and differ in the execute permission, so the mode alone
  // decides between a launch and a refusal.
  gktest::WriteFile(good, "#!/bin/sh\n", 0755);
  gktest::WriteFile(plain, "#!/bin/sh\n", 0644);
  // An executable file of this name exists in the work directory, and the bare name is still
  // answered with "Cannot run".
  gktest::WriteFile(inst.InWork("relative"), "#!/bin/sh\n", 0755);
  struct Case {
    std::string browser;
    std::string note;  // "" when the browser starts
  } cases[] = {
      {"", "Error retrieving web browser path from gridkeeper.ini file."},
      {"Not Installed", "Gridkeeper Help is not installed"},
      {dir + "/missing", "Unable to find web browser " + dir + "/missing."},
      {dir, "Cannot run web browser " + dir + "."},
      {plain, "Cannot run web browser " + plain + "."},
      {"relative", "Cannot run web browser relative."},
      {good, ""},
  };
  // Set up before the front end runs, so that it records the launches of all cases.
  gktest::LaunchRecorder launcher;
  Run({[&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.browser);
      // Each command reads the file afresh.
      WriteIni(std::string(kIni) + "\n[Help]\n WebBrowser = " + c.browser + "\n");
      launcher.Clear();
      int first = xvtl_test_note_count();
      app.fe->OnCommand(Main(), kMenuHelpPages);
      auto notes = Notes(first);
      if (c.note.empty()) {
        EXPECT_TRUE(notes.empty());
        // Exactly one launch, with the browser's full path, a space and the intro page under the
        // install directory.
        EXPECT_EQ(launcher.CommandLines(),
                  std::vector<std::string>{good + " " + inst.InstallDir() + "/help/intro.htm"});
        EXPECT_EQ(launcher.Calls().at(0).permission, RUN_AS_SELF);
      } else {
        EXPECT_EQ(notes.size(), 1u);
        if (!notes.empty()) {
          EXPECT_EQ(notes[0].second, c.note);
        }
        // A refusal must come before the launch, not after a failed one.
        EXPECT_TRUE(launcher.Calls().empty());
      }
    }
    // The browser is collected once it has ended (the recorder's made-up
    // child is nobody's to wait for).
    EXPECT_EQ(app.fe->HelpersRunning().size(), 1u);
    app.fe->ReapHelpers();
    EXPECT_TRUE(app.fe->HelpersRunning().empty());
    return true;
  }});
}

}  // namespace
