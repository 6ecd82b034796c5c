// The status panes on the in-memory toolkit: what each line shows and on
// which colour as the server's events arrive, which lines are shown, and
// that drawing never reads an item.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/statpanes.h"
#include "common/config.h"
#include "tests/client/panes/panes_support.h"
#include "tests/support/fakeclock.h"
#include "tests/support/tempinstall.h"

namespace {

using gktest::Fills;
using gktest::PaletteColor;
using gktest::PaneRoot;
using gktest::Texts;
using gktest::WithRoot;

// The order is top, left, bottom, right, so this is 102 pixels high and 261 wide. The server and
// battery tests share it; the time line and transient tests pass rectangles of their own.
const PaneRect kPane{20, 10, 122, 271};

bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// The status line has three inputs: 207 for the communication state, 210 for the UPS state bits
// and 202 for the alert. The test is one long sequence in which each event starts from what the
// earlier ones left, so reordering the steps changes the expected texts.
TEST(ServerStatusPane, FollowsTheConnectionTheStateBitsAndTheLoss) {
  WithRoot([](PaneRoot& root) {
    // An entry in root.items is the status and text that a read of that item gets, while Deliver
    // hands the panes an event. Where a handler reads an item back, the entry has to be set before
    // the event is delivered.
    root.items[207] = {0, "301"};
    root.items[4] = {0, "6QD"};
    root.items[78] = {0, ""};
    auto* pane = root.Adopt(new ServerStatusWindow(&root, kPane, root.GetWindow()));
    pane->SetBackColor(PaletteColor(STATUSPANECOLOR));
    QSXStatusField* status = pane->Status();
    // The pane starts out as if the server were lost, although item 207 already holds 301, because
    // no connect event has arrived yet.
    EXPECT_STREQ(status->GetValue(), "No Server");
    EXPECT_EQ(status->GetValueBackColor(), PaletteColor(ErrorCOLOR));
    EXPECT_STREQ(pane->ModelField()->GetValue(), "              ");

    // Connected over the pipes: no host name, and the UPS not yet answering.
    root.Deliver(7008, "");
    EXPECT_STREQ(pane->NameField()->GetValue(), "Local System");
    EXPECT_STREQ(status->GetValue(), "No Comm");

    root.items[207] = {0, "302"};
    root.Deliver(207, "302");
    // Item 78 is empty, so the name comes from the first character of item 4, the 6 of "6QD", and
    // is padded with blanks to 20 characters.
    EXPECT_STREQ(pane->ModelField()->GetValue(), "Corvo 1250          ");
    EXPECT_STREQ(status->GetValue(), "On Line");
    EXPECT_EQ(status->GetValueBackColor(), PaletteColor(STATUSPANECOLOR));

    // The two 302 rows differ because of what stands on the line before them. The first finds "On
    // Battery", a text from the bits, and leaves it. The second finds "No Comm", a communication
    // text, and replaces it with "On Line"; the bits 3 delivered before the loss do not come back.
    struct Step {
      int code;
      const char* value;
      const char* text;
      PaletteIndex colour;
    } steps[] = {
        {210, "1", "On Battery", WARNINGCOLOR},
        // The UPS communicating again does not hide what its bits said.
        {207, "302", "On Battery", WARNINGCOLOR},
        {210, "3", "Low Battery", ErrorCOLOR},
        {207, "383", "Resetting Port", WARNINGCOLOR},
        {207, "337", "No Comm", ErrorCOLOR},
        {207, "302", "On Line", STATUSPANECOLOR},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(std::to_string(s.code) + "=" + s.value);
      // Copied into a string before the event, because GetValue hands out a C string and the event
      // may change the field's text.
      std::string was = status->GetValue();
      // Emptied for each step, so that the fills checked below can only come from this step's
      // event.
      xvtl_test_draw_reset();
      root.Deliver(s.code, s.value);
      EXPECT_STREQ(status->GetValue(), s.text);
      EXPECT_EQ(status->GetValueColor(), PaletteColor(DataCOLOR));
      ASSERT_EQ(status->GetValueBackColor(), PaletteColor(s.colour));
      // A change is drawn at once on its colour; no change draws nothing.
      if (was != s.text) {
        EXPECT_FALSE(Fills(status->GetWindow(), PaletteColor(s.colour)).empty());
      } else {
        // Only the second step gets here, where "On Battery" stays "On Battery".
        EXPECT_TRUE(gktest::Ops(status->GetWindow(), XVTL_OP_RECT).empty());
      }
    }
    EXPECT_STREQ(pane->NameField()->GetValue(), "Local System");  // 383 and 337 leave the name

    // The line fails (the server's alert): the state bits are read at once.
    root.Deliver(202, "312");
    root.items[210] = {0, "1"};
    root.gets.clear();
    // The alert carries no state bits, so the pane has to read item 210, and it does so exactly
    // once. The 312 delivered first makes 311 a new condition; the repeat below is not one.
    root.Deliver(202, "311");
    EXPECT_EQ(root.gets, std::vector<int>{210});
    EXPECT_STREQ(status->GetValue(), "On Battery");
    root.gets.clear();
    root.Deliver(202, "311");  // the next poll of the same condition asks nothing
    EXPECT_TRUE(root.gets.empty());

    // Losing the server blanks the host name, which 383 and 337 left alone. The model line keeps
    // its last text even now.
    root.Deliver(207, "381");
    EXPECT_STREQ(pane->NameField()->GetValue(), "");
    EXPECT_STREQ(status->GetValue(), "No Server");
    EXPECT_STREQ(pane->ModelField()->GetValue(), "Corvo 1250          ");
    // A named server after the next connect.
    root.Deliver(7008, "ups-host");
    EXPECT_STREQ(pane->NameField()->GetValue(), "ups-host");
  });
}

TEST(ServerStatusPane, TheModelComesFromTheServerWhenItNamesIt) {
  WithRoot([](PaneRoot& root) {
    root.items[78] = {0, "Bench 1400"};
    root.items[4] = {0, "6QD"};
    auto* pane = root.Adopt(new ServerStatusWindow(&root, kPane, root.GetWindow()));
    root.Deliver(78, "ignored");  // only the UPS communicating fills the line
    EXPECT_STREQ(pane->ModelField()->GetValue(), "              ");
    root.Deliver(207, "302");
    EXPECT_STREQ(pane->ModelField()->GetValue(), "Bench 1400          ");
    // With both reads failing there is neither a name nor a model character. The earlier "Bench
    // 1400" is not kept, since every 302 in this test works the line out again from the two items.
    root.items[78] = {46, ""};
    root.items[4] = {46, ""};
    root.Deliver(207, "302");
    EXPECT_STREQ(pane->ModelField()->GetValue(), "Unknown UPS         ");
  });
}

TEST(TimeLine, ShowsTheServersTimeCentredUntilTheServerIsLost) {
  WithRoot([](PaneRoot& root) {
    auto* line = root.Adopt(new QSXTimeWindow(&root, PaneRect{300, 10, 314, 180}, root.GetWindow()));
    xvtl_test_draw_reset();
    root.Deliver(2026, "01/02/27  12:30");
    std::vector<XVTL_DRAW_OP> texts = gktest::Ops(line->GetWindow(), XVTL_OP_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_STREQ(texts[0].text, "01/02/27  12:30");
    // Measured in the line's own window, so the expected position holds for whatever font it uses.
    // The 170 is the width of the rectangle, 180 - 10, and half of what the text leaves free goes
    // on its left.
    int width = xvt_dwin_get_text_width(line->GetWindow(), "01/02/27  12:30", -1);
    EXPECT_EQ(texts[0].x, (170 - width) / 2);
    xvtl_test_draw_reset();
    root.Deliver(2026, "01/02/27  12:30");  // unchanged: not drawn again
    EXPECT_TRUE(Texts(line->GetWindow()).empty());
    root.Deliver(207, "301");
    EXPECT_STREQ(line->GetText(), "01/02/27  12:30");
    root.Deliver(207, "381");
    // A lost server leaves no text at all, a null pointer, where the fields of the other panes go
    // back to an empty string.
    EXPECT_EQ(line->GetText(), nullptr);
    // The draw log was last emptied before the repeated time, so this covers the repeat, the 301
    // and the 381 together: none of them wrote text.
    EXPECT_TRUE(Texts(line->GetWindow()).empty());
  });
}

TEST(BatteryStatusPane, ResultsDatesAndPacksOnTheirColours) {
  // The age of a test date depends on today's date, so the clock is pinned before the pane exists.
  // It is captured by reference because the test moves it on a day later.
  gktest::FakeClock clock(1814400000);  // 2027-07-01 (UTC)
  WithRoot([&](PaneRoot& root) {
    root.items[107] = {0, "7018"};
    auto* pane = root.Adopt(new BatteryStatusWindow(&root, kPane, root.GetWindow()));
    pane->SetBackColor(PaletteColor(STATUSPANECOLOR));
    const COLOR plain = PaletteColor(STATUSPANECOLOR);
    // Hidden although item 107 already says 7018: the pack line waits for the connect event.
    EXPECT_FALSE(pane->BadBatteries()->IsShown());

    root.Deliver(41, "313");
    EXPECT_STREQ(pane->SelfTest()->GetValue(), "Passed");
    EXPECT_EQ(pane->SelfTest()->GetValueBackColor(), plain);
    root.Deliver(41, "316");
    EXPECT_STREQ(pane->SelfTest()->GetValue(), "Unknown");
    EXPECT_EQ(pane->SelfTest()->GetValueBackColor(), PaletteColor(WARNINGCOLOR));

    // From June 3 to July 1 is 28 days, the last age that stays on the plain colour.
    root.Deliver(39, "06/03/27");
    EXPECT_EQ(pane->TestDate()->GetValueBackColor(), plain);
    // The same date a day later is 29 days old: recoloured without a new text.
    clock.Advance(86400);
    xvtl_test_draw_reset();
    root.Deliver(39, "06/03/27");
    EXPECT_EQ(pane->TestDate()->GetValueBackColor(), PaletteColor(WARNINGCOLOR));
    EXPECT_FALSE(Fills(pane->TestDate()->GetWindow(), PaletteColor(WARNINGCOLOR)).empty());
    // The trailing blank makes "Unknown " eight characters long, the same as a date such as
    // 06/03/27.
    root.Deliver(39, "garbage");
    EXPECT_STREQ(pane->TestDate()->GetValue(), "Unknown ");

    // Packs only on the line with battery packs.
    root.Deliver(7008, "host");
    EXPECT_TRUE(pane->BadBatteries()->IsShown());
    // The bad count may come before the total, which then counts as 0. The line shows "01 of 00"
    // until item 1 brings the 2.
    root.Deliver(2, "1");
    EXPECT_STREQ(pane->BadBatteries()->GetValue(), "01 of 00");
    root.Deliver(1, "2");
    EXPECT_STREQ(pane->BadBatteries()->GetValue(), "01 of 02");
    EXPECT_EQ(pane->BadBatteries()->GetValueBackColor(), PaletteColor(ErrorCOLOR));
    root.Deliver(2, "0");
    EXPECT_EQ(pane->BadBatteries()->GetValueBackColor(), plain);
    root.Deliver(207, "301");
    EXPECT_FALSE(pane->BadBatteries()->IsShown());
    // The family changes while the line is hidden. After the 302 neither the new state nor a pack
    // count, which does arrive, may bring the line back for 7017.
    root.items[107] = {0, "7017"};
    root.Deliver(207, "302");
    root.Deliver(1, "4");
    EXPECT_FALSE(pane->BadBatteries()->IsShown());

    // The server lost blanks the results, back on the pane's colour.
    root.Deliver(207, "381");
    // Both fields last read "Unknown" on the warning colour, one from 316 and one from the garbage
    // date, so blanking has to reset the colour along with the text.
    EXPECT_STREQ(pane->SelfTest()->GetValue(), "");
    EXPECT_EQ(pane->SelfTest()->GetValueBackColor(), plain);
    EXPECT_STREQ(pane->TestDate()->GetValue(), "");
    EXPECT_EQ(pane->TestDate()->GetValueBackColor(), plain);
  });
}

TEST(TransientStatusPane, LinesFollowTheFamilyAndTheAccessory) {
  WithRoot([](PaneRoot& root) {
    auto* pane = root.Adopt(new TransientStatusWindow(&root, PaneRect{20, 10, 118, 271}, root.GetWindow()));
    EXPECT_FALSE(pane->Frequency()->IsShown());
    EXPECT_FALSE(pane->AmbientTemperature()->IsShown());
    struct Case {
      const char* family;
      const char* accessory;
      bool frequency, ambient;
    } cases[] = {
        {"7017", "YES", true, true},
        {"7018", "yes", true, true},
        {"7016", "NO", false, false},
        {"7017", "", true, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.family) + " " + c.accessory);
      // Both items are set before the connect event, which is when the pane decides which lines to
      // show.
      root.items[107] = {0, c.family};
      root.items[1101] = {0, c.accessory};
      root.Deliver(7008, "host");
      EXPECT_EQ(pane->Frequency()->IsShown(), c.frequency);
      // A hidden line also gives up its item code and holds 0, so showing it again has to restore
      // both.
      EXPECT_EQ(pane->Frequency()->GetCode(), c.frequency ? 13 : 0);
      EXPECT_EQ(pane->AmbientTemperature()->IsShown(), c.ambient);
      EXPECT_EQ(pane->AmbientTemperature()->GetCode(), c.ambient ? 1001 : 0);
      EXPECT_EQ(pane->Humidity()->IsShown(), c.ambient);
      EXPECT_EQ(pane->Humidity()->GetCode(), c.ambient ? 1002 : 0);
      // Hides the lines again, so each row starts from hidden lines and cannot pass on what the
      // row before it showed.
      root.Deliver(207, "383");
      EXPECT_FALSE(pane->Frequency()->IsShown());
      EXPECT_FALSE(pane->Humidity()->IsShown());
    }
    root.items[1101] = {46, ""};  // a failed read leaves the accessory lines hidden
    root.Deliver(207, "302");
    EXPECT_FALSE(pane->AmbientTemperature()->IsShown());
  });
}

TEST(TransientStatusPane, TemperaturesSwitchUnitsAtOnce) {
  // The install and the configuration are declared outside WithRoot, so they are in place before
  // the pane is built and outlive it.
  gktest::TempInstall inst("[UserInterface]\n TemperatureUnits = Fahrenheit\n");
  IniConfigManager config(inst.IniPath().c_str());
  WithRoot([](PaneRoot& root) {
    root.items[107] = {0, "7017"};
    root.items[1101] = {0, "YES"};
    root.items[12] = {0, "25.0"};
    root.items[1001] = {0, "23.45"};
    // The thresholds are only staged here, never delivered. The pane gets them by reading when the
    // units change.
    root.items[1003] = {0, "10"};
    root.items[1004] = {0, "40"};
    auto* pane = root.Adopt(new TransientStatusWindow(&root, PaneRect{20, 10, 118, 271}, root.GetWindow()));
    root.Deliver(7008, "host");
    root.Deliver(12, "25.0");
    EXPECT_STREQ(pane->UpsTemperature()->GetValue(), "77.0");
    EXPECT_STREQ(pane->UpsTemperature()->GetUnits(), "\xB0" "F");
    root.Deliver(1001, "23.45");
    // 23.45 converts to 74.21 and is then cut to four characters.
    EXPECT_STREQ(pane->AmbientTemperature()->GetValue(), "74.2");
    // No new temperature is delivered after this. The values below come from the staged items,
    // which still hold the server's Celsius texts.
    root.Deliver(7020, "Celsius");
    EXPECT_STREQ(pane->UpsTemperature()->GetValue(), "25.0");
    EXPECT_STREQ(pane->UpsTemperature()->GetUnits(), "\xB0" "C");
    EXPECT_STREQ(pane->AmbientTemperature()->GetValue(), "23.4");  // the fifth character goes
    EXPECT_STREQ(pane->AmbientTemperature()->GetLow(), "10");
    root.Deliver(7020, "Fahrenheit");
    // 40 * 9 / 5 + 32 = 104.0, five characters long: the cut to four applies to the value and not
    // to the thresholds.
    EXPECT_STREQ(pane->AmbientTemperature()->GetHigh(), "104.0");  // thresholds follow
    // The conversion starts from the server's 23.45 and not from the 23.4 on display, which would
    // give 74.12 and show as 74.1.
    EXPECT_STREQ(pane->AmbientTemperature()->GetValue(), "74.2");
  });
}

TEST(TransientStatusPane, MeasuredValuesLatchesAndOutOfRange) {
  WithRoot([](PaneRoot& root) {
    auto* pane = root.Adopt(new TransientStatusWindow(&root, PaneRect{20, 10, 118, 271}, root.GetWindow()));
    root.Deliver(17, "9999");
    // The field keeps the server's 9999, and only the drawing turns it into stars.
    EXPECT_STREQ(pane->OutputVoltage()->GetValue(), "9999");
    EXPECT_TRUE(Has(Texts(pane->OutputVoltage()->GetWindow()), "*****"));
    root.Deliver(17, "0118.5");
    EXPECT_STREQ(pane->OutputVoltage()->GetValue(), "118.5");
    // The minimum takes 118 and then 116 but refuses 117; the maximum takes 121 and refuses 119.
    for (const char* v : {"118", "116", "117"}) root.Deliver(16, v);
    for (const char* v : {"121", "119"}) root.Deliver(15, v);
    EXPECT_STREQ(pane->LineMinimum()->GetValue(), "116");
    EXPECT_STREQ(pane->LineMaximum()->GetValue(), "121");
    root.Deliver(207, "301");  // blanked; the next reading starts over
    EXPECT_STREQ(pane->LineMinimum()->GetValue(), "");
    // Both readings would be refused if the old latches had survived: 119 is above the held 116,
    // and 112 is below the held 121.
    root.Deliver(16, "119");
    root.Deliver(15, "112");
    EXPECT_STREQ(pane->LineMinimum()->GetValue(), "119");
    EXPECT_STREQ(pane->LineMaximum()->GetValue(), "112");
  });
}

TEST(ThresholdField, AnEnabledCrossedThresholdIsRedAndDrawingReadsNothing) {
  WithRoot([](PaneRoot& root) {
    root.items[1010] = {0, "YES"};
    root.items[1011] = {46, ""};  // unreadable at first: off
    auto* field = root.Adopt(new QSXThresholdField(&root, PaneRect{0, 0, 14, 260}, 13, 6, 4, root.GetWindow(), 1001,
                                                    "Ambient Temp:", "", "C", 1003, "10", 1004, "40", nullptr, 0,
                                                    1010, 1011));
    const COLOR red = PaletteColor(ErrorCOLOR);
    root.Deliver(1001, "40");
    // 40 is exactly at the high threshold, which counts as crossed, but the read of its enable
    // item failed and so the alarm is off.
    EXPECT_EQ(field->CurrentAlarm(), Alarm::kNone);
    xvtl_test_draw_reset();
    root.Deliver(1011, "YES");  // the enable item's event is enough
    EXPECT_EQ(field->CurrentAlarm(), Alarm::kHigh);
    EXPECT_FALSE(Fills(field->GetWindow(), red).empty());
    root.Deliver(1011, "0");
    EXPECT_EQ(field->CurrentAlarm(), Alarm::kNone);
    root.Deliver(1001, "9.5");
    // 9.5 is below the low threshold of 10, whose enable item 1010 was read as YES. Switching the
    // high side off leaves the low side working.
    EXPECT_EQ(field->CurrentAlarm(), Alarm::kLow);
    root.Deliver(1003, "5");  // a new threshold redraws the unchanged value
    EXPECT_EQ(field->CurrentAlarm(), Alarm::kNone);
    // A crossing reported for an unchanged value redraws it.
    xvtl_test_draw_reset();
    root.Deliver(1001, "9.5", {{331, "1"}});
    EXPECT_EQ(gktest::Ops(field->GetWindow(), XVTL_OP_TEXT).size(), 1u);

    // Painting, however often, asks the server nothing.
    root.Deliver(1011, "YES");
    root.Deliver(1001, "45");
    // Emptied only after the events, so that any read recorded from here on was made by painting.
    root.gets.clear();
    xvtl_test_draw_reset();
    for (int i = 0; i < 3; ++i) {
      field->InvalidateAll();
      xvtl_test_sync();
    }
    EXPECT_TRUE(root.gets.empty());
    // Shows that the loop really painted, and in the alarm colour, since 45 is above 40. Without
    // this the empty read list would prove nothing.
    EXPECT_FALSE(Fills(field->GetWindow(), PaletteColor(ErrorCOLOR)).empty());

    // A new converter reads the thresholds and the value once more.
    root.items[1003] = {0, "10"};
    // The staged 10 and 40 replace what the field holds, including the 5 delivered for item 1003
    // above.
    root.items[1004] = {0, "40"};
    root.items[1001] = {0, "25"};
    root.gets.clear();
    field->SetConverter(FormatFahrenheit1, kConvertAll);
    // The thresholds are read before the value, so the value is judged against thresholds that are
    // already in the new unit.
    EXPECT_EQ(root.gets, (std::vector<int>{1003, 1004, 1001}));
    EXPECT_STREQ(field->GetLow(), "50.0");
    EXPECT_STREQ(field->GetHigh(), "104.0");
    EXPECT_STREQ(field->GetValue(), "77.0");
  });
}

TEST(ThresholdField, WithoutEnableItemsThereIsNoAlarm) {
  WithRoot([](PaneRoot& root) {
    auto* field = root.Adopt(new QSXThresholdField(&root, PaneRect{0, 0, 14, 260}, 13, 6, 4, root.GetWindow(), 18,
                                                    "", "", "%", kNoThreshold, "0", 63, "80", nullptr, kConvertAll,
                                                    0, 0));
    root.Deliver(63, "50");
    // 95 is above both the 80 given at construction and the 50 delivered since, so only the
    // missing enable items, passed as 0, keep the alarm off.
    root.Deliver(18, "95");
    EXPECT_EQ(field->CurrentAlarm(), Alarm::kNone);
    EXPECT_TRUE(Fills(field->GetWindow(), PaletteColor(ErrorCOLOR)).empty());
  });
}

}  // namespace
