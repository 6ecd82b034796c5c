// The communication port dialogs on the in-memory toolkit: the OK sequence
// against the statuses the server may answer, and what it refuses before
// anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/dialogs/listcontrols.h"
#include "client/dialogs/portdialogs.h"
#include "client/toolkit/xvtl_test.h"
#include "common/transact.h"
#include "tests/client/settings/settings_support.h"

namespace settest {
namespace {

using Steps = std::vector<std::function<bool()>>;

constexpr int kUp = XVTUpsCommDialog::kRid;
constexpr int kAio = XVTAIOCommDialog::kRid;

// The fixture serves the ports before each test, so the groups compared below contain what a step
// changed plus the two radio groups, 2022 and 9014.
class Ports : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    Ups(kModelNewer);
    ServePorts();
  }
  void Run(Steps steps) {
    RunDialog([&] { return new XVTUpsCommDialog(fe); }, std::move(steps));
  }
  // What the radio groups write back on every OK, as the framework marks a
  // refreshed radio group changed.
  const Group kRadios = {{2022, "Smart"}, {9014, "Tone"}};
};

TEST_F(Ports, TheDialogShowsTheServersPortsAndLists) {
  // Radio buttons 6 and 10 stand for the served "Smart" and "Tone". The click on 5 changes the
  // first to "Simple", while "Tone" is sent again although nobody touched it.
  Run({[&] {
         EXPECT_TRUE(xvt_ctl_is_checked(Ctl(kUp, 6)));
         EXPECT_TRUE(xvt_ctl_is_checked(Ctl(kUp, 10)));
         EXPECT_EQ(Title(Ctl(kUp, 8)), "/dev/ttyS0");
         EXPECT_EQ(Rows(kUp, 8), (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1"}));
         EXPECT_EQ(Rows(kUp, 12), (std::vector<std::string>{"/dev/ttyS1", "/dev/ttyS2"}));
         EXPECT_EQ(Title(Ctl(kUp, 14)), "ATZ");
         EXPECT_EQ(Title(Ctl(kUp, 16)), "9600");
         return Click(kUp, 5);
       },
       [&] { return Pick(kUp, 8, 1) && Pick(kUp, 12, 1); }, [&] { return Click(kUp, kIdOk); }});
  ASSERT_EQ(app.set_groups.size(), 1u);
  EXPECT_EQ(app.set_groups[0], (Group{{2022, "Simple"}, {2020, "/dev/ttyS1"}, {9014, "Tone"}, {9018, "/dev/ttyS2"}}));
}

// The group sent is the same in each case; the status alone decides the message and whether the
// dialog stays open. Statuses 7, 9 and 35 concern one item, while 46 concerns the whole request
// and so comes with index 0.
TEST_F(Ports, OkAgainstTheStatusesTheServerAnswers) {
  struct Case {
    int status;
    int error_index;  // of the refused item in the group sent
    int kind;         // of the message: 1 warning, 2 error
    std::string text;
    bool stays_open;  // else the message comes as it closes
  };
  const Case cases[] = {
      {0, 0, 1, "These changes will not take effect until you restart the ups daemon and the xgridkeeper client.",
       false},
      {7, 2, 2, "Error Occurred Opening Port [/dev/ttyS2]\nCheck That This Is A Valid Serial Port", true},
      {9, 2, 2, "Port [/dev/ttyS2] Is Not Configured Properly\nRefer To Gridkeeper OMNI Manual For Proper Settings",
       true},
      {35, 2, 2, "The server did not accept the UPS port.", true},
      {46, 0, 2, "The changes could not be made on the server (status 46).", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    app.set_groups.clear();
    app.on_set_group = [&](TransactionGroup* group) {
      // Indexes count from 1, so 2 is the second item of the group, 2020 with "/dev/ttyS2". The
      // messages for 7 and 9 quote that value, which ties them to the order checked at the end of
      // the loop.
      group->SetErrorIndex(c.error_index);
      return c.status;
    };
    Steps steps = {[&] { return Retype(kUp, 8, "/dev/ttyS2"); }, [&] { return Click(kUp, kIdOk); }};
    // After a success the dialog closes by itself and a further step would find no window; after a
    // failure it needs the Cancel for the run to end.
    if (c.stays_open) {
      steps.push_back([&] {
        // The port has the focus for a correction (nothing to correct
        // when the server could not be reached).
        if (c.status != 46) {
          EXPECT_EQ(xvtl_test_focus_window(), Ctl(kUp, 8));
        }
        return Click(kUp, kIdCancel);
      });
    }
    Run(steps);
    // The messages of the run, which are still there once it has ended.
    ASSERT_EQ(xvtl_test_note_count(), 1);
    // The count of one in every case shows that messages are counted anew for each run, so index 0
    // is the message of this case.
    int kind = -1;
    char text[256] = "";
    xvtl_test_note(0, &kind, text, sizeof text);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(text, c.text);
    ASSERT_EQ(app.set_groups.size(), 1u);
    EXPECT_EQ(app.set_groups[0], (Group{{2022, "Smart"}, {2020, "/dev/ttyS2"}, {9014, "Tone"}}));
  }
}

// Moving the focus to the port must not mark the port as changed. If it did, the second OK would
// send 2020 between the two radio values. The retyped 9001 must still count as changed after the
// failed attempt, so both groups are equal.
TEST_F(Ports, TheFocusMovedToThePortAfterAnOpenErrorIsNoChangeOfIt) {
  app.on_set_group = [](TransactionGroup*) { return 7; };
  Run({[&] { return Retype(kUp, 14, "ATZ0"); }, [&] { return Click(kUp, kIdOk); },
       [&] {
         EXPECT_EQ(xvtl_test_focus_window(), Ctl(kUp, 8));
         // Removing the hook lets the second OK succeed, which closes the dialog and ends the run.
         app.on_set_group = nullptr;
         return Click(kUp, kIdOk);
       }});
  ASSERT_EQ(app.set_groups.size(), 2u);
  const Group sent = {{2022, "Smart"}, {9014, "Tone"}, {9001, "ATZ0"}};
  EXPECT_EQ(app.set_groups[0], sent);
  EXPECT_EQ(app.set_groups[1], sent);
}

TEST_F(Ports, PortsThatAreTooLongOrTheSameAreRefusedBeforeAnythingIsSent) {
  struct Case {
    int field;
    std::string port;
    std::string note;
  };
  // Five characters of "/dev/" and 76 more make 81, the shortest text beyond the limit of 80.
  const std::string long_port = "/dev/" + std::string(76, 'x');  // 81 characters
  const Case cases[] = {
      {8, long_port, "String may not exceed 80 characters."},
      {12, long_port, "String may not exceed 80 characters."},
      {8, "/dev/ttyS1", "UPS Communications port and Modem Communications port must differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port + " in " + std::to_string(c.field));
    int notes = 0;
    Run({[&] { return Retype(kUp, c.field, c.port.c_str()); },
         [&] {
           notes = xvtl_test_note_count();
           return Click(kUp, kIdOk);
         },
         [&] {
           EXPECT_EQ(Notes(notes), (std::vector<std::string>{c.note}));
           // Just the length error selects the text: from 0 to 81 is the whole port, ready to be
           // typed over. "/dev/ttyS1" has 10 characters and is refused for equalling the served
           // modem port, so the selection is not checked there.
           if (c.port.size() > 80) {
             int first = -1, last = -1;
             xvtl_test_text_sel(Ctl(kUp, c.field), &first, &last, nullptr);
             EXPECT_EQ(first, 0);
             EXPECT_EQ(last, 81);
           }
           return Click(kUp, kIdCancel);
         }});
  }
  EXPECT_TRUE(app.set_groups.empty());
}

TEST_F(Ports, TheAdapterCardVariantNamesPortTypesAndRefusesANegativeNumber) {
  RunDialog([&] { return new XVTAIOCommDialog(fe); },
            {[&] {
               EXPECT_EQ(Title(Ctl(kAio, 5)), "COM Port");
               EXPECT_EQ(Title(Ctl(kAio, 10)), "Artic Card");
               EXPECT_EQ(Rows(kAio, 10), (std::vector<std::string>{"COM Port", "Artic Card", "Portex Card"}));
               // Beeps are compared with the count before typing, so sounds from opening the
               // dialog do not matter. The refused "-" must leave the field at "0".
               int beeps = xvtl_test_beep_count();
               EXPECT_TRUE(Retype(kAio, 7, "-"));
               EXPECT_EQ(xvtl_test_beep_count(), beeps + 1);
               EXPECT_EQ(Title(Ctl(kAio, 7)), "0");
               // Both values sent as "3" have different sources: the board number is typed as 3,
               // while the pick of row 2, "Portex Card", becomes type 3 because type numbers start
               // one above the row index.
               return Retype(kAio, 7, "3") && Pick(kAio, 5, 2);
             },
             [&] { return Click(kAio, kIdOk); }});
  ASSERT_EQ(app.set_groups.size(), 1u);
  // The port type goes as its number; the board number was added last.
  EXPECT_EQ(app.set_groups[0], (Group{{2022, "Smart"}, {2028, "3"}, {9014, "Tone"}, {2031, "3"}}));
}

}  // namespace
}  // namespace settest
