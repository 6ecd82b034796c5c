// The bar graphs on the in-memory toolkit: what a bar draws where, the
// narrow repaint of a changing value, freezing, the codes it follows, and
// the pane of three bars with its first-bar and utility-scale choices.
#include <gtest/gtest.h>

#include <string>

#include "client/bargraph.h"
#include "tests/client/panes/panes_support.h"

namespace {

using gktest::Fills;
using gktest::Ops;
using gktest::PaletteColor;
using gktest::PaneRoot;
using gktest::SameRect;
using gktest::Texts;
using gktest::WithRoot;

// The order is top, left, bottom, right: this bar is 250 - 10 = 240 high and 420 - 300 = 120 wide,
// the numbers its box must show.
const PaneRect kBar{10, 300, 250, 420};

// The value comes from item 14, the low threshold from 26 and the high one from 25, on a scale
// from 90 to 140. The root adopts the bar, and the tests work through the plain pointer returned.
QSXBarGraphWindow* UtilityBar(PaneRoot& root) {
  return root.Adopt(new QSXBarGraphWindow(&root, kBar, root.GetWindow(), 14, "Utility", 26, 25, 90, 140, nullptr,
                                          kConvertAll));
}

// The expected rectangles come from the layout functions, given the same readings as the items.
// What is tested is that the bar draws those rectangles in the right colours, not the geometry
// itself.
TEST(BarGraph, DrawsTitleScaleTrackBandTicksAndIndicator) {
  WithRoot([](PaneRoot& root) {
    // The items are set before the bar is made, because it reads them on creation and no event is
    // delivered in this test.
    root.items[26] = {0, "103"};
    root.items[25] = {0, "132"};
    root.items[14] = {0, "118"};
    // Reset before the creation, so that the drawing log holds the bar's very first operations.
    xvtl_test_draw_reset();
    QSXBarGraphWindow* bar = UtilityBar(root);
    const WINDOW w = bar->GetWindow();
    const BarBox box = bar->Box();
    EXPECT_EQ(box.bottom, 240);
    EXPECT_EQ(box.right, 120);

    // Created frozen: the codes' values are read, then one drawing.
    EXPECT_EQ(Ops(w, XVTL_OP_CLEAR).size(), 2u);  // the window's creation and the one drawing
    std::vector<std::string> texts = Texts(w);
    // The title comes first, then a label for every 10 from 90 to 140, both ends included.
    EXPECT_EQ(texts, (std::vector<std::string>{"Utility", "90", "100", "110", "120", "130", "140"}));
    BarLayout l = LayoutBar(box);
    std::vector<XVTL_DRAW_OP> red = Fills(w, PaletteColor(OUTOFRANGECOLOR));
    // This stops the lambda on a failure, which guards the index on the next line. The lambda
    // returns nothing, so the fatal macros may be used here.
    ASSERT_EQ(red.size(), 1u);
    EXPECT_TRUE(SameRect(red[0].rct, l.track));
    PaneRect band;
    ASSERT_TRUE(InRangeBand(box, 90, 140, {26, "103"}, {25, "132"}, &band));
    std::vector<XVTL_DRAW_OP> green = Fills(w, PaletteColor(INRANGECOLOR));
    ASSERT_EQ(green.size(), 1u);
    EXPECT_TRUE(SameRect(green[0].rct, band));
    PaneRect indicator;
    ASSERT_TRUE(ValueToPixel(box, 90, 140, "118", &indicator));
    std::vector<XVTL_DRAW_OP> black = Fills(w, PaletteColor(INDICATORCOLOR));
    ASSERT_EQ(black.size(), 1u);
    EXPECT_TRUE(SameRect(black[0].rct, indicator));
    // Four etched ticks, dark over light, across the track; the raised frame
    // is light above and dark below, in a pen of one pixel.
    std::vector<XVTL_DRAW_OP> lines = Ops(w, XVTL_OP_LINE);
    // Eight lines for the frame, then two for each of the four ticks. The exact count also keeps
    // the indexes below in range, the highest being 9 + 2 * 3 = 15.
    ASSERT_EQ(lines.size(), 8u + 8u);
    EXPECT_EQ(lines[0].color, PaletteColor(LIGHTSHADOWCOLOR));
    EXPECT_EQ(lines[0].from.v, l.frame.top - 2);
    std::array<int, 4> rows = TickRows(box);
    for (int k = 0; k < 4; ++k) {
      const XVTL_DRAW_OP& dark = lines[8 + 2 * k];
      const XVTL_DRAW_OP& light = lines[9 + 2 * k];
      EXPECT_EQ(dark.from.v, rows[k]);
      EXPECT_EQ(dark.color, PaletteColor(DARKSHADOWCOLOR));
      EXPECT_EQ(light.from.v, rows[k] + 1);
      EXPECT_EQ(light.color, PaletteColor(LIGHTSHADOWCOLOR));
      // A tick starts one pixel to the left of the track and runs to its right edge.
      EXPECT_EQ(dark.from.h, l.track_left - 1);
      EXPECT_EQ(dark.to.h, l.track_right);
    }
    for (const XVTL_DRAW_OP& line : lines) EXPECT_EQ(line.pen_width, 1);
  });
}

// A changed value must only mark the strip, leaving the drawing to the repaint. A first value or a
// lost server has no such strip, and the bar is then drawn at once.
TEST(BarGraph, AChangingValueInvalidatesOnlyTheStripBetweenTheTops) {
  WithRoot([](PaneRoot& root) {
    root.items[14] = {0, "118"};
    QSXBarGraphWindow* bar = UtilityBar(root);
    const WINDOW w = bar->GetWindow();
    // Lets the repaints left from the creation run now, so they are not counted with the first
    // step.
    xvtl_test_sync();
    // Each step starts from the value the one before left, and the first from the 118 set above.
    // They go up, down, below the scale's start at 90, and from there up to its end at 140.
    struct Step {
      const char* from;
      const char* to;
    } steps[] = {{"118", "125"}, {"125", "96"}, {"96", "80"}, {"80", "140"}};
    for (const Step& s : steps) {
      SCOPED_TRACE(s.to);
      xvtl_test_draw_reset();
      root.Deliver(14, s.to);
      PaneRect strip;
      ASSERT_TRUE(StripRect(bar->Box(), 90, 140, s.from, s.to, &strip));
      std::vector<XVTL_DRAW_OP> inv = Ops(w, XVTL_OP_INVALIDATE);
      ASSERT_EQ(inv.size(), 1u);
      EXPECT_TRUE(SameRect(inv[0].rct, strip));
      EXPECT_TRUE(Ops(w, XVTL_OP_RECT).empty());  // nothing drawn until the repaint
      // Runs the pending repaint, after which the rectangles must be in the log.
      xvtl_test_sync();
      EXPECT_FALSE(Ops(w, XVTL_OP_RECT).empty());
    }
    // The same value again: nothing at all.
    xvtl_test_draw_reset();
    root.Deliver(14, "140");
    EXPECT_EQ(xvtl_test_draw_count(), 0);
    // The server lost: the indicator goes, the whole bar is drawn.
    root.Deliver(207, "381");
    // The old reading is dropped, not kept: the value is null until a new one arrives.
    EXPECT_EQ(bar->GetValue(), nullptr);
    // The repeated value above drew nothing, so the log since its reset holds just what the loss
    // of the server drew.
    EXPECT_TRUE(Fills(w, PaletteColor(INDICATORCOLOR)).empty());
    EXPECT_FALSE(Fills(w, PaletteColor(OUTOFRANGECOLOR)).empty());
    // The first value after it is drawn whole.
    xvtl_test_draw_reset();
    root.Deliver(14, "120");
    EXPECT_TRUE(Ops(w, XVTL_OP_INVALIDATE).empty());
    EXPECT_EQ(Fills(w, PaletteColor(INDICATORCOLOR)).size(), 1u);
  });
}

// Values keep arriving while the bar is frozen; they are stored and appear together in one drawing
// at the thaw.
TEST(BarGraph, FrozenItDrawsNothingAndShowsWhatCameAtTheThaw) {
  WithRoot([](PaneRoot& root) {
    QSXBarGraphWindow* bar = UtilityBar(root);
    const WINDOW w = bar->GetWindow();
    bar->Freeze();
    xvtl_test_draw_reset();
    root.Deliver(14, "130");
    root.Deliver(25, "135");
    // Even a direct call to paint must leave the log empty while frozen.
    bar->Paint();
    EXPECT_EQ(xvtl_test_draw_count(), 0);
    bar->Thaw(true);
    PaneRect indicator;
    ASSERT_TRUE(ValueToPixel(bar->Box(), 90, 140, "130", &indicator));
    std::vector<XVTL_DRAW_OP> black = Fills(w, PaletteColor(INDICATORCOLOR));
    // A single indicator, at 130, although both a value and a threshold changed in the meantime.
    ASSERT_EQ(black.size(), 1u);
    EXPECT_TRUE(SameRect(black[0].rct, indicator));
    EXPECT_STREQ(bar->GetHigh(), "135");
  });
}

TEST(BarGraph, AValueAtTheMinimumDrawsNoIndicatorAndALongTitleIsRightAligned) {
  WithRoot([](PaneRoot& root) {
    // This bar is 200 high and 60 wide, has no low threshold, and its scale runs from 0 to 125.
    auto* bar = root.Adopt(new QSXBarGraphWindow(&root, PaneRect{0, 0, 200, 60}, root.GetWindow(), 18,
                                                  "A Very Long Title", kNoThreshold, 63, 0, 125, nullptr,
                                                  kConvertAll));
    xvtl_test_draw_reset();
    // Exactly the minimum of the scale, where the indicator would have no height.
    root.Deliver(18, "0");
    EXPECT_TRUE(Fills(bar->GetWindow(), PaletteColor(INDICATORCOLOR)).empty());
    std::vector<XVTL_DRAW_OP> texts = Ops(bar->GetWindow(), XVTL_OP_TEXT);
    ASSERT_FALSE(texts.empty());
    int width = xvt_dwin_get_text_width(bar->GetWindow(), "A Very Long Title", -1);
    // The title ends at the right edge, 60. A title wider than the bar gets a negative start, so
    // it is the beginning that is cut off and not the end.
    EXPECT_EQ(texts[0].x, 60 - width);
  });
}

// Moves a live bar from one quantity to another, and checks that scale, thresholds and value all
// change over together.
TEST(BarGraph, CodeSwitchesFollowTheNewItems) {
  WithRoot([](PaneRoot& root) {
    root.items[11] = {0, "27.1"};
    root.items[42] = {0, "22"};
    // Status 46 makes this threshold unreadable, which leads to the fallback checked below.
    root.items[43] = {46, ""};
    auto* bar = root.Adopt(new QSXBarGraphWindow(&root, kBar, root.GetWindow(), 9, "Run Time", 30, kNoThreshold, 0,
                                                  25, nullptr, kConvertAll));
    root.Deliver(9, "20");
    // Between these calls the scale and the codes do not belong together. Freezing keeps such a
    // mixture from being drawn, and the thaw shows the finished state.
    bar->Freeze();
    bar->SetScaleMin("16");
    bar->SetScaleMax("36");
    bar->SetHighCode(43);
    bar->SetLowCode(42);
    bar->SetValueCode(11);
    bar->Thaw(true);
    EXPECT_STREQ(bar->GetLow(), "22");   // the threshold as read
    EXPECT_STREQ(bar->GetHigh(), "36");  // unreadable: the scale's end
    EXPECT_STREQ(bar->GetValue(), "27.1");
    root.Deliver(9, "5");  // the old code no longer reaches the bar
    EXPECT_STREQ(bar->GetValue(), "27.1");
    // A reading that arrives later replaces the fallback of 36.
    root.Deliver(43, "31");
    EXPECT_STREQ(bar->GetHigh(), "31");
    // No new value yet: no old one stands on the new scale.
    root.items[6] = {46, ""};
    // Done without freezing. The item cannot be read, so the value becomes null where 27.1 stood
    // before.
    bar->SetValueCode(6);
    EXPECT_EQ(bar->GetValue(), nullptr);
  });
}

// The columns are worked out anew from the pane's size, so the same check is run before and after
// a move.
TEST(BarGraphPane, ThreeColumnsWithReadoutsThatFollowThePanesSize) {
  WithRoot([](PaneRoot& root) {
    root.items[4] = {0, "6QI"};
    auto* pane = root.Adopt(new BarGraphStatusWindow(&root, PaneRect{14, 279, 266, 632}, root.GetWindow()));
    const int cw = pane->GetCharWidth(), lh = pane->GetLineHeight();
    // Two gaps of one character separate the three columns. If a character were 7 wide, a pane of
    // 353 would leave 339, or 113 a column: 0 to 113, 120 to 233 and 240 to 353.
    auto check = [&](int width, int height) {
      int w = width - 2 * cw;
      double third = w / 3.0;
      int left = 0;
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The fraction is cut off at each column and the next one starts from the cut value, so
        // the rounding must be repeated in this form to match to the pixel.
        int right = static_cast<int>(left + third);
        QSXBarGraphWindow* bar = i == 0 ? pane->FirstBarGraph() : i == 1 ? pane->UtilityBar() : pane->LoadBar();
        PaneRect r;
        bar->GetOuterRect(r);
        EXPECT_EQ(r.left, left);
        EXPECT_EQ(r.right, right);
        EXPECT_EQ(r.top, 0);
        // The bar leaves the last text line of the pane to its readout, which fills that line
        // exactly.
        EXPECT_EQ(r.bottom, height - lh);
        pane->Readout(i)->GetOuterRect(r);
        EXPECT_EQ(r.top, height - lh);
        EXPECT_EQ(r.bottom, height);
        EXPECT_EQ(r.left, left);
        left = right + cw;
      }
      // The readout's value begins after its label, (W / cw) / 3 - 10 cells.
      EXPECT_EQ(pane->Readout(0)->ValueRect().left, ((w / cw) / 3 - 10) * cw + cw);
    };
    // The rectangle above gives these: 632 - 279 = 353 wide and 266 - 14 = 252 high.
    check(353, 252);
    EXPECT_EQ(pane->UtilityBar()->GetScaleMin(), 180);  // a model of the 230 V line
    EXPECT_EQ(pane->UtilityBar()->GetScaleMax(), 280);
    pane->Move(PaneRect{14, 279, 366, 800});
    // After the move: 800 - 279 = 521 wide and 366 - 14 = 352 high.
    check(521, 352);
  });
}

