// The settings, port and log dialogs on the Motif toolkit under a private X
// server: a picture of each with the server's values, real keys into the
// UPS identifier, the log viewer's headings over its rows, and Escape on
// the erase question, which must leave the log alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "client/dialogs/logdialogs.h"
#include "client/dialogs/portdialogs.h"
#include "client/dialogs/settingsdialogs.h"
#include "client/toolkit/xvtl_test.h"
#include "common/transact.h"
#include "tests/client/settings/settings_support.h"
#include "tests/client/toolkit_support.h"

namespace settest {
namespace {

// The dialog must be open under this rid when the picture is taken. The toolkit's FALSE becomes a
// C++ false, so a failed capture can be reported by the caller's expectation.
bool Snap(int rid, const char* name) {
  return xvtl_test_capture_png(dlgtest::DialogTest::Dlg(rid), gktest::ScreenshotPath(name).c_str()) != FALSE;
}

class SettingsMotif : public SettingsTest {
 protected:
  // The values for all the dialogs are served up front, so that one fixture does for the pictures
  // and for the tests with keys.
  void SetUp() override {
    SettingsTest::SetUp();
    Ups(kModelNewer, "Yes");
    ServePowerFail();
    ServeCharacteristics();
    ServeTests("Weekly", "Yes");
    ServeAccessory();
    ServePorts();
    ServeLogSettings();
    // This comes after ServeLogSettings, whose settings leave data logging off. With 4004 served
    // as "Yes" the data log fields are enabled in the picture of the log settings.
    Serve({{24, "01/02/03"}, {1018, "Server room door"}, {4004, "Yes"}});
  }
};

TEST_F(SettingsMotif, APictureOfEachDialog) {
  struct Shot {
    // The rid must be that of the dialog which make builds, because both the capture and the
    // Cancel click find the window by it.
    int rid;
    const char* name;
    std::function<XVTDialog*(FrontEnd*)> make;
  };
  const Shot shots[] = {
      {9, "settings-power-fail", [](FrontEnd* f) { return new XVTPowerFailParamDialog(f); }},
      {12, "settings-characteristics", [](FrontEnd* f) { return new XVTUPSCharDialog(f); }},
      {8, "settings-ups-tests", [](FrontEnd* f) { return new XVTUPSTestsDialog(f); }},
      {16, "settings-accessory", [](FrontEnd* f) { return new XVTSondarUPSDialog(f); }},
      {14, "settings-ports", [](FrontEnd* f) { return new XVTUpsCommDialog(f); }},
      {31, "settings-ports-adapter", [](FrontEnd* f) { return new XVTAIOCommDialog(f); }},
      {11, "settings-log-settings", [](FrontEnd* f) { return new XVTConfigLogDialog(f); }},
  };
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.name);
    RunDialog([&] { return s.make(fe); }, {[&] {
                xvtl_test_sync();
                EXPECT_TRUE(Snap(s.rid, s.name));
                // Cancel is used so that taking a picture changes nothing; the check after the
                // loop would catch a dialog that writes merely by being opened or closed.
                return Click(s.rid, kIdCancel);
              }});
  }
  EXPECT_TRUE(app.written.empty());
}

// The event and the data log as the daemon writes them.
FakeLog EventLog() {
  FakeLog log;
  // The first line is the log's own heading and counts as a row like the others, so the viewer
  // shows six rows for these six lines. "Id" is padded to seven characters, as wide as an id and
  // its blank.
  log.lines = {"Id     Date     Time     Event",
               "100200 01/02/03 09:14:02 Communication established.",
               "200100 01/02/03 11:40:51 Power failed at ups-host.",
               "100100 01/02/03 11:41:09 Power restored at ups-host.",
               "200300 01/02/03 11:52:37 UPS self-test failed at ups-host. Replace the battery.",
               "100500 01/03/03 06:00:00 Administrative shutdown scheduled at ups-host."};
  return log;
}

