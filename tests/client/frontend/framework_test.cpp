// The window framework on the in-memory toolkit: the pane tree's roads up
// and down, the drawing operations as the toolkit receives them, and the
// field line's layout and values.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/qsxwindow.h"
#include "client/toolkit/xvtl_test.h"
#include "common/event.h"
#include "tests/client/toolkit_support.h"

namespace {

using gktest::Ops;

// A palette colour that tells its index.
COLOR PaletteColor(PaletteIndex index) { return 0x00100000u + static_cast<COLOR>(index); }

// The root of a test tree: a document window whose items come from a map
// and whose registrations are recorded.
class TestRoot : public QSXWindow {
 public:
  TestRoot()
      : QSXWindow(nullptr, PaneRect{100, 100, 500, 800}, NULL_WIN, W_DOC, "Panes", 0, 0x93, 0x8247b) {}

  int Get(int code, std::string& value) override {
    auto it = items.find(code);
    if (it == items.end()) return 5;
    value = it->second;
    return 0;
  }
  // Recorded first, then passed on: the base class still has to enter the observer in the
  // dispatcher, or events sent down from the root would find nobody.
  int Register(int code, UpdateObj* observer) override {
    registered.emplace_back(code, observer);
    return QSXWindow::Register(code, observer);
  }
  COLOR GetColor(PaletteIndex index) override { return PaletteColor(index); }
  void SetBusy(bool on) override {
    QSXWindow::SetBusy(on);
    busy_calls += on ? 1 : 0;
  }

  std::map<int, std::string> items;
  std::vector<std::pair<int, UpdateObj*>> registered;
  int busy_calls = 0;
};

// A pane that counts its repaints and sizes.
class CountingPane : public QSXTextWindow {
 public:
  CountingPane(QSXWindow* parent, const PaneRect& r)
      : QSXTextWindow(parent, r, parent->GetWindow(), W_NO_BORDER, "", 0, 0x800, 0x8045B) {}
  void Paint() override {
    ++paints;
    QSXTextWindow::Paint();
  }
  long HandleEvent(WINDOW win, EVENT* ev) override {
    if (ev->type == E_SIZE) ++sizes;
    return QSXTextWindow::HandleEvent(win, ev);
  }
  int paints = 0;
  int sizes = 0;
};

// Runs `body` with a created root window inside a running application.
void WithRoot(const std::function<void(TestRoot&)>& body) {
  // A fatal assertion only leaves the function or lambda it stands in, so a failure here skips
  // `body` and the test ends. The root lives on the stack of the running application. A pane made
  // with new goes to AddChild; a pane on the stack of `body` is not added, and is gone before the
  // root is.
  std::string why;
  ASSERT_TRUE(gktest::EnsureDisplay(&why)) << why;
  gktest::RunApp([&](WINDOW) {
    TestRoot root;
    ASSERT_NE(root.CreateWindow(), NULL_WIN);
    root.Show();
    body(root);
  });
}

struct Line {
  int x1, y1, x2, y2;
  COLOR color;
};

// The bevel lies outside its rectangle: for top 10, left 20, bottom 30 and right 40 the lines run
// at y 8 and 9, x 18 and 19, y 30 and 31, and x 40 and 41. They are compared by position, so the
// order of drawing counts as well: the second colour comes last and covers the first where the
// sides meet. Sunk only swaps the colours.
TEST(QSXWindowTest, BevelIsTwoLinesOnEachSideLightAboveWhenRaised) {
  WithRoot([](TestRoot& root) {
    const PaneRect r{10, 20, 30, 40};  // top, left, bottom, right
    const COLOR light = PaletteColor(LIGHTSHADOWCOLOR), dark = PaletteColor(DARKSHADOWCOLOR);
    for (bool raised : {true, false}) {
      SCOPED_TRACE(raised ? "raised" : "sunk");
      COLOR first = raised ? light : dark, second = raised ? dark : light;
      const std::vector<Line> want = {
          {18, 8, 41, 8, first},    {18, 9, 40, 9, first},    {18, 9, 18, 31, first},  {19, 9, 19, 31, first},
          {20, 30, 41, 30, second}, {19, 31, 41, 31, second}, {40, 10, 40, 31, second}, {41, 9, 41, 31, second},
      };
      xvtl_test_draw_reset();
      root.DrawBevel(r, raised);
      std::vector<XVTL_DRAW_OP> lines = Ops(root.GetWindow(), XVTL_OP_LINE);
      ASSERT_EQ(lines.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].from.h, want[i].x1);
        EXPECT_EQ(lines[i].from.v, want[i].y1);
        EXPECT_EQ(lines[i].to.h, want[i].x2);
        EXPECT_EQ(lines[i].to.v, want[i].y2);
        EXPECT_EQ(lines[i].color, want[i].color);
        EXPECT_EQ(lines[i].pen_width, 2);
      }
      // The pane's own tools are back afterwards.
      DRAW_CTOOLS t;
      // Asks the toolkit, not the pane, for the tools in force; the pane's own copy would look
      // right even if the window had been left with the bevel's pen.
      xvt_dwin_get_draw_ctools(root.GetWindow(), &t);
      EXPECT_EQ(t.pen.color, root.GetTools().pen.color);
    }
  });
}

