// The main window's rules as tables: what the status panes show for the
// server's values, the converters, the latch and alarm rules, the bar
// geometry and choices, the message centre's lines and the window layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/bargraph.h"
#include "client/bridgewin.h"
#include "client/msgcentre.h"
#include "client/statpanes.h"
#include "client/threshfield.h"
#include "common/calendar.h"
#include "common/config.h"
#include "tests/support/tempinstall.h"

namespace {

std::string Pad(const std::string& s) { return s + std::string(s.size() < 20 ? 20 - s.size() : 0, ' '); }

TEST(StatusRules, StateBitsGiveTheFirstSetBitsTextAndColour) {
  struct Case {
    const char* bits;
    const char* text;
    int colour;
  } cases[] = {
      {"0", "On Line", kPaneColour},
      {"3", "Low Battery", ErrorCOLOR},        // 0x02 with 0x01
      {"2", "Battery Disch", ErrorCOLOR},      // 0x02 alone
      {"129", "Alarm Test", WARNINGCOLOR},     // 0x81: the alarm test wins over on battery
      {"16384", "On Line", kPaneColour},       // 0x4000, a simulated failure, is not shown
      {"64", "On Line", kPaneColour},          // 0x40 neither
      {"1024", "On Line", kPaneColour},        // 0x400 neither
      {"1", "On Battery", WARNINGCOLOR},
      {"33", "Self Test", WARNINGCOLOR},       // 0x21
      {"9", "Calibrating", WARNINGCOLOR},      // 0x09
      {"513", "Abnormal Cond", ErrorCOLOR},    // 0x201
      {"272", "UPS Overloaded", ErrorCOLOR},   // 0x110: overload before battery replacement
      {"4", "Volt Lift", WARNINGCOLOR},
      {"2052", "Volt Lift", WARNINGCOLOR},     // 0x804
      {"2048", "Bypass, Maint", WARNINGCOLOR},
      {"4096", "Bypass, Module", ErrorCOLOR},
      {"8192", "Bypass, Supply", ErrorCOLOR},
      {"16", "Repl Battery", ErrorCOLOR},
      {"abc", "On Line", kPaneColour},         // not a number reads 0
      {"", "On Line", kPaneColour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    StatusText t = StatusOfStateBits(c.bits);
    EXPECT_STREQ(t.text, c.text);
    EXPECT_EQ(t.colour, c.colour);
  }
}

TEST(StatusRules, CommunicationStatesGiveTheirTexts) {
  struct Case {
    int state;
    const char* text;
    int colour;
  } cases[] = {
      {301, "No Comm", ErrorCOLOR},       {337, "No Comm", ErrorCOLOR},
      {381, "No Server", ErrorCOLOR},     {383, "Resetting Port", WARNINGCOLOR},
      {302, "On Line", kPaneColour},      {999, "On Line", kPaneColour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    StatusText t = StatusOfCommState(c.state);
    EXPECT_STREQ(t.text, c.text);
    EXPECT_EQ(t.colour, c.colour);
  }
}

TEST(StatusRules, ModelLineIsTheServersNameOrTheConfiguredNameOfTheFirstCharacter) {
  gktest::TempInstall inst("[UPSModel]\n 6 = My Own Unit\n");
  IniConfigManager config(inst.IniPath().c_str());
  struct Case {
    const char* name;
    const char* id;
    std::string want;
  } cases[] = {
      {"Bench Unit", "6QD", Pad("Bench Unit")},
      {"A model name longer than twenty", "6QD", "A model name longer than twenty"},
      {"", "6QD", Pad("My Own Unit")},    // the local ini's name
      {"", "8WD", Pad("Corvo 3000")},     // the table's default
      {"", "0QM", Pad("Tessel 250")},
      {"", "Q", Pad("Halden Simple")},
      {"", "IXX", Pad("Unknown UPS")},    // I is no model character
      {"", "ZQD", Pad("Unknown UPS")},
      {"", "\xE9QD", Pad("Unknown UPS")}, // nor is anything beyond ASCII
      {"", "%QD", Pad("Unknown UPS")},
      {"", "", Pad("Unknown UPS")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(UpsModelLine(c.name, c.id), c.want);
  }
}

TEST(BatteryRules, SelfTestResultsAndPackCounts) {
  struct Case {
    const char* result;
    const char* text;
    int colour;
  } results[] = {
      {"313", "Passed", kPaneColour}, {"314", "Failed", ErrorCOLOR}, {"315", "Invalid Test", ErrorCOLOR},
      {"316", "Unknown", WARNINGCOLOR}, {"", "Unknown", WARNINGCOLOR},
  };
  for (const Case& c : results) {
    SCOPED_TRACE(c.result);
    StatusText t = SelfTestText(c.result);
    EXPECT_STREQ(t.text, c.text);
    EXPECT_EQ(t.colour, c.colour);
  }
  struct Packs {
    int packs, bad;
    const char* text;
    int colour;
  } packs[] = {
      {2, 0, "00 of 02", kPaneColour},
      {2, 1, "01 of 02", ErrorCOLOR},
      {0, 1, "01 of 00", ErrorCOLOR},  // before any pack count
      {0, 0, "00 of 00", ErrorCOLOR},
      {12, 3, "03 of 12", ErrorCOLOR},
  };
  for (const Packs& p : packs) {
    std::string shown;
    StatusText t = BadBatteriesText(p.packs, p.bad, &shown);
    EXPECT_EQ(shown, p.text);
    EXPECT_EQ(t.colour, p.colour) << p.text;
  }
}

TEST(BatteryRules, TestDateIsColouredByItsAge) {
  struct Case {
    DateObj today;
    const char* date;
    const char* shown;
    int colour;
  } cases[] = {
      {DateObj(7, 1, 2027), "06/03/27", "06/03/27", kPaneColour},   // 28 days
      {DateObj(7, 1, 2027), "06/02/27", "06/02/27", WARNINGCOLOR},  // 29
      {DateObj(7, 1, 2027), "01/02/27", "01/02/27", WARNINGCOLOR},  // 180
      {DateObj(7, 1, 2027), "01/01/27", "01/01/27", ErrorCOLOR},    // 181
      {DateObj(7, 1, 2027), "07/01/27", "07/01/27", kPaneColour},   // today
      {DateObj(7, 1, 2027), "08/01/27", "08/01/27", kPaneColour},   // ahead of the client's clock
      {DateObj(7, 1, 2027), "1/2/27", "1/2/27", WARNINGCOLOR},      // single digits read as well
      {DateObj(3, 1, 2000), "12/31/99", "12/31/99", WARNINGCOLOR},  // 99 is 1999 (61 days), not 2099
      {DateObj(2, 15, 2005), "01/01/05", "01/01/05", WARNINGCOLOR}, // 05 is 2005 (45 days), not 1905
      {DateObj(7, 1, 2027), "N/A", "Unknown ", WARNINGCOLOR},
      {DateObj(7, 1, 2027), "06/03", "Unknown ", WARNINGCOLOR},
      {DateObj(7, 1, 2027), "13/45/27", "Unknown ", WARNINGCOLOR}, // no such date
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    std::string shown;
    StatusText t = TestDateColour(c.date, c.today, &shown);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(t.colour, c.colour);
  }
}

TEST(FieldRules, ConvertersRewriteTheirText) {
  struct Case {
    UnitConverter f;
    const char* in;
    const char* out;
  } cases[] = {
      {FormatFahrenheit1, "25.0", "77.0"},  {FormatFahrenheit1, "-40", "-40.0"},
      {FormatFahrenheit2, "23.45", "74.21"}, {TruncateToFourChars, "23.45", "23.4"},
      {TruncateToFourChars, "9", "9"},      {FormatRunTimeMinutes, "1800", "30"},
      {FormatRunTimeMinutes, "59", " 1"},   {FormatRunTimeMinutes, "abc", " 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string t = c.in;
    c.f(t);
    EXPECT_EQ(t, c.out);
  }
  EXPECT_FLOAT_EQ(CelsiusToFahrenheit("100"), 212.0f);
}

TEST(FieldRules, LeadingZerosGoButOneBeforeThePointStays) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"007.5", "7.5"}, {"00.5", "0.5"}, {"000", "0"}, {"", ""}, {"0012", "12"}, {"0.25", "0.25"}, {"120", "120"},
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    StripLeadingZeros(t);
    EXPECT_EQ(t, c.out) << c.in;
  }
}

TEST(FieldRules, LatchesKeepTheLowestOrHighest) {
  struct Case {
    int mode;
    std::vector<const char*> readings;
    const char* held;
  } cases[] = {
      {kLatchLowest, {"", "118", "116", "117"}, "116"},
      {kLatchHighest, {"  0.0", "121", "119"}, "121"},
      {kLatchLowest, {"*****", "120.0"}, "120.0"},  // "*****" counts as 9999
      {kLatchHighest, {"*****", "120.0"}, "*****"},
      {2, {"", "5", "1", "9"}, "5"},                // another mode takes only the first
  };
  for (const Case& c : cases) {
    std::string held;
    for (const char* r : c.readings) {
      if (LatchTakes(c.mode, held.c_str(), r)) held = r;
    }
    EXPECT_EQ(held, c.held) << "mode " << c.mode;
  }
}

TEST(FieldRules, AnAlarmNeedsAnEnabledThresholdThatIsCrossed) {
  struct Enable {
    int status;
    const char* text;
    bool on;
  } enables[] = {
      {0, "YES", true}, {0, "yes", true}, {0, "1", true}, {0, "NO", false},
      {0, "0", false},  {0, "", false},   {46, "YES", false},  // a failed read is off
  };
  for (const Enable& e : enables) EXPECT_EQ(EnableTextOn(e.status, e.text), e.on) << e.text << " " << e.status;

  struct Case {
    const char* value;
    AlarmSide low, high;
    Alarm want;
  } cases[] = {
      {"40", {1003, "10", true}, {1004, "40", true}, Alarm::kHigh},    // exactly at the high threshold
      {"40", {1003, "10", true}, {1004, "40", false}, Alarm::kNone},   // high alarm not enabled
      {"10", {1003, "10", true}, {1004, "40", true}, Alarm::kLow},
      {"9", {1003, "10", false}, {1004, "40", true}, Alarm::kNone},
      {"25", {1003, "10", true}, {1004, "40", true}, Alarm::kNone},
      {"5", {kNoThreshold, "10", true}, {kNoThreshold, "40", true}, Alarm::kNone},  // no thresholds at all
      {"0", {1003, "abc", true}, {1004, "40", true}, Alarm::kLow},     // a threshold that is no number is 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThresholdAlarm(c.value, c.low, c.high), c.want) << c.value;
  }
}

TEST(FieldRules, ValueTextStaysReadableOnItsBox) {
  const COLOR blue = 0x030000FFu, red = 0x01FF0000u, yellow = 0x06FFFF00u, white = 0x0BFFFFFFu;
  struct Case {
    COLOR text, back, want;
  } cases[] = {
      {blue, white, blue},          {blue, yellow, blue}, {blue, red, COLOR_BLACK},
      {blue, 0x00101010u, COLOR_WHITE},  // on a dark box
      {COLOR_BLACK, red, COLOR_BLACK},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadableTextColour(c.text, c.back), c.want) << std::hex << c.back;
}

// A bar of 100 x 200 pixels with a 8 x 16 cell and a descent of 4: the
// track runs from row 24 to row 192 between columns 32 and 97.
const BarBox kBox{0, 0, 200, 100, 8, 16, 4};

TEST(BarGeometry, LayoutOfTheTrackAndFrame) {
  BarLayout l = LayoutBar(kBox);
  EXPECT_EQ(l.track_top, 24);     // 1.5 lines under the title
  EXPECT_EQ(l.track_left, 32);    // four cells for the scale
  EXPECT_EQ(l.track_bottom, 192); // half a line above the readout
  EXPECT_EQ(l.track_right, 97);
  // The fill covers the inside of the raised frame.
  EXPECT_EQ(l.track.top, l.frame.top);
  EXPECT_EQ(l.track.bottom, l.frame.bottom);
  EXPECT_EQ(l.track.right, l.frame.right);
}

TEST(BarGeometry, ValueToPixelMapsTheScaleOntoTheTrack) {
  struct Case {
    int min, max;
    const char* value;
    int top;
  } cases[] = {
      {90, 140, "140", 24},   // the maximum fills the track
      {90, 140, "150", 24},   // beyond it too
      {90, 140, "90", 192},   // the minimum is an empty bar
      {90, 140, "80", 192},
      {90, 140, "115", 108},  // 168 * 25 / 50 + 24
      {90, 140, "103.5", 146},  // trunc(168 * 36.5 / 50) + 24
      {0, 125, "125", 24},
      {0, 125, "130", 24},
      {0, 0, "5", 24},        // no range: 160 pixels stand in for it, clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PaneRect r;
    ASSERT_TRUE(ValueToPixel(kBox, c.min, c.max, c.value, &r));
    EXPECT_EQ(r.top, c.top);
    EXPECT_EQ(r.bottom, 192);
    EXPECT_EQ(r.left, 49);   // the middle half of the track
    EXPECT_EQ(r.right, 80);
  }
  PaneRect r;
  EXPECT_FALSE(ValueToPixel(kBox, 0, 100, nullptr, &r));
}

TEST(BarGeometry, TheGreenBandLiesBetweenTheThresholds) {
  struct Case {
    BandSide low, high;
    bool any;
    int top, bottom;
  } cases[] = {
      {{26, "103"}, {25, "132"}, true, 50, 148},   // transfer voltages on 90..140
      {{26, "90"}, {25, "132"}, true, 50, 192},    // a low threshold at the minimum: green to the bottom
      {{kNoThreshold, "103"}, {25, "132"}, true, 50, 192},
      {{26, "103"}, {7030, "132"}, true, 24, 148}, // 7030 is no threshold either
      {{26, "103"}, {25, "150"}, true, 24, 148},   // above the scale: from the top
      {{26, "132"}, {25, "103"}, false, 0, 0},     // crossed thresholds: all red
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.low.threshold) + "/" + c.high.threshold);
    PaneRect band{};
    ASSERT_EQ(InRangeBand(kBox, 90, 140, c.low, c.high, &band), c.any);
    if (!c.any) continue;
    EXPECT_EQ(band.top, c.top);
    EXPECT_EQ(band.bottom, c.bottom);
    EXPECT_EQ(band.left, 32);
    EXPECT_EQ(band.right, 97);
  }
}

