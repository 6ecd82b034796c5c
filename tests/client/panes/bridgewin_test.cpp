// The main window through the real front end over a stand-in for the client
// application, on the in-memory toolkit: where its panes lie and how they
// follow the window's size, the minimum size, which panes a server's
// signalling type shows, the frames and caption, and the double click.
#include <gtest/gtest.h>

#include <string>

#include "client/bargraph.h"
#include "client/bridgewin.h"
#include "client/msgcentre.h"
#include "client/statpanes.h"
#include "client/toolkit/xvtl_test.h"
#include "tests/client/frontend/frontend_support.h"
#include "tests/client/panes/panes_support.h"

namespace {

using gktest::Ops;

// SetUp installs the maker once the base fixture is ready, and TearDown withdraws it first, so no
// later fixture in the process inherits it. Checks belong inside steps, since app.fe may be null
// before Run.
class MainWindowTest : public gktest::FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    SetMainWindowMaker(MakeBridgeWindow);
    app.items[2022] = {0, "SMART"};
  }
  void TearDown() override {
    SetMainWindowMaker(nullptr);
    FrontEndTest::TearDown();
  }
  // Null while there is no front end, and also when its main window is of another class, since the
  // cast then fails.
  BridgeWindow* Bridge() const { return app.fe ? dynamic_cast<BridgeWindow*>(app.fe->GetMainWindow()) : nullptr; }
  // Waits for the first connection.
  std::function<bool()> Connected() {
    return [this] { return app.fe && app.fe->IsServerUp(); };
  }
};

PaneRect Outer(QSXWindow* w) {
  PaneRect r;
  w->GetOuterRect(r);
  return r;
}

void ExpectRect(const PaneRect& got, const PaneRect& want) {
  EXPECT_EQ(got.top, want.top);
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.bottom, want.bottom);
  EXPECT_EQ(got.right, want.right);
}

// Recomputes the layout from the window's present cell size, client size and time line sample
// width, so it can be called again after each resize. It shows that the panes lie where
// LayoutPanes puts them, not that LayoutPanes itself is right.
void ExpectLayout(BridgeWindow* b) {
  const RCT& c = b->GetClientRect();
  BridgeLayout want = LayoutPanes(b->GetCharWidth(), b->GetLineHeight(), c.right, c.bottom,
                                  xvt_dwin_get_text_width(b->GetWindow(), kTimeLineSample, -1), false);
  {
    SCOPED_TRACE("server");
    ExpectRect(Outer(b->ServerStatus()), want.server);
  }
  {
    SCOPED_TRACE("battery");
    ExpectRect(Outer(b->BatteryStatus()), want.battery);
  }
  {
    SCOPED_TRACE("transient");
    ExpectRect(Outer(b->TransientStatus()), want.transient);
  }
  {
    SCOPED_TRACE("bars");
    ExpectRect(Outer(b->BarGraphs()), want.bars);
  }
  {
    SCOPED_TRACE("time");
    ExpectRect(Outer(b->TimeLine()), want.time);
  }
  {
    SCOPED_TRACE("message centre");
    ExpectRect(Outer(b->MessageCenter()), want.message);
  }
}