// A pen of width 0 suppresses the outline and the brush carries the colour. Both are borrowed for
// the one call; the pane's own pen is 2 wide.
TEST(QSXWindowTest, FillRectFillsWithoutOutlineAndRestoresTheTools) {
  WithRoot([](TestRoot& root) {
    xvtl_test_draw_reset();
    root.FillRect(PaneRect{5, 6, 15, 26}, 0x00123456);
    std::vector<XVTL_DRAW_OP> rects = Ops(root.GetWindow(), XVTL_OP_RECT);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].rct.top, 5);
    EXPECT_EQ(rects[0].rct.left, 6);
    EXPECT_EQ(rects[0].rct.bottom, 15);
    EXPECT_EQ(rects[0].rct.right, 26);
    EXPECT_EQ(rects[0].color, 0x00123456u);
    EXPECT_EQ(rects[0].pen_width, 0);
    DRAW_CTOOLS t;
    xvt_dwin_get_draw_ctools(root.GetWindow(), &t);
    EXPECT_EQ(t.brush.color, root.GetTools().brush.color);
    EXPECT_EQ(t.pen.width, 2);
  });
}

// The baseline is the rectangle's top plus the line height less the descent; the rectangle's
// bottom has no part in it. With a line height of 14 and a descent of 3, say, y would be 20 + 14 -
// 3 = 31.
TEST(QSXTextWindowTest, TextIsPlacedByAlignmentOnTheBaselineOfTheRectsFirstLine) {
  WithRoot([](TestRoot& root) {
    QSXTextWindow pane(&root, PaneRect{0, 0, 100, 300}, root.GetWindow(), W_NO_BORDER, "", 0, 0x800, 0x8045B);
    ASSERT_NE(pane.CreateWindow(), NULL_WIN);
    const int lh = pane.GetLineHeight(), descent = pane.GetDescent();
    ASSERT_GT(lh, 0);
    const char* text = "XXXXi";
    const int width = xvt_dwin_get_text_width(pane.GetWindow(), text, -1);
    struct Case {
      PaneRect rect;
      int alignment;
      int want_x;
    } cases[] = {
        {{20, 10, 40, 110}, kAlignLeft, 10},
        {{20, 10, 40, 110}, kAlignRight, 110 - width},
        {{20, 10, 40, 110}, kAlignCentre, 10 + (100 - width) / 2},
        // Wider than its rectangle: starts left of it; an odd overhang is
        // halved toward zero.
        {{20, 10, 40, 10 + width - 19}, kAlignCentre, 10 - 9},
    };
    // In the last case the rectangle is 19 narrower than the text, so the offset is -19 / 2 = -9
    // in integer division and x is 1. Rounding down would give -10 and x 0.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.alignment);
      xvtl_test_draw_reset();
      pane.DrawText(text, c.rect, 0x00AA0000, c.alignment, 0x00BBBBBB);
      std::vector<XVTL_DRAW_OP> texts = Ops(pane.GetWindow(), XVTL_OP_TEXT);
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].x, c.want_x);
      EXPECT_EQ(texts[0].y, 20 + lh - descent);
      EXPECT_STREQ(texts[0].text, text);
      EXPECT_EQ(texts[0].color, 0x00AA0000u);
    }
    DRAW_CTOOLS t;
    xvt_dwin_get_draw_ctools(pane.GetWindow(), &t);
    EXPECT_EQ(t.fore_color, pane.GetForeColor());
    EXPECT_EQ(t.back_color, pane.GetBackColor());
  });
}