TEST(BarGeometry, SixScaleLabelsFourTicksAndTheStrip) {
  struct Case {
    int min, max;
    std::vector<std::string> texts;
  } cases[] = {
      {90, 140, {"90", "100", "110", "120", "130", "140"}},
      {0, 125, {"0", "25", "50", "75", "100", "125"}},
      {32, 72, {"32", "40", "48", "56", "64", "72"}},
      {0, 0, {"0", "32", "64", "96", "128", "0"}},  // no range: steps of a fifth of 160
  };
  for (const Case& c : cases) {
    std::vector<ScaleLabel> labels = ScaleLabels(kBox, c.min, c.max);
    ASSERT_EQ(labels.size(), 6u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(labels[k].text, c.texts[k]) << c.max << " " << k;
  }
  // half = (16 - 4) / 2 = 6, H = 200 - 40: bottoms 200 - k * 166 / 5.
  const int bottoms[] = {200, 167, 134, 101, 68, 34};
  std::vector<ScaleLabel> labels = ScaleLabels(kBox, 90, 140);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(labels[k].rect.bottom, bottoms[k]);
    EXPECT_EQ(labels[k].rect.top, bottoms[k] - 16);
    EXPECT_EQ(labels[k].rect.left, 0);
    EXPECT_EQ(labels[k].rect.right, 24);
  }
  std::array<int, 4> ticks = TickRows(kBox);
  EXPECT_EQ(ticks, (std::array<int, 4>{57, 91, 124, 158}));

  PaneRect strip;
  ASSERT_TRUE(StripRect(kBox, 90, 140, "115", "140", &strip));
  EXPECT_EQ(strip.top, 24);
  EXPECT_EQ(strip.bottom, 108);
  EXPECT_EQ(strip.left, 49);
  EXPECT_EQ(strip.right, 80);
  ASSERT_TRUE(StripRect(kBox, 90, 140, "140", "115", &strip));  // the same strip going down
  EXPECT_EQ(strip.top, 24);
  EXPECT_EQ(strip.bottom, 108);
  EXPECT_FALSE(StripRect(kBox, 90, 140, nullptr, "115", &strip));
}

