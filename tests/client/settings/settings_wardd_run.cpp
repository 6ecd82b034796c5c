// xgridkeeper on the Motif toolkit under a private X server, against the
// real daemon on the UPS simulator in a throw-away installation (named
// pipes): every settings, port and log dialog opened from its menu entry,
// pictured, one setting changed in each (and one the daemon refuses), and
// what the daemon made of it read back from the simulated UPS and from the
// daemon's ini file; the log viewers over the daemon's own logs.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/dialogs/logdialogs.h"
#include "client/dialogs/portdialogs.h"
#include "client/dialogs/settingsdialogs.h"
#include "client/frontend.h"
#include "client/menus.h"
#include "client/toolkit/xvtl_test.h"
#include "tests/client/dialogs/dialogs_support.h"
#include "tests/client/toolkit_support.h"
#include "tests/client/xgridkeeper_support.h"
#include "tests/client/daemon_fixture.h"
#include "tests/server/sandbox.h"
#include "tests/sim/simprocess.h"

namespace {

using dlgtest::DialogTest;
using gktest::Sandbox;
using gktest::WaitUntil;

upssim::SimOptions WithAccessory() {
  upssim::SimOptions options;
  options.accessory = true;
  return options;
}

class SettingsWithDaemon : public gktest::DaemonOnSimulator {
 protected:
  SettingsWithDaemon() : DaemonOnSimulator(WithAccessory()) {}
  void SetUp() override { StartDaemon("[Devices]\n SondarUps = yes\n\n[DataLogging]\n DataLogInterval = 1\n"); }
  std::string Ini() const { return box->Inst().ReadIni(); }
};

WINDOW Main() { return FrontEnd::Current() ? FrontEnd::Current()->GetMainWindowHandle() : NULL_WIN; }

bool Snap(int rid, const char* name) {
  xvtl_test_sync();
  return xvtl_test_capture_png(DialogTest::Dlg(rid), gktest::ScreenshotPath(name).c_str()) != FALSE;
}

// The menu entry, which opens its dialog and returns once it is closed; the
// steps after this one run inside the dialog's loop.
std::function<bool()> Choose(MENU_TAG tag) {
  return [tag] {
    EXPECT_TRUE(xvtl_test_menu_enabled(Main(), tag)) << tag;
    EXPECT_TRUE(xvtl_test_command(Main(), tag)) << tag;
    return true;
  };
}

std::function<bool()> Opened(int rid) {
  return WaitUntil(
      "the dialog", [rid] { return DialogTest::Dlg(rid) != NULL_WIN; }, 20);
}

// Answers an open message box with its first (default) button and keeps
// its text; false while none is open.
std::function<bool()> Answer(std::string* text) {
  return [text] {
    WINDOW note = xvtl_test_top_note();
    if (note == NULL_WIN) return false;
    char buf[512] = "";
    int kind = 0;
    xvtl_test_note_text(note, &kind, buf, sizeof buf);
    *text = buf;
    return xvtl_test_answer(note, 0) != FALSE;
  };
}

// Where each heading of a viewer stands, against where the fields of the
// last row start, both from the list's left edge: the row is cut into its
// fields at `separator`.
void ExpectHeadingsOverFields(int rid, const std::vector<int>& headings, const std::string& separator) {
  WINDOW list = DialogTest::Ctl(rid, XVTViewFileDialog::kIdList);
  std::vector<std::string> rows = DialogTest::ListRows(list);
  ASSERT_FALSE(rows.empty());
  const std::string& row = rows.back();
  RCT box{0, 0, 0, 0};
  xvt_vobj_get_outer_rect(list, &box);
  PNT origin{0, 0};
  ASSERT_TRUE(xvtl_list_get_text_origin(list, &origin));
  size_t field = 0;
  for (int id : headings) {
    SCOPED_TRACE(id);
    RCT heading{0, 0, 0, 0};
    xvt_vobj_get_outer_rect(DialogTest::Ctl(rid, id), &heading);
    EXPECT_EQ(heading.left, box.left + origin.h + xvt_dwin_get_text_width(list, row.c_str(), static_cast<int>(field)));
    size_t next = row.find(separator, field);
    if (next == std::string::npos) break;
    field = next + separator.size();
  }
}

bool Click(int rid, int id) { return xvtl_test_click(DialogTest::Ctl(rid, id)) != FALSE; }

bool Retype(int rid, int id, const char* text) {
  xvt_vobj_set_title(DialogTest::Ctl(rid, id), "");
  return xvtl_test_type(DialogTest::Ctl(rid, id), text) != FALSE;
}

// The last row of a combo box chosen; its text.
std::string PickLast(int rid, int id) {
  std::vector<std::string> rows = DialogTest::ListRows(DialogTest::Ctl(rid, id));
  if (rows.empty()) return "";
  EXPECT_TRUE(xvtl_test_select_row(DialogTest::Ctl(rid, id), static_cast<int>(rows.size()) - 1, FALSE));
  return rows.back();
}

TEST_F(SettingsWithDaemon, EachDialogFromItsMenuChangesTheUpsOrTheDaemonsSettings) {
  std::string turn_on_delay, speed, port_note, refusal, baud_after_refusal;
  std::vector<std::string> event_rows, data_rows;
  std::vector<std::string> event_lines;
  std::vector<std::function<bool()>> steps = {
      WaitUntil("connection",
                [] {
                  return FrontEnd::Current() && FrontEnd::Current()->IsServerUp() &&
                         xvtl_test_menu_enabled(Main(), kMenuUpsTests) &&
                         xvtl_test_menu_enabled(Main(), kMenuAccessory);
                }),
      // Power-fail parameters: another turn-on delay, written into the
      // UPS's EEPROM.
      Choose(kMenuPowerFailParameters),
      Opened(9),
      [&] {
        EXPECT_TRUE(Snap(9, "wardd-power-fail"));
        turn_on_delay = PickLast(9, XVTPowerFailParamDialog::kIdTurnOnDelay);
        return Click(9, kIdOk);
      },
      // UPS characteristics: the UPS's identifier, padded to eight.
      Choose(kMenuUpsCharacteristics),
      Opened(12),
      [&] {
        EXPECT_TRUE(Snap(12, "wardd-characteristics"));
        EXPECT_TRUE(Retype(12, XVTUPSCharDialog::kIdUpsName, "RACK7"));
        return Click(12, kIdOk);
      },
      // UPS tests: a daily self-test.
      Choose(kMenuUpsTests),
      Opened(8),
      [&] {
        EXPECT_TRUE(Snap(8, "wardd-ups-tests"));
        EXPECT_TRUE(Click(8, XVTUPSTestsDialog::kIdDaily));
        return Click(8, kIdOk);
      },
      // Accessory: contact 2 watched, with a description.
      Choose(kMenuAccessory),
      Opened(16),
      [&] {
        EXPECT_TRUE(Snap(16, "wardd-accessory"));
        // A low-temperature alarm at 15, and the high-humidity alarm at the
        // threshold the daemon shows.
        EXPECT_TRUE(Click(16, XVTSondarUPSDialog::kThresholdBoxes[0]));
        EXPECT_TRUE(Retype(16, XVTSondarUPSDialog::kThresholdBoxes[0] + 1, "15"));
        EXPECT_TRUE(Click(16, XVTSondarUPSDialog::kThresholdBoxes[3]));
        EXPECT_TRUE(Click(16, XVTSondarUPSDialog::kIdFirstContact + 3));
        EXPECT_TRUE(Retype(16, XVTSondarUPSDialog::kIdFirstContact + 5, "Back door"));
        return Click(16, kIdOk);
      },
      // Ports: another modem speed; the daemon takes it at its next start,
      // as the warning says.
      // The daemon keeps the modem's initialisation string to its ini
      // file: the refusal names it, the dialog stays open, and what came
      // after it in the group was not taken.
      Choose(kMenuCommPorts),
      Opened(14),
      [&] {
        EXPECT_TRUE(Snap(14, "wardd-ports"));
        EXPECT_TRUE(Retype(14, XVTUpsCommDialog::kIdInitString, "ATZ&F"));
        PickLast(14, XVTUpsCommDialog::kIdSpeed);
        return Click(14, kIdOk);
      },
      Answer(&refusal),
      [&] {
        EXPECT_NE(DialogTest::Dlg(14), NULL_WIN);
        baud_after_refusal = gktest::IniValue(Ini(), "Modem", "BaudRate");
        return Click(14, kIdCancel);
      },
      Choose(kMenuCommPorts),
      Opened(14),
      [&] {
        speed = PickLast(14, XVTUpsCommDialog::kIdSpeed);
        return Click(14, kIdOk);
      },
      Answer(&port_note),
      // Log settings: a larger event log.
      Choose(kMenuLogSettings),
      Opened(11),
      [&] {
        EXPECT_TRUE(Snap(11, "wardd-log-settings"));
        EXPECT_TRUE(Retype(11, XVTConfigLogDialog::kIdEventLogSize, "60000"));
        return Click(11, kIdOk);
      },
      // The event log as the daemon wrote it, then erased.
      Choose(kMenuEventLog),
      Opened(18),
      [&] {
        EXPECT_TRUE(Snap(18, "wardd-event-log"));
        ExpectHeadingsOverFields(18, {6, 7, 8}, " ");
        event_rows = DialogTest::ListRows(DialogTest::Ctl(18, XVTViewFileDialog::kIdList));
        event_lines = gktest::SplitLines(gktest::ReadFile(box->InstallDir() + "/gridkeeper.log"));
        return Click(18, XVTEventLogDialog::kIdErase);
      },
      [&] {
        WINDOW note = xvtl_test_top_note();
        if (note == NULL_WIN) return false;
        return xvtl_test_answer(note, 1) != FALSE;  // "Erase"
      },
      [&] {
        EXPECT_TRUE(DialogTest::ListRows(DialogTest::Ctl(18, XVTViewFileDialog::kIdList)).empty());
        return Click(18, kIdOk);
      },
      // The data log, once the daemon has written a few lines.
      WaitUntil(
          "data log lines",
          [&] { return gktest::SplitLines(gktest::ReadFile(box->InstallDir() + "/gridkeeper.dat")).size() >= 3; }),
      Choose(kMenuDataLog),
      Opened(19),
      [&] {
        EXPECT_TRUE(Snap(19, "wardd-data-log"));
        ExpectHeadingsOverFields(19, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "     ");
        data_rows = DialogTest::ListRows(DialogTest::Ctl(19, XVTViewFileDialog::kIdList));
        return Click(19, kIdOk);
      },
      [] { return xvtl_test_command(Main(), kMenuExit) != FALSE; },
  };
  gktest::RunXGridkeeperWith(steps);

  // What the UPS now holds.
  EXPECT_FALSE(turn_on_delay.empty());
  EXPECT_EQ(sim.Control("get r"), "ok " + turn_on_delay);
  EXPECT_EQ(sim.Control("get c"), "ok RACK7   ");
  // What the daemon keeps in its ini file.
  std::string ini = Ini();
  EXPECT_EQ(gktest::IniValue(ini, "SelfTests", "SelfTestSchedule"), "Daily");
  EXPECT_EQ(gktest::IniValue(ini, "AmbientTemperatureSensor", "EnableLowThreshold"), "Yes");
  EXPECT_EQ(gktest::IniValue(ini, "AmbientTemperatureSensor", "LowThresholdValue"), "15");
  EXPECT_EQ(gktest::IniValue(ini, "HumiditySensor", "EnableHighThreshold"), "Yes");
  // The threshold shown ("80.00") passed the check and, unchanged, was not
  // written.
  EXPECT_EQ(gktest::IniValue(ini, "HumiditySensor", "HighThresholdValue"), "");
  EXPECT_EQ(gktest::IniValue(ini, "ContactSensor2", "Enabled"), "Yes");
  EXPECT_EQ(gktest::IniValue(ini, "ContactSensor2", "Description"), "Back door");
  EXPECT_EQ(refusal, "The server did not accept the modem initialisation string.");
  EXPECT_EQ(baud_after_refusal, "");
  EXPECT_EQ(gktest::IniValue(ini, "Modem", "InitializationString"), "");
  EXPECT_FALSE(speed.empty());
  EXPECT_EQ(gktest::IniValue(ini, "Modem", "BaudRate"), speed);
  EXPECT_NE(port_note.find("restart the ups daemon"), std::string::npos) << port_note;
  EXPECT_EQ(gktest::IniValue(ini, "EventLogging", "EventLogMaxSize"), "60000");
  // The viewer's rows are the log's lines from their eighth character (the
  // daemon may have logged more since the viewer read it).
  std::vector<std::string> shown;
  for (const std::string& line : event_lines) {
    if (!line.empty()) shown.push_back(line.size() > 6 ? line.substr(7) : line);
  }
  ASSERT_LE(event_rows.size(), shown.size());
  shown.resize(event_rows.size());
  EXPECT_EQ(event_rows, shown);
  auto has = [&event_rows](const char* text) {
    return std::any_of(event_rows.begin(), event_rows.end(),
                       [text](const std::string& row) { return row.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("Communication with the UPS established"));
  // Switched on, contact 2 was reported under its new description.
  EXPECT_TRUE(has("Contact 2 (Back door)"));
  EXPECT_FALSE(has("(Contact 2)"));
  EXPECT_FALSE(box->HasEvent("100200 ")) << "the event log was not erased";
  // The data log's rows are its lines with five blanks for each comma (the
  // daemon went on writing after the viewer read it).
  std::vector<std::string> data_lines = gktest::SplitLines(gktest::ReadFile(box->InstallDir() + "/gridkeeper.dat"));
  ASSERT_GE(data_rows.size(), 3u);
  ASSERT_GE(data_lines.size(), data_rows.size());
  for (size_t i = 0; i < data_rows.size(); ++i) {
    std::string line;
    for (char c : data_lines[i]) line += c == ',' ? std::string(5, ' ') : std::string(1, c);
    EXPECT_EQ(data_rows[i], line);
  }
}

}  // namespace
