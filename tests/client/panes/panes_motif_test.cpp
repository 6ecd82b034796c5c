// The main window on the Motif toolkit under a private X server, through
// the real front end over a stand-in for the client application: pictures
// of the window with the values a server would give, and the colours where
// the layout puts the status box, the bands and the alarms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/bargraph.h"
#include "client/bridgewin.h"
#include "client/msgcentre.h"
#include "client/statpanes.h"
#include "client/toolkit/xvtl_test.h"
#include "tests/client/frontend/frontend_support.h"
#include "tests/client/panes/motif_support.h"
#include "tests/client/toolkit_support.h"

namespace {

using gktest::MainPicture;

class MainWindowMotif : public gktest::FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    if (HasFatalFailure()) return;
    SetMainWindowMaker(MakeBridgeWindow);
    const std::pair<int, const char*> items[] = {
        {2022, "SMART"}, {4, "6QD"},  {78, ""},     {207, "302"}, {210, "0"},    {41, "313"},  {39, "01/02/27"},
        {17, "118.0"},  {16, "117.0"}, {15, "121.0"}, {12, "31.5"}, {13, "60.00"}, {14, "119.0"}, {26, "103"},
        {25, "132"},    {18, "034.0"}, {63, "80"},    {11, "27.10"}, {5, "24"},    {42, "20"},   {43, "28"},
        {2026, "01/02/27  12:30"},
    };
    for (auto& i : items) app.items[i.first] = {0, i.second};
    app.connected_model = "6QD";
  }
  void TearDown() override {
    SetMainWindowMaker(nullptr);
    FrontEndTest::TearDown();
  }
  BridgeWindow* Bridge() const { return app.fe ? dynamic_cast<BridgeWindow*>(app.fe->GetMainWindow()) : nullptr; }
};

TEST_F(MainWindowMotif, OnLineOnBatteryAndAnAmbientAlarm) {
  app.items[107] = {0, "7017"};
  app.items[1101] = {0, "YES"};
  app.items[1001] = {0, "41.5"};
  app.items[1002] = {0, "35"};
  app.items[1003] = {0, "10"};
  app.items[1004] = {0, "40"};
  app.items[1005] = {0, "20"};
  app.items[1006] = {0, "80"};
  app.items[1010] = {0, "YES"};
  app.items[1011] = {0, "YES"};
  app.items[1012] = {0, "NO"};
  app.items[1013] = {0, "NO"};
  Run({[this] { return app.fe && app.fe->IsServerUp(); },
       [this] {
         app.Deliver(5007,
                     "100200 01/02/27 12:00:01 Gridkeeper server started.\n"
                     "100300 01/02/27 12:00:05 Communication with the UPS established.\n");
         xvtl_test_sync();
         MainPicture pic(Bridge(), "main-online");
         EXPECT_EQ(pic.StatusBox(), pic.Palette(STATUSPANECOLOR));
         EXPECT_EQ(pic.UtilityBand(), pic.Palette(INRANGECOLOR));
         EXPECT_EQ(pic.UtilityIndicator(), pic.Palette(INDICATORCOLOR));
         EXPECT_EQ(pic.AmbientBox(), pic.Palette(ErrorCOLOR));  // 41.5 over an enabled 40
         app.Deliver(210, "1");
         app.Deliver(14, "0.0");
         xvtl_test_sync();
         MainPicture battery(Bridge(), "main-onbattery");
         EXPECT_EQ(battery.StatusBox(), battery.Palette(WARNINGCOLOR));
         EXPECT_EQ(battery.UtilityIndicator(), battery.Palette(OUTOFRANGECOLOR));  // no indicator at 0
         return true;
       }});
}

}  // namespace