TEST(BarChoices, TheFirstBarFollowsTheTextTheFamilyAndTheModel) {
  struct Case {
    const char* text;
    int family;
    int status;
    const char* model;
    FirstBar want;
  } cases[] = {
      {"Run Time Remaining", 7017, 0, "6QD", FirstBar::kRunTime},
      {"run time remaining", 7018, 0, "0QM", FirstBar::kRunTime},
      {"Battery Capacity", 7017, 0, "6QD", FirstBar::kCapacity},
      {"Remaining Run Time", 7017, 0, "6QD", FirstBar::kVoltage},  // the configuration's default
      {"", 7017, 0, "6QD", FirstBar::kVoltage},
      {"Run Time Remaining", 7016, 0, "3DX", FirstBar::kCapacity}, // the older line has no run time
      {"Run Time Remaining", 7016, 0, "3CX", FirstBar::kVoltage},  // and early ones no capacity
      {"Battery Capacity", 7016, 0, "3CX", FirstBar::kVoltage},
      {"Battery Capacity", 7016, 0, "3DX", FirstBar::kCapacity},
      {"Battery Capacity", 7016, 0, "6GX", FirstBar::kVoltage},
      {"Battery Capacity", 7016, 0, "6HX", FirstBar::kCapacity},
      {"Battery Capacity", 7016, 0, "8BD", FirstBar::kCapacity},
      {"Battery Capacity", 7016, 46, "3DX", FirstBar::kVoltage},   // the model could not be read
      {"Battery Capacity", 7016, 0, "", FirstBar::kVoltage},
      {"Run Time Remaining", 7015, 0, "QXX", FirstBar::kNone},     // simple signalling
      {"Battery Capacity", 0, 0, "", FirstBar::kNone},             // no UPS
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseFirstBar(c.text, c.family, c.status, c.model), c.want)
        << c.text << " " << c.family << " " << c.model;
  }
}