// One pane goes through all cases, so each setup must also clear what the one before left: label,
// scale, codes and units.
TEST(BarGraphPane, TheFirstBarIsSetUpOnEveryConnectionAndOnTheDisplaySetting) {
  WithRoot([](PaneRoot& root) {
    root.items[107] = {0, "7017"};
    root.items[4] = {0, "6QD"};
    root.items[5] = {0, "48"};
    root.items[11] = {0, "54.6"};
    root.items[9] = {0, "1800"};
    auto* pane = root.Adopt(new BarGraphStatusWindow(&root, PaneRect{14, 279, 266, 632}, root.GetWindow()));
    QSXBarGraphWindow* bar = pane->FirstBarGraph();
    QSXThresholdField* readout = pane->Readout(0);
    // The event that triggers the setup, the family answered by item 107 at that moment, and the
    // first bar and its readout as they must then be.
    struct Case {
      int code;
      const char* value;
      const char* family;
      const char* label;
      int min, max, value_code, low, high;
      const char* units;
      const char* shown;
    } cases[] = {
        // Item 152 unset: its default names no type, so the battery volts.
        {7008, "host", "7017", "Batt Volts", 32, 72, 11, 42, 43, "VDC", "54.6"},
        {7021, "Run Time Remaining", "7017", "Run Time", 0, 25, 9, 30, kNoThreshold, "min", "30"},
        {7021, "Battery Capacity", "7017", "Batt Cap", 0, 100, 6, kNoThreshold, kNoThreshold, "%", ""},
        {207, "302", "7015", "", 0, 100, 0, kNoThreshold, kNoThreshold, "", ""},
    };
    // Run time shows the conversion: item 9 answers 1800 and the readout gives 30 in minutes. Item
    // 6 is not set in this test, so the battery capacity stays empty. Family 7015 gets a blank bar
    // with value code 0.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      // Set before the event, as the setup reads the family while handling it.
      root.items[107] = {0, c.family};
      root.Deliver(c.code, c.value);
      EXPECT_STREQ(bar->GetLabel(), c.label);
      EXPECT_EQ(bar->GetScaleMin(), c.min);
      EXPECT_EQ(bar->GetScaleMax(), c.max);
      EXPECT_EQ(bar->GetValueCode(), c.value_code);
      EXPECT_EQ(bar->GetLowCode(), c.low);
      EXPECT_EQ(bar->GetHighCode(), c.high);
      // The setup must not leave the bar frozen, or later values would not be drawn.
      EXPECT_FALSE(bar->IsFrozen());
      // The readout follows the same item as the bar above it, so the two cannot show different
      // quantities.
      EXPECT_EQ(readout->GetCode(), c.value_code);
      EXPECT_STREQ(readout->GetUnits(), c.units);
      EXPECT_STREQ(readout->GetValue(), c.shown);
      // It stays visible even in the cases where it has nothing to show.
      EXPECT_TRUE(readout->IsShown());
    }
  });
}

}  // namespace