TEST_F(MainWindowTest, PanesLieInCharacterCellsAndFollowTheWindowsSize) {
  Run({Connected(), [this] {
         BridgeWindow* b = Bridge();
         EXPECT_NE(b, nullptr);
         // EXPECT_NE does not stop the step, and ASSERT_NE cannot be used in a lambda that returns
         // bool, so this return is what prevents a null dereference.
         if (!b) return true;
         const int cw = b->GetCharWidth(), lh = b->GetLineHeight();
         EXPECT_EQ(b->GetMinimumWidth(), 65 * cw);
         EXPECT_EQ(b->GetMinimumHeight(), 24 * lh);
         // The window opens 72 cells wide, above its minimum of 65, but only at its minimum height
         // of 24 lines. With a cell 8 pixels wide that is 576 against 520.
         EXPECT_EQ(b->GetClientRect().right, 72 * cw);
         EXPECT_EQ(b->GetClientRect().bottom, 24 * lh);
         ExpectLayout(b);

         // Wider and taller.
         PaneRect outer = Outer(b);
         RCT bigger = ToRct(PaneRect{outer.top, outer.left, outer.top + 30 * lh, outer.left + 90 * cw});
         xvt_vobj_move(b->GetWindow(), &bigger);
         EXPECT_EQ(b->GetClientRect().right, 90 * cw);
         ExpectLayout(b);
         // A figure that does not come from LayoutPanes: at 90 cells the server pane is 29 cells
         // wide, so a mistake in the layout function can show here.
         EXPECT_EQ(Outer(b->ServerStatus()).right - Outer(b->ServerStatus()).left, 29 * cw);

         // Below the minimum: back to the minimum at a fifth of the screen.
         RCT small = ToRct(PaneRect{outer.top, outer.left, outer.top + 20 * lh, outer.left + 60 * cw});
         // 60 by 20 cells is under the minimum both ways. The window must replace the size it was
         // given, then lay its panes out again for the corrected one.
         xvt_vobj_move(b->GetWindow(), &small);
         RCT screen{0, 0, 0, 0};
         xvt_vobj_get_client_rect(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WINDOW), &screen);
         ExpectRect(Outer(b), MinimumSizeRect(65 * cw, 24 * lh, screen.right, screen.bottom));
         ExpectLayout(b);
         return true;
       }});
}

TEST_F(MainWindowTest, TheUpsPanesShowOnlyForASmartSignallingServer) {
  // The signalling type is compared without regard to case, and a read that fails with status 46
  // hides the panes just as Simple does. Codes 7008 and 207 with 302 make the window decide again;
  // 207 with 301 or 381 does not, so the last two rows stay shown although the type is Simple.
  struct Case {
    int status;
    const char* signalling;
    int code;
    const char* value;
    bool shown;  // after the event, from shown panes
  } cases[] = {
      {0, "SMART", 7008, "host", true},  {0, "smart", 207, "302", true}, {0, "Simple", 7008, "host", false},
      {0, "Simple", 207, "302", false},  {46, "", 207, "302", false},   {0, "Simple", 207, "301", true},
      {0, "Simple", 207, "381", true},
  };
  std::vector<std::function<bool()>> steps{Connected()};
  for (const Case& c : cases) {
    steps.push_back([this, c] {
      SCOPED_TRACE(std::string(c.signalling) + " " + std::to_string(c.code) + "=" + c.value);
      BridgeWindow* b = Bridge();
      // Start from shown panes.
      app.items[2022] = {0, "SMART"};
      // An earlier row may have left the panes hidden; this event, with SMART in place, shows them
      // again, so each row tests its own change.
      app.Deliver(207, "302");
      app.items[2022] = {c.status, c.signalling};
      // The item is changed before the event, because it is the event that makes the window act on
      // the type.
      app.Deliver(c.code, c.value);
      EXPECT_EQ(b->UpsPanesShown(), c.shown);
      for (QSXWindow* p : std::initializer_list<QSXWindow*>{b->BatteryStatus(), b->TransientStatus(), b->BarGraphs()}) {
        EXPECT_EQ(xvtl_test_is_visible(p->GetWindow()), c.shown ? TRUE : FALSE);
      }
      // The server status, the time line and the message centre always show.
      for (QSXWindow* p : std::initializer_list<QSXWindow*>{b->ServerStatus(), b->TimeLine(), b->MessageCenter()}) {
        EXPECT_TRUE(xvtl_test_is_visible(p->GetWindow()));
      }
      return true;
    });
  }
  Run(steps);
}