TEST(BarChoices, UtilityAndVoltageScales) {
  struct Case {
    int status;
    const char* model;
    bool changes;
    int min, max;
  } cases[] = {
      {0, "6QA", true, 80, 130}, {0, "6QD", true, 90, 140}, {0, "6QI", true, 180, 280},
      {0, "6QJ", true, 160, 260}, {0, "6QM", true, 160, 260}, {0, "6QX", false, 1, 2},
      {0, "6Q", false, 1, 2},     // no third character
      {0, "", true, 90, 140},     // empty: 'D'
      {46, "6QI", true, 90, 140}, // unreadable: 'D'
  };
  for (const Case& c : cases) {
    int min = 1, max = 2;
    EXPECT_EQ(UtilityScale(c.status, c.model, &min, &max), c.changes) << c.model;
    EXPECT_EQ(min, c.min) << c.model;
    EXPECT_EQ(max, c.max) << c.model;
  }
  struct Volts {
    const char* rated;
    int min, max;
  } volts[] = {{"48", 32, 72}, {"24", 16, 36}, {"12", 8, 18}, {"", 0, 0}};
  for (const Volts& v : volts) {
    int min = -1, max = -1;
    VoltageScale(v.rated, &min, &max);
    EXPECT_EQ(min, v.min) << v.rated;
    EXPECT_EQ(max, v.max) << v.rated;
  }
}