// The colours are there from construction, but the font measures need a real window, so the
// character width is 0 until CreateChildren has run. The client rectangle starts at 0: a pane from
// 10 to 200 across and 10 to 50 down measures 190 by 40, while the outer rectangle keeps the
// parent's coordinates.
TEST(QSXWindowTest, ChildTakesItsColoursFromTheParentAndMeasuresItsFont) {
  WithRoot([](TestRoot& root) {
    QSXWindow* pane = new QSXWindow(&root, PaneRect{10, 10, 50, 200}, root.GetWindow(), W_NO_BORDER, "", 0,
                                    0x800, 0x8045B);
    root.AddChild(pane);
    EXPECT_EQ(pane->GetBackColor(), PaletteColor(WINDOWCOLOR));
    EXPECT_EQ(pane->GetForeColor(), PaletteColor(LABELCOLOR));
    EXPECT_EQ(pane->GetColor(ErrorCOLOR), PaletteColor(ErrorCOLOR));
    EXPECT_EQ(pane->GetCharWidth(), 0);
    root.CreateChildren();
    int leading = 0, ascent = 0, descent = 0;
    xvt_dwin_get_font_metrics(pane->GetWindow(), &leading, &ascent, &descent);
    EXPECT_EQ(pane->GetCharWidth(), xvt_dwin_get_text_width(pane->GetWindow(), "XXXX", 4) / 4);
    EXPECT_EQ(pane->GetLineHeight(), leading + ascent + descent);
    EXPECT_EQ(pane->GetClientRect().right, 190);
    EXPECT_EQ(pane->GetClientRect().bottom, 40);
    PaneRect outer;
    pane->GetOuterRect(outer);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.bottom, 50);
    EXPECT_EQ(root.GetChildCount(), 1);
  });
}

TEST(QSXWindowTest, WithoutAWindowNothingIsDrawnAndTheOuterRectIsZero) {
  WithRoot([](TestRoot& root) {
    QSXTextWindow pane(&root, PaneRect{1, 2, 3, 4}, root.GetWindow(), W_NO_BORDER, "", 0, 0x800, 0x8045B);
    xvtl_test_draw_reset();
    pane.Paint();
    pane.DrawBevel(PaneRect{1, 1, 5, 5}, true);
    pane.Move(PaneRect{5, 6, 7, 8});
    EXPECT_EQ(xvtl_test_draw_count(), 0);
    // Filled with nines first, so that the zeros must come from GetOuterRect. Joined with |, the
    // four sides give 0 only when each of them is 0.
    PaneRect outer{9, 9, 9, 9};
    pane.GetOuterRect(outer);
    EXPECT_EQ(outer.top | outer.left | outer.bottom | outer.right, 0);
    EXPECT_FALSE(pane.IsCreated());
  });
}

TEST(QSXWindowTest, InvalidatingRepaintsLaterInsideTheBusyCountAndMovingResizes) {
  WithRoot([](TestRoot& root) {
    auto* pane = new CountingPane(&root, PaneRect{10, 10, 50, 200});
    root.AddChild(pane);
    root.CreateChildren();
    // Lets the repaints and size events of creation pass first; otherwise they would be counted
    // with those the test causes.
    xvtl_test_sync();
    int paints = pane->paints, busy = root.busy_calls;
    pane->InvalidateAll();
    EXPECT_EQ(pane->paints, paints);  // not inside the call
    xvtl_test_sync();
    EXPECT_EQ(pane->paints, paints + 1);
    EXPECT_EQ(root.busy_calls, busy + 1);
    EXPECT_EQ(root.GetBusyCount(), 0);
    int sizes = pane->sizes;
    pane->Move(PaneRect{10, 10, 80, 300});
    xvtl_test_sync();
    EXPECT_GT(pane->sizes, sizes);
    EXPECT_EQ(pane->GetClientRect().right, 290);
    EXPECT_EQ(pane->GetClientRect().bottom, 70);
  });
}