FakeLog DataLog() {
  FakeLog log;
  for (int i = 0; i < 40; ++i) {
    char line[128];
    // The lines are ten minutes apart: i = 7 gives 11:10 and the last, i = 39, gives 16:30. The
    // format %05.1f pads with zeros to five characters, so 38.0 becomes "038.0" and the columns
    // keep their width. A line takes 71 characters, well within the buffer.
    std::snprintf(line, sizeof line, "01/02/03,%02d:%02d:00,%05.1f,%05.1f,230.0,27.30,50.00,%05.1f,031.0,     ,     ",
                  10 + i / 6, i % 6 * 10, 226.5 + i % 3, 233.0 - i % 4, 38.0 + i % 5);
    log.lines.push_back(line);
  }
  return log;
}

TEST_F(SettingsMotif, TheViewersHeadingsStandOverTheirColumns) {
  struct Case {
    int rid;
    const char* name;
    FakeLog log;
  };
  const Case cases[] = {{18, "settings-event-log", EventLog()}, {19, "settings-data-log", DataLog()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const, and answering changes the log by recording the requested starts, so the
    // run works on a copy.
    FakeLog log = c.log;
    int code = c.rid == 18 ? XVTEventLogDialog::kContents : XVTDataLogDialog::kContents;
    app.on_get_group = [&log, code](TransactionGroup* group) { return log.Answer(group, code); };
    RunDialog(
        [&]() -> XVTDialog* {
          if (c.rid == 18) return new XVTEventLogDialog(fe);
          return new XVTDataLogDialog(fe);
        },
        {[&] {
          xvtl_test_sync();
          // The time heading starts where a row's time does.
          RCT list{0, 0, 0, 0}, time{0, 0, 0, 0};
          xvt_vobj_get_outer_rect(Ctl(c.rid, 4), &list);
          xvt_vobj_get_outer_rect(Ctl(c.rid, 7), &time);
          PNT origin{0, 0};
          EXPECT_TRUE(xvtl_list_get_text_origin(Ctl(c.rid, 4), &origin));
          // The text before the time is the date and the viewer's gap: one blank in the event log,
          // five in the data log.
          const char* before = c.rid == 18 ? "01/02/03 " : "01/02/03     ";
          // The width is measured in the list itself, in the font its rows are drawn with, since
          // counting characters would not do for a real font. The length of -1 takes in the whole
          // string with its trailing blanks, which are part of the offset.
          EXPECT_EQ(time.left, list.left + origin.h + xvt_dwin_get_text_width(Ctl(c.rid, 4), before, -1));
          EXPECT_TRUE(Snap(c.rid, c.name));
          return Click(c.rid, kIdOk);
        }});
  }
}

TEST_F(SettingsMotif, RealKeysIntoTheUpsIdentifierLoseTheExcludedCharacter) {
  int beeps = 0;
  RunDialog([&] { return new XVTUPSCharDialog(fe); }, {[&] {
                                                         // The identifier is emptied first, so that the
                                                         // result comes from the typed keys alone. Of "AB!"
                                                         // the exclamation mark is rejected with one beep and
                                                         // the two letters stay.
                                                         xvt_vobj_set_title(Ctl(12, 21), "");
                                                         beeps = xvtl_test_beep_count();
                                                         return xvtl_test_type(Ctl(12, 21), "AB!") != FALSE;
                                                       },
                                                       [&] {
                                                         EXPECT_EQ(Title(Ctl(12, 21)), "AB");
                                                         EXPECT_EQ(xvtl_test_beep_count(), beeps + 1);
                                                         // Return acts as OK. The identifier is filled up
                                                         // with blanks to eight characters before it is sent,
                                                         // so "AB" goes out with six blanks after it although
                                                         // the field shows just the two letters.
                                                         return xvtl_test_key(Dlg(12), XVTL_KEY_RETURN) != FALSE;
                                                       }});
  ASSERT_EQ(app.set_groups.size(), 1u);
  EXPECT_EQ(app.set_groups[0], (Group{{21, "AB      "}}));
}

TEST_F(SettingsMotif, FocusMovesThroughTheCombosChangeNothingSoOkSendsNothing) {
  // With the focus moved by Tab and by clicks into fields, every combo box
  // loses the focus at least once; none of that may count as a change, or
  // OK would program the UPS with the values it already has.
  for (int rid : {9, 12}) {
    SCOPED_TRACE(rid);
    // A field of 0 means that no field is focused directly, so dialog 9 gets the Tab keys alone
    // while dialog 12 also moves the focus to its identifier.
    int field = rid == 9 ? 0 : 21;
    std::vector<std::function<bool()>> steps;
    // Each Tab is a step of its own, so the toolkit can handle one focus change before the next
    // key arrives. The rid is captured by value because the steps outlive the expression that
    // creates them.
    for (int i = 0; i < 12; ++i) steps.push_back([rid] { return xvtl_test_key(Dlg(rid), XVTL_KEY_TAB) != FALSE; });
    if (field) steps.push_back([rid, field] { return xvtl_test_focus(Ctl(rid, field)) != FALSE; });
    // Return must act as OK here: a Cancel would send nothing in any case and the check after the
    // loop would prove nothing.
    steps.push_back([rid] { return xvtl_test_key(Dlg(rid), XVTL_KEY_RETURN) != FALSE; });
    RunDialog(
        [&]() -> XVTDialog* {
          if (rid == 9) return new XVTPowerFailParamDialog(fe);
          return new XVTUPSCharDialog(fe);
        },
        steps);
  }
  EXPECT_TRUE(app.set_groups.empty());
}

TEST_F(SettingsMotif, EscapeOnTheEraseQuestionLeavesTheLog) {
  FakeLog log = EventLog();
  app.on_get_group = [&log](TransactionGroup* group) { return log.Answer(group, 5005); };
  // The count is taken while the viewer is still open and compared after the run, when its list no
  // longer exists.
  size_t rows = 0;
  dlgtest::RunModal(
      [&] { return new XVTEventLogDialog(fe); },
      {[&] { return Click(18, 5); },
       [&] {
         WINDOW note = xvtl_test_top_note();
         if (note == NULL_WIN) return false;
         xvtl_test_sync();
         EXPECT_TRUE(xvtl_test_capture_png(note, gktest::ScreenshotPath("settings-erase-question").c_str()));
         return xvtl_test_key(note, XVTL_KEY_ESCAPE) != FALSE;
       },
       [&] {
         // Escape answers no question: it is still there.
         WINDOW note = xvtl_test_top_note();
         EXPECT_NE(note, NULL_WIN);
         // The expectation above does not stop the step, so this return keeps a key from being
         // sent to a window that is not there.
         if (note == NULL_WIN) return true;
         // Return chooses its first button, "Cancel".
         return xvtl_test_key(note, XVTL_KEY_RETURN) != FALSE;
       },
       [&] {
         // The rows are counted once the question is gone, when the answer has had its effect on
         // the list.
         if (xvtl_test_top_note() != NULL_WIN) return false;
         rows = Rows(18, 4).size();
         // In the viewer itself Escape does close the window, unlike on the question, and this way
         // out also sets 5006 once.
         return xvtl_test_key(Dlg(18), XVTL_KEY_ESCAPE) != FALSE;
       }},
      true);
  EXPECT_EQ(rows, log.lines.size());
  // No set of 5313 means that neither Escape nor the Cancel chosen by Return reached the server;
  // the unchanged row count alone would not show that.
  EXPECT_EQ(app.SetsOf(5313), std::vector<std::string>{});
  EXPECT_EQ(app.SetsOf(5006), (std::vector<std::string>{"1"}));
}

}  // namespace
}  // namespace settest