TEST(MessageCentreRules, TheFirstTwoEndedLinesWithoutTheirIdentifiers) {
  const std::string long_tail(200, 'x');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"100200 01/02/27 12:00:00 Older\n100300 01/02/27 12:01:00 Newer\n",
       {"01/02/27 12:00:00 Older", "01/02/27 12:01:00 Newer"}},
      {"100200 Only\n100300 Unfinished", {"Only"}},       // a last line without newline is none
      {"100200 No newline at all", {}},
      {"100200 One\n100300 Two\n100400 Three\n", {"One", "Two"}},
      {"100200 " + long_tail + "\n", {std::string(kMessageLineMax, 'x')}},  // cut to what fits
      {"abc\n\n", {"", ""}},                              // shorter than the identifier
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageLines(c.text.c_str()), c.lines) << c.text;
  }
}

TEST(MainWindowRules, PaneRectanglesInCharacterCells) {
  // A cell of 8 x 16, a time line text 100 wide, a client area of 72 x 24 cells.
  BridgeLayout l = LayoutPanes(8, 16, 576, 384, 100, true);
  auto eq = [](const PaneRect& r, int top, int left, int bottom, int right) {
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.bottom, bottom);
    EXPECT_EQ(r.right, right);
  };
  eq(l.server, 32, 8, 80, 240);
  eq(l.battery, 96, 8, 144, 240);
  eq(l.transient, 160, 8, 272, 240);
  eq(l.bars, 16, 248, 304, 562);
  eq(l.message, 332, 8, 368, 560);
  eq(l.time, 294, 8, 310, 109);
  // Wider and taller: the bars and the message centre grow, the time line
  // follows the message centre, the status panes stay.
  l = LayoutPanes(8, 16, 700, 500, 100, false);
  eq(l.server, 32, 8, 80, 240);
  eq(l.transient, 160, 8, 272, 240);
  eq(l.bars, 16, 248, 420, 686);
  eq(l.message, 448, 8, 484, 684);
  eq(l.time, 410, 8, 426, 109);
}