TEST_F(MainWindowTest, FramesFivePanesHiddenOnesTooAndCaptionsTheMessageCentre) {
  app.items[2022] = {0, "Simple"};
  Run({Connected(), [this] {
         BridgeWindow* b = Bridge();
         EXPECT_FALSE(b->UpsPanesShown());
         // Clearing the log, invalidating and then syncing leaves one complete paint in it, which
         // the exact line and text counts below depend on.
         xvtl_test_draw_reset();
         b->InvalidateAll();
         xvtl_test_sync();
         std::vector<XVTL_DRAW_OP> lines = Ops(b->GetWindow(), XVTL_OP_LINE);
         EXPECT_EQ(lines.size(), 5u * 8u);
         // Each frame begins with its top line two pixels above the pane, sunk.
         const QSXWindow* framed[] = {b->ServerStatus(), b->BatteryStatus(), b->TransientStatus(),
                                      b->MessageCenter(), b->TimeLine()};
         for (size_t i = 0; i < 5 && lines.size() >= 40; ++i) {
           PaneRect r = Outer(const_cast<QSXWindow*>(framed[i]));
           EXPECT_EQ(lines[8 * i].from.v, r.top - 2);
           EXPECT_EQ(lines[8 * i].from.h, r.left - 2);
           EXPECT_EQ(lines[8 * i].color, b->GetColor(DARKSHADOWCOLOR));
         }
         std::vector<XVTL_DRAW_OP> texts = Ops(b->GetWindow(), XVTL_OP_TEXT);
         EXPECT_EQ(texts.size(), 1u);
         if (texts.empty()) return true;
         PaneRect m = Outer(b->MessageCenter());
         EXPECT_STREQ(texts[0].text, "Last Two Events:");
         EXPECT_EQ(texts[0].x, m.left);
         // The text's y is its baseline: with a descent of 4 and a pane top at 300 it is 293, so
         // descenders end above the frame, which starts at 298.
         EXPECT_EQ(texts[0].y, m.top - b->GetDescent() - 3);
         return true;
       }});
}

TEST_F(MainWindowTest, ADoubleClickOnTheMessageCentreOpensTheEventLog) {
  Run({Connected(), [this] {
         BridgeWindow* b = Bridge();
         // Other panes hear the double click and do nothing.
         EXPECT_TRUE(xvtl_test_double_click(b->ServerStatus()->GetWindow(), 5, 5));
         EXPECT_TRUE(xvtl_test_double_click(b->BarGraphs()->GetWindow(), 5, 5));
         EXPECT_TRUE(OpenedRids().empty());
         EXPECT_TRUE(xvtl_test_double_click(b->MessageCenter()->GetWindow(), 20, 5));
         EXPECT_EQ(OpenedRids(), std::vector<int>{kRidEventLog});
         if (!opened.empty()) {
           EXPECT_EQ(opened[0].request.contents_item, 5005);
         }
         // Not while the server is lost.
         app.Deliver(207, "381");
         EXPECT_TRUE(xvtl_test_double_click(b->MessageCenter()->GetWindow(), 20, 5));
         EXPECT_EQ(OpenedRids().size(), 1u);
         return true;
       }});
}

TEST_F(MainWindowTest, TheServersValuesReachThePanesThroughTheFrontEnd) {
  app.items[210] = {0, "1"};
  // Starts at 0 so that the 118.5 seen later can only have come from the delivered event.
  app.items[14] = {0, "0"};
  Run({Connected(), [this] {
         BridgeWindow* b = Bridge();
         // The connection's refresh of every registered code.
         EXPECT_STREQ(b->ServerStatus()->Status()->GetValue(), "On Battery");
         app.Deliver(14, "118.5");
         EXPECT_STREQ(b->BarGraphs()->UtilityBar()->GetValue(), "118.5");
         EXPECT_STREQ(b->BarGraphs()->Readout(1)->GetValue(), "118.5");
         app.Deliver(5007, "100200 a\n100300 b\n");
         EXPECT_STREQ(b->MessageCenter()->GetText(), "100200 a\n100300 b\n");
         return true;
       }});
}

TEST_F(MainWindowTest, AConnectionsRefreshReachesThePanesWhenOneItemFailed) {
  // The server answers every item but a silent accessory's.
  app.group_status = 68;
  // With a group status of 68, index 1 marks a single failed item and the other answers still
  // count; index 0, set further down, means that none is used.
  app.group_error_index = 1;
  app.items[78] = {0, "Bench 1400"};
  Run({Connected(), [this] {
         BridgeWindow* b = Bridge();
         EXPECT_STREQ(b->ServerStatus()->ModelField()->GetValue(), "Bench 1400          ");
         // An answer that lost everything (too long, say) is not dispatched.
         app.group_error_index = 0;
         app.items[78] = {0, "Other"};
         app.fe->RefreshAll();
         EXPECT_STREQ(b->ServerStatus()->ModelField()->GetValue(), "Bench 1400          ");
         return true;
       }});
}

}  // namespace
