// The UPS settings dialogs on the in-memory toolkit: which controls each
// family and server answer allows, what OK sends, what it refuses.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/dialogs/controls.h"
#include "client/dialogs/settingsdialogs.h"
#include "client/toolkit/xvtl_test.h"
#include "common/transact.h"
#include "tests/client/settings/settings_support.h"

namespace settest {
namespace {

using Steps = std::vector<std::function<bool()>>;

// ---- Power-fail parameters ----------------------------------------------------

constexpr int kPf = XVTPowerFailParamDialog::kRid;
// Its controls (check box, warning, shutdown delay, turn-on, capacity,
// alarm) and their labels.
constexpr std::initializer_list<int> kPfIds = {17, 12, 13, 14, 15, 16, 3, 9, 5, 10, 4, 8, 6, 11, 7};
// The list above without the check box 17, which some families leave usable while everything else
// is disabled.
const std::set<int> kPfCombosAndLabels = {12, 13, 14, 15, 16, 3, 9, 5, 10, 4, 8, 6, 11, 7};

class PowerFail : public SettingsTest {
 protected:
  // The dialog is built inside RunDialog, so the items and the model must be in place before Run
  // is called. The steps then act on the open dialog, and the last one has to close it.
  void Run(Steps steps) {
    RunDialog([&] { return new XVTPowerFailParamDialog(fe); }, std::move(steps));
  }
};

// The table separates the causes: the simple family disables everything, the older one all but the
// check box even with 119 at "Yes", and the newer one follows item 119. Item 120 at "yes" takes
// away just the check box, and the bypass family loses 15, 6 and 11. Mixed case in the answers
// shows that case does not matter.
TEST_F(PowerFail, EnablingByFamilyAndProgrammability) {
  struct Case {
    const char* model;
    const char* writable;
    const char* dip4;
    std::set<int> disabled;
    bool fixed_delay;  // only the shutdown delay "20"
  };
  std::set<int> all = kPfCombosAndLabels;
  all.insert(17);
  const Case cases[] = {
      {kModelSimple, "Yes", "No", all, true},
      {kModelOlder, "Yes", "No", kPfCombosAndLabels, true},
      {kModelNewer, "No", "No", kPfCombosAndLabels, true},
      {kModelNewer, "Yes", "No", {}, false},
      {kModelNewer, "YES", "yes", {17}, false},
      {kModelBypass, "Yes", "No", {15, 6, 11}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " 119=" + c.writable + " 120=" + c.dip4);
    ServePowerFail();
    Ups(c.model, c.writable, c.dip4);
    Run({[&] {
      EXPECT_EQ(Disabled(kPf, kPfIds), c.disabled);
      // The server answers 180 for item 32 in every case; where the delay is fixed, the dialog
      // must show 20 instead and offer no other row.
      EXPECT_EQ(Title(Ctl(kPf, 13)), c.fixed_delay ? "20" : "180");
      const std::vector<std::string> fixed = {"20"}, offered = {"20", "180", "300", "600"};
      EXPECT_EQ(Rows(kPf, 13), c.fixed_delay ? fixed : offered);
      return Click(kPf, kIdOk);
    }});
    // Nothing was changed, so nothing is sent, whatever is disabled.
    EXPECT_TRUE(app.set_groups.empty());
  }
}

// Item 88 is "0,T,L,N", and the list shows a phrase for each of these codes in the same order. Row
// 2 therefore reads "At Low Battery" and goes out as "L"; the check box, served as "YES", goes out
// as "No" after one click.
TEST_F(PowerFail, OkSendsWhatTheUserChangedWithTheAlarmAsItsLetter) {
  ServePowerFail();
  Ups(kModelNewer, "Yes");
  Run({[&] {
         EXPECT_EQ(Rows(kPf, 16),
                   (std::vector<std::string>{"Power Fail", "Power Fail + 30", "At Low Battery", "Never Beep"}));
         EXPECT_EQ(Title(Ctl(kPf, 16)), "Power Fail + 30");
         EXPECT_TRUE(xvt_ctl_is_checked(Ctl(kPf, 17)));
         return Click(kPf, 17);
       },
       [&] {
         EXPECT_FALSE(xvt_ctl_is_checked(Ctl(kPf, 17)));  // the dialog toggles it
         return Pick(kPf, 16, 2);
       },
       [&] { return Click(kPf, kIdOk); }});
  ASSERT_EQ(app.set_groups.size(), 1u);
  EXPECT_EQ(app.set_groups[0], (Group{{105, "No"}, {31, "L"}}));
}

TEST_F(PowerFail, AValueTheServerRefusesIsNamedAndTheDialogStaysOpen) {
  ServePowerFail();
  Ups(kModelNewer, "Yes");
  // The server takes the first item and refuses the second.
  app.on_set_group = [](TransactionGroup* group) {
    // The index counts from 1, so 2 means the second item of the group, the turn-on delay (33).
    group->SetErrorIndex(2);
    return 35;
  };
  int notes = 0;
  // Row 3 of "2,5,7,10" is 10 for item 8020, and row 1 of "0,60,180,300" is 60 for item 33.
  Run({[&] { return Pick(kPf, 12, 3); }, [&] { return Pick(kPf, 14, 1); },
       [&] {
         // Counted before the click, so that Notes returns just the boxes this OK raised.
         notes = xvtl_test_note_count();
         return Click(kPf, kIdOk);
       },
       [&] {
         EXPECT_EQ(Notes(notes), (std::vector<std::string>{"The server did not accept the turn-on delay."}));
         EXPECT_TRUE(Open(kPf));
         EXPECT_EQ(xvtl_test_focus_window(), Ctl(kPf, 14));
         // Without the refusal the second OK succeeds and closes the dialog, which ends the run.
         app.on_set_group = nullptr;
         return Click(kPf, kIdOk);
       }});
  ASSERT_EQ(app.set_groups.size(), 2u);
  // The second group carries both items again: an item accepted in a refused group still counts as
  // changed.
  EXPECT_EQ(app.set_groups[1], (Group{{8020, "10"}, {33, "60"}}));
}

// ---- UPS characteristics ------------------------------------------------------

constexpr int kUc = XVTUPSCharDialog::kRid;
constexpr std::initializer_list<int> kUcIds = {14, 15, 16, 17, 18, 19, 20, 21, 22, 4,
                                               12, 5,  23, 6,  7,  13, 8,  9,  10, 11};
// What programmability decides. The remaining controls, 14, 15, 16, 10 and 11, stay enabled on a
// newer UPS even when item 119 is "No".
const std::set<int> kUcSettings = {17, 18, 19, 20, 21, 22, 4, 12, 5, 23, 6, 7, 13, 8, 9};

class UpsChar : public SettingsTest {
 protected:
  void Run(Steps steps) {
    RunDialog([&] { return new XVTUPSCharDialog(fe); }, std::move(steps));
  }
};

// An older UPS keeps just control 14 enabled, even with item 119 at "Yes". A newer one follows the
// item, and the bypass family loses 18, 5 and 23 although its settings may be changed.
TEST_F(UpsChar, EnablingByFamilyAndProgrammability) {
  struct Case {
    const char* model;
    const char* writable;
    std::set<int> disabled;
  };
  std::set<int> older = kUcSettings;
  older.insert({15, 16, 10, 11});
  const Case cases[] = {
      {kModelOlder, "Yes", older},
      {kModelNewer, "No", kUcSettings},
      {kModelNewer, "Yes", {}},
      {kModelBypass, "Yes", {18, 5, 23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " 119=" + c.writable);
    ServeCharacteristics();
    Ups(c.model, c.writable);
    Run({[&] {
      EXPECT_EQ(Disabled(kUc, kUcIds), c.disabled);
      // The identification is shown whatever may be changed.
      EXPECT_EQ(Title(Ctl(kUc, 14)), "6QD");
      EXPECT_EQ(Title(Ctl(kUc, 19)), "High");
      return Click(kUc, kIdOk);
    }});
    EXPECT_TRUE(app.set_groups.empty());
  }
}

TEST_F(UpsChar, ATypedIdentifierIsSentPaddedToEightAndAnUntouchedFieldNotAtAll) {
  ServeCharacteristics();
  Ups(kModelNewer, "Yes");
  Run({[&] { return Retype(kUc, 21, "AB"); }, [&] { return Click(kUc, kIdOk); }});
  ASSERT_EQ(app.set_groups.size(), 1u);
  // The date field ("N/A") was padded as well, but nobody changed it.
  EXPECT_EQ(app.set_groups[0], (Group{{21, "AB      "}}));
}

TEST_F(UpsChar, TheExcludedCharactersAreRefusedAsTheyAreTyped) {
  ServeCharacteristics();
  Ups(kModelNewer, "Yes");
  Run({[&] {
    // The served text of field 22 is padded to eight, so it is shortened first. With room left in
    // it, a refused character is refused for what it is and not for the length.
    EXPECT_TRUE(Retype(kUc, 22, "1"));
    for (const char* c = XVTUPSCharDialog::kExcluded; *c; ++c) {
      int beeps = xvtl_test_beep_count();
      const char typed[] = {*c, '\0'};
      for (int field : {21, 22}) xvtl_test_type(Ctl(kUc, field), typed);
      // Two beeps for each character, one from each of the two fields.
      EXPECT_EQ(xvtl_test_beep_count(), beeps + 2) << *c;
    }
    EXPECT_EQ(Title(Ctl(kUc, 21)), "UPS_IDEN");
    EXPECT_EQ(Title(Ctl(kUc, 22)), "1");
    // A ninth character neither.
    EXPECT_TRUE(xvtl_test_type(Ctl(kUc, 21), "X"));
    EXPECT_EQ(Title(Ctl(kUc, 21)), "UPS_IDEN");
    return Click(kUc, kIdOk);
  }});
  ASSERT_EQ(app.set_groups.size(), 1u);
  // Field 22 belongs to item 24. Field 21 ended with the text it was served, so it is not in the
  // group.
  EXPECT_EQ(app.set_groups[0], (Group{{24, "1       "}}));
}

// ---- UPS tests ------------------------------------------------------------------

constexpr int kUt = XVTUPSTestsDialog::kRid;
constexpr std::initializer_list<int> kScheduleParts = {11, 12, 13, 14, 17, 19, 20, 21, 22, 9, 10, 15, 16, 18};
constexpr std::initializer_list<int> kCalibrationParts = {24, 25, 26, 29, 30, 31, 32, 23, 27, 28};

class UpsTests : public SettingsTest {
 protected:
  void Run(Steps steps) {
    RunDialog([&] { return new XVTUPSTestsDialog(fe); }, std::move(steps));
  }
};

// Walks through the four radio buttons from the served "Weekly": 7 enables the daily parts, while
// 6 and 5 leave both sets disabled. Cancel must then write nothing, although the choice was
// changed three times.
TEST_F(UpsTests, TheScheduleChosenEnablesItsOwnTimeAndDay) {
  const std::set<int> daily = {11, 12, 13, 14, 9, 10};
  const std::set<int> weekly = {17, 19, 20, 21, 22, 15, 16, 18};
  std::set<int> all(kScheduleParts);
  // The complement within the schedule parts: given the controls that should be enabled, it
  // returns those expected to be disabled.
  auto without = [&](const std::set<int>& on) {
    std::set<int> off;
    for (int id : all) {
      if (!on.count(id)) off.insert(id);
    }
    return off;
  };
  ServeTests("Weekly", "Yes");
  Ups(kModelNewer);
  Run({[&] {
         EXPECT_EQ(Disabled(kUt, kScheduleParts), without(weekly));
         EXPECT_EQ(Title(Ctl(kUt, 17)), "Sunday");
         EXPECT_EQ(Title(Ctl(kUt, 19)), "10");
         EXPECT_EQ(Title(Ctl(kUt, 11)), "10");  // both show item 37
         return Click(kUt, 7);
       },
       [&] {
         EXPECT_EQ(Disabled(kUt, kScheduleParts), without(daily));
         return Click(kUt, 6);
       },
       [&] {
         EXPECT_EQ(Disabled(kUt, kScheduleParts), all);
         return Click(kUt, 5);
       },
       [&] {
         EXPECT_EQ(Disabled(kUt, kScheduleParts), all);
         return Click(kUt, kIdCancel);
       }});
  EXPECT_TRUE(app.written.empty());
}

// Item 102 at "No" leaves 24 and 25 enabled, so that calibration can be switched on again, and
// disables the rest. An older UPS disables these two as well.
TEST_F(UpsTests, CalibrationByFamilyAndItsOwnSwitch) {
  struct Case {
    const char* model;
    const char* calibrates;
    std::set<int> disabled;
  };
  const Case cases[] = {
      {kModelOlder, "Yes", std::set<int>(kCalibrationParts)},
      {kModelNewer, "No", {26, 29, 30, 31, 32, 23, 27, 28}},
      {kModelNewer, "Yes", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " 102=" + c.calibrates);
    ServeTests("No", c.calibrates);
    Ups(c.model);
    Run({[&] {
      EXPECT_EQ(Disabled(kUt, kCalibrationParts), c.disabled);
      return Click(kUt, kIdOk);
    }});
    // An older UPS gets no calibration settings; the schedule radio group
    // is written back as the framework writes every radio group.
    std::set<int> codes;
    for (int code : WrittenCodes()) codes.insert(code);
    // A newer UPS gets item 102 back even when nobody touched it; item 99, the calibration day, is
    // not written while it is unchanged.
    EXPECT_EQ(codes.count(102), c.model == kModelOlder ? 0u : 1u);
    EXPECT_EQ(codes.count(99), 0u);
    // Both records grow from run to run; left alone, the codes of one case would be counted in the
    // next.
    app.written.clear();
    app.set_groups.clear();
  }
}

// Daily and weekly time share item 37, so just the enabled one may be sent. The daily hour 5 is
// typed and then switched off, and the weekly hour 11 becomes "11:00 AM". Item 413 follows as a
// write of its own, after the group.
TEST_F(UpsTests, OkSendsTheEnabledTimeOfTheScheduleThenPlansTheTestAnew) {
  ServeTests("Weekly", "Yes");
  Ups(kModelNewer);
  Run({[&] { return Click(kUt, 7); }, [&] { return Retype(kUt, 11, "5"); }, [&] { return Click(kUt, 14); },
       [&] { return Click(kUt, 8); },  // weekly again: the daily time is off
       [&] { return Retype(kUt, 19, "11"); }, [&] { return Click(kUt, kIdOk); }});
  ASSERT_EQ(app.set_groups.size(), 1u);
  EXPECT_EQ(app.set_groups[0], (Group{{38, "Weekly"}, {37, "11:00 AM"}, {102, "Yes"}, {100, "03:30 AM"}}));
  EXPECT_EQ(WrittenCodes(), (std::vector<int>{38, 37, 102, 100, 413}));
  EXPECT_EQ(SetsOf(413), (std::vector<std::string>{""}));
}

TEST_F(UpsTests, AnHourOutsideOneToTwelveKeepsTheDialogOpen) {
  ServeTests("Daily", "Yes");
  Ups(kModelNewer);
  int notes = 0;
  // 11 is the hour field of the daily test and 29 that of the calibration; served as "Daily" with
  // calibration on, both are enabled and both are checked.
  for (int base : {11, 29}) {
    SCOPED_TRACE(base);
    Run({[&] { return Retype(kUt, base, "13"); },
         [&] {
           notes = xvtl_test_note_count();
           return Click(kUt, kIdOk);
         },
         [&] {
           EXPECT_EQ(Notes(notes), (std::vector<std::string>{"Value must be between 1 and 12"}));
           EXPECT_TRUE(Open(kUt));
           return Click(kUt, kIdCancel);
         }});
  }
  EXPECT_TRUE(app.written.empty());
}

// ---- Accessory ------------------------------------------------------------------

constexpr int kAc = XVTSondarUPSDialog::kRid;
constexpr std::initializer_list<int> kAcParts = {8, 10, 12, 14, 29, 30, 31, 32, 18, 19, 21, 22, 24, 25, 27, 28};

class Accessory : public SettingsTest {
 protected:
  void Run(Steps steps) {
    RunDialog([&] { return new XVTSondarUPSDialog(fe); }, std::move(steps));
  }
};

// The served switches are "Yes", "No", "no" and "1", then "Yes", "No", "No" and "YES", so "1"
// counts as on and case is ignored. Clicking 9 frees 10 and 30, 17 disables 18 and 19, and 20
// frees 21 and 22.
TEST_F(Accessory, EachSwitchEnablesItsThresholdOrContact) {
  ServeAccessory();
  Ups(kModelNewer);
  Run({[&] {
         EXPECT_EQ(Disabled(kAc, kAcParts), (std::set<int>{10, 30, 12, 31, 21, 22, 24, 25}));
         // The literal is split because a C after \xB0 would be read as a further hexadecimal
         // digit.
         EXPECT_EQ(Title(Ctl(kAc, 29)),
                   "\xB0"
                   "C");
         EXPECT_EQ(Title(Ctl(kAc, 27)), "Closed");
         EXPECT_EQ(Title(Ctl(kAc, 28)), "Smoke detector");
         return Click(kAc, 9);
       },
       [&] { return Click(kAc, 17); }, [&] { return Click(kAc, 20); },
       [&] {
         EXPECT_EQ(Disabled(kAc, kAcParts), (std::set<int>{12, 31, 18, 19, 24, 25}));
         return Click(kAc, kIdCancel);
       }});
  EXPECT_TRUE(app.written.empty());
}

// The value 100 gives one beep, sends nothing and leaves the dialog open. The valid 30 is then
// typed, but with its switch off the group holds 1010 as "No" and leaves out 1003.
TEST_F(Accessory, AThresholdOutOfRangeBeepsAndASwitchedOffOneIsNotSent) {
  ServeAccessory();
  Ups(kModelNewer);
  int beeps = 0;
  Run({[&] { return Retype(kAc, 8, "100"); },
       [&] {
         beeps = xvtl_test_beep_count();
         return Click(kAc, kIdOk);
       },
       [&] {
         EXPECT_EQ(xvtl_test_beep_count(), beeps + 1);
         EXPECT_TRUE(Open(kAc));
         EXPECT_TRUE(app.set_groups.empty());
         return Retype(kAc, 8, "30");
       },
       [&] { return Click(kAc, 7); },  // its switch off: the edit stays unsent
       [&] { return Retype(kAc, 14, "75"); }, [&] { return Click(kAc, kIdOk); }});
  ASSERT_EQ(app.set_groups.size(), 1u);
  EXPECT_EQ(app.set_groups[0], (Group{{1010, "No"}, {1006, "75"}}));
}

TEST_F(Accessory, WhatASwitchTurnsOnReachesTheServerBeforeTheSwitch) {
  // The server judges a contact or a reading as soon as its switch is on;
  // it must have the new normal state, description and threshold by then.
  ServeAccessory();
  Ups(kModelNewer);
  Run({[&] { return Click(kAc, 9); }, [&] { return Retype(kAc, 10, "35"); }, [&] { return Click(kAc, 20); },
       [&] { return Pick(kAc, 21, 0); }, [&] { return Retype(kAc, 22, "Back door"); },
       [&] { return Click(kAc, kIdOk); }});
  ASSERT_EQ(app.set_groups.size(), 1u);
  // 1004 stands before its switch 1011, and 1015 and 1019 before 1023. A group sorted by control
  // or by code alone would break this order.
  EXPECT_EQ(app.set_groups[0],
            (Group{{1004, "35"}, {1011, "Yes"}, {1015, "Open"}, {1019, "Back door"}, {1023, "Yes"}}));
}

}  // namespace
}  // namespace settest