TEST(MainWindowRules, MinimumSizeAndTheUpsPanesVisibility) {
  EXPECT_TRUE(BelowMinimum(519, 400, 520, 384));
  EXPECT_TRUE(BelowMinimum(600, 383, 520, 384));
  EXPECT_FALSE(BelowMinimum(520, 384, 520, 384));
  PaneRect r = MinimumSizeRect(520, 384, 1024, 768);
  EXPECT_EQ(r.top, 153);  // a fifth of the screen, truncated
  EXPECT_EQ(r.left, 204);
  EXPECT_EQ(r.bottom, 153 + 384);
  EXPECT_EQ(r.right, 204 + 520);

  struct Signalling {
    int status;
    const char* text;
    bool shows;
  } signalling[] = {{0, "SMART", true}, {0, "smart", true}, {0, "Smart", true},
                    {0, "Simple", false}, {0, "", false}, {46, "SMART", false}};
  for (const Signalling& s : signalling) EXPECT_EQ(ShowsUpsPanes(s.status, s.text), s.shows) << s.text;
  struct Decides {
    int code;
    const char* value;
    bool decides;
  } decides[] = {{7008, "", true}, {207, "302", true}, {207, "301", false}, {207, "381", false}, {210, "0", false}};
  for (const Decides& d : decides) EXPECT_EQ(DecidesUpsPanes(d.code, d.value), d.decides) << d.code << d.value;
}

}  // namespace