// The middle pane registers itself with the root for what lies below it, so the root knows that
// pane and not the field, and events go down the same way, dispatcher by dispatcher. Neither pane
// gets a window: registering, reading the first value and updating need none.
TEST(QSXWindowTest, RegistrationsClimbToTheRootAndUnregisteringStaysLocal) {
  WithRoot([](TestRoot& root) {
    auto* mid = new QSXWindow(&root, PaneRect{0, 0, 100, 400}, root.GetWindow(), W_NO_BORDER, "", 0, 0x800,
                              0x8045B);
    root.AddChild(mid);
    root.items[6] = "95.0";
    auto* field = new QSXFieldWindow(mid, PaneRect{0, 0, 20, 300}, 10, 8, 4, NULL_WIN, 6, "Capacity:", nullptr, "%");
    mid->AddChild(field);
    // The field's code and 207 reached the root through the middle pane.
    auto registered = [&](int code, UpdateObj* who) {
      for (auto& r : root.registered) {
        if (r.first == code && r.second == who) return true;
      }
      return false;
    };
    EXPECT_TRUE(registered(6, mid));
    EXPECT_TRUE(registered(207, mid));
    EXPECT_EQ(mid->GetDispatcher()->ObserverCount(6), 1);
    EXPECT_STREQ(field->GetValue(), "95.0");
    // Down: an event at the root reaches the field.
    Event ev(6, "80.0");
    root.Update(&ev);
    EXPECT_STREQ(field->GetValue(), "80.0");
    // Another code: the old one leaves the middle pane only.
    root.items[9] = "12";
    // The middle pane drops the field from code 6 but stays registered for 6 at the root. The
    // event sent below still comes as far as the middle pane and finds no observer there, which is
    // why the field keeps 12.
    EXPECT_EQ(field->SetCode(9), 0);
    EXPECT_EQ(mid->GetDispatcher()->ObserverCount(6), 0);
    EXPECT_EQ(root.GetDispatcher()->ObserverCount(6), 1);
    EXPECT_STREQ(field->GetValue(), "12");
    Event old(6, "70.0");
    root.Update(&old);
    EXPECT_STREQ(field->GetValue(), "12");
  });
}

// The widths 10, 8 and 4 add up to the right edges 10, 18 and 22. The empty cell comes out of the
// later part's width, so the value has 7 cells, 11 to 18, and the units 3, 19 to 22. A label of 12
// moves the value to 13 to 20.
TEST(QSXFieldWindowTest, LayoutPlacesValueAndUnitsOneCellAfterWhatPrecedesThem) {
  WithRoot([](TestRoot& root) {
    auto* field = new QSXFieldWindow(&root, PaneRect{10, 5, 30, 400}, 10, 8, 4, root.GetWindow(), 0, "Load:",
                                     nullptr, "%");
    root.AddChild(field);
    root.CreateChildren();
    const int cw = field->GetCharWidth(), h = 20;
    ASSERT_GT(cw, 0);
    // The rectangles are in the field's own coordinates: they start at 0 although the field stands
    // at top 10, left 5 in its parent, and are 30 - 10 = 20 high.
    auto check = [&](const PaneRect& r, int left, int right) {
      EXPECT_EQ(r.top, 0);
      EXPECT_EQ(r.bottom, h);
      EXPECT_EQ(r.left, left);
      EXPECT_EQ(r.right, right);
    };
    check(field->LabelRect(), 0, 10 * cw);
    check(field->ValueRect(), 11 * cw, 18 * cw);
    check(field->UnitsRect(), 19 * cw, 22 * cw);
    field->SetLabelWidth(12);
    check(field->ValueRect(), 13 * cw, 20 * cw);
  });
}

TEST(QSXFieldWindowTest, AGivenValueReplacesTheOneReadAtConstruction) {
  WithRoot([](TestRoot& root) {
    root.items[6] = "95.0";
    QSXFieldWindow field(&root, PaneRect{0, 0, 20, 300}, 10, 8, 4, root.GetWindow(), 6, "Capacity:", "----", "%");
    EXPECT_STREQ(field.GetValue(), "----");
    EXPECT_EQ(field.GetCode(), 6);
  });
}

TEST(QSXFieldWindowTest, LostCommunicationBlanksTheValueAndItsOwnCodeFillsItAgain) {
  WithRoot([](TestRoot& root) {
    root.items[18] = "42";
    auto* field = new QSXFieldWindow(&root, PaneRect{10, 5, 30, 400}, 10, 8, 4, root.GetWindow(), 18, "Load:",
                                     nullptr, "%");
    root.AddChild(field);
    root.CreateChildren();
    xvtl_test_sync();
    struct Step {
      int code;
      const char* value;
      const char* want;
    } steps[] = {
        {207, "302", "42"},  // communicating: nothing changes
        {207, "383", ""},    // the server resets its port
        {18, "43", "43"},
        {207, "381", ""},    // the server is gone
        {18, "44", "44"},
        {207, "301", ""},    // the server lost its UPS
        {19, "99", ""},      // another item's value is not this field's
    };
    // One field goes through the steps in order, so each expects what the earlier ones left
    // behind. A value is put back between the blanking states, since blanking an empty field would
    // show nothing; the last step starts from a blank and must leave it.
    for (const Step& s : steps) {
      SCOPED_TRACE(std::to_string(s.code) + "=" + s.value);
      Event ev(s.code, s.value);
      root.Update(&ev);
      EXPECT_STREQ(field->GetValue(), s.want);
    }
    // The value is drawn in the value colour, right where the layout put it;
    // a field that is not enabled shows no value.
    xvtl_test_draw_reset();
    // The value is blank at this point, so 45 is a change. It is drawn during Update itself,
    // without a sync, and alone: label and units are not drawn again.
    Event ev(18, "45");
    root.Update(&ev);
    std::vector<XVTL_DRAW_OP> texts = Ops(field->GetWindow(), XVTL_OP_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_STREQ(texts[0].text, "45");
    EXPECT_EQ(texts[0].x, field->ValueRect().left);
    EXPECT_EQ(texts[0].color, PaletteColor(DataCOLOR));
    xvtl_test_draw_reset();
    Event same(18, "45");
    root.Update(&same);
    EXPECT_TRUE(Ops(field->GetWindow(), XVTL_OP_TEXT).empty());  // unchanged: not redrawn
    // This draws at once too, but the whole line. The label ends at its rectangle's right edge, so
    // its x is that edge less the width of the text.
    field->Disable();
    std::vector<XVTL_DRAW_OP> disabled = Ops(field->GetWindow(), XVTL_OP_TEXT);
    ASSERT_EQ(disabled.size(), 2u);  // label and units only, greyed
    EXPECT_STREQ(disabled[0].text, "Load:");
    EXPECT_EQ(disabled[0].color, PaletteColor(DISABLEDCOLOR));
    EXPECT_EQ(disabled[0].x, field->LabelRect().right - xvt_dwin_get_text_width(field->GetWindow(), "Load:", -1));
    EXPECT_STREQ(disabled[1].text, "%");
  });
}

// Works in place, hence the copy into a writable buffer. A leading zero goes only while a digit
// follows it: 007.5 loses two, 00.5 keeps the one before the point and 0000 keeps its last. Later
// zeros, as in 120 and 10.0, stay.
TEST(QSXFieldWindowTest, StripLeadingZeros) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"007.5", "7.5"}, {"00.5", "0.5"}, {"000", "0"}, {"0", "0"},       {"", ""},
      {"0012", "12"},   {"0.25", "0.25"}, {"120", "120"}, {"0000", "0"}, {"10.0", "10.0"},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    QSXFieldWindow::StripLeadingZeros(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

}  // namespace
