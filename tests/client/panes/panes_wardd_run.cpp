// The main window of xgridkeeper on the Motif toolkit under a private X
// server, against the real daemon on the UPS simulator in a throw-away
// installation (named pipes: the network is off). The UPS goes through its
// states: on line, on battery, low battery, communication lost, and the
// server goes; each state is pictured and checked by the colours where the
// layout puts the status box, the utility bar's band and its indicator.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/bargraph.h"
#include "client/bridgewin.h"
#include "client/frontend.h"
#include "client/msgcentre.h"
#include "client/statpanes.h"
#include "client/toolkit/xvtl_test.h"
#include "common/utils.h"
#include "tests/client/panes/motif_support.h"
#include "tests/client/toolkit_support.h"
#include "tests/client/xgridkeeper_support.h"
#include "tests/server/sandbox.h"
#include "tests/client/daemon_fixture.h"
#include "tests/sim/simprocess.h"

namespace {

using gktest::MainPicture;
using gktest::Sandbox;

BridgeWindow* Main() {
  FrontEnd* fe = FrontEnd::Current();
  return fe ? dynamic_cast<BridgeWindow*>(fe->GetMainWindow()) : nullptr;
}

std::string StatusText() {
  BridgeWindow* b = Main();
  const char* v = b ? b->ServerStatus()->Status()->GetValue() : nullptr;
  return v ? v : "";
}

// The utility bar's value as a number; -1 without one.
double UtilityValue() {
  BridgeWindow* b = Main();
  const char* v = b ? b->BarGraphs()->UtilityBar()->GetValue() : nullptr;
  return v ? std::atof(v) : -1;
}

// What the window shows now, for a failure's message.
std::string Shown() {
  BridgeWindow* b = Main();
  if (!b) return "no main window";
  const char* u = b->BarGraphs()->UtilityBar()->GetValue();
  return "status \"" + StatusText() + "\", utility " + (u ? u : "none") + ", UPS panes " +
         (b->UpsPanesShown() ? "shown" : "hidden");
}

// The run's steps with a budget: a wait that misses its state fails, says
// what the window shows and what the error log holds, and ends the program
// (the later states follow from the missing one; waiting for each of them
// in turn would only spend the time). A step runs only while the run goes.
class Steps {
 public:
  explicit Steps(Sandbox* box) : box_(box) {}
  Steps& Do(std::function<bool()> step) {
    steps_.push_back([this, step] { return ended_ || step(); });
    return *this;
  }
  Steps& Await(const char* what, std::function<bool()> done, int seconds = 30) {
    auto deadline = std::make_shared<std::chrono::steady_clock::time_point>();
    steps_.push_back([=] {
      if (ended_) return true;
      if (*deadline == std::chrono::steady_clock::time_point())
        *deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      if (done()) return true;
      if (std::chrono::steady_clock::now() < *deadline) return false;
      ADD_FAILURE() << "no " << what << " within " << seconds << " s; the window shows " << Shown()
                    << "\nerror log:\n" << box_->ErrorLog();
      End();
      return true;
    });
    return *this;
  }
  // Ends the program (the last step).
  void End() {
    ended_ = true;
    if (FrontEnd* fe = FrontEnd::Current()) xvtl_test_command(fe->GetMainWindowHandle(), kMenuExit);
  }
  std::vector<std::function<bool()>> Take() { return std::move(steps_); }

 private:
  Sandbox* box_;
  bool ended_ = false;
  std::vector<std::function<bool()>> steps_;
};

class MainWindowRun : public gktest::DaemonOnSimulator {
 protected:
  void SetUp() override { StartDaemon(); }
};

TEST_F(MainWindowRun, TheUpsStatesAsTheMainWindowShowsThem) {
  std::string model;
  Steps run(box.get());
  run.Await("the UPS on line with its measurements",
            [] { return StatusText() == "On Line" && UtilityValue() > 0 && Main()->UpsPanesShown(); })
      .Await("the last events", [] { return Main()->MessageCenter()->GetText() != nullptr; })
      .Do([&] {
        xvtl_test_sync();
        BridgeWindow* b = Main();
        model = b->ServerStatus()->ModelField()->GetValue();
        // Without the network the client connects to this host's server by its name.
        char host[80] = "";
        GetHostName(host, sizeof host);
        EXPECT_STREQ(b->ServerStatus()->NameField()->GetValue(), *host ? host : "Local System");
        MainPicture pic(b, "main-wardd-online");
        EXPECT_EQ(pic.StatusBox(), pic.Palette(STATUSPANECOLOR));
        EXPECT_EQ(pic.UtilityBand(), pic.Palette(INRANGECOLOR));
        EXPECT_EQ(pic.UtilityIndicator(), pic.Palette(INDICATORCOLOR));
        // No test yet: both battery lines on yellow, in boxes that stay apart.
        EXPECT_STREQ(b->BatteryStatus()->SelfTest()->GetValue(), "Unknown");
        EXPECT_EQ(pic.BatteryBoxesGap(), pic.Palette(STATUSPANECOLOR));
        return sim.ControlOk("line fail");
      })
      .Await("on battery with the line gone", [] { return StatusText() == "On Battery" && UtilityValue() == 0; })
      .Do([&] {
        xvtl_test_sync();
        MainPicture pic(Main(), "main-wardd-onbattery");
        EXPECT_EQ(pic.StatusBox(), pic.Palette(WARNINGCOLOR));
        EXPECT_EQ(pic.UtilityBand(), pic.Palette(INRANGECOLOR));
        EXPECT_EQ(pic.UtilityIndicator(), pic.Palette(OUTOFRANGECOLOR));  // no indicator at 0 V
        return sim.ControlOk("lowbatt on");
      })
      .Await("low battery", [] { return StatusText() == "Low Battery"; })
      .Do([&] {
        xvtl_test_sync();
        MainPicture pic(Main(), "main-wardd-lowbattery");
        EXPECT_EQ(pic.StatusBox(), pic.Palette(ErrorCOLOR));
        EXPECT_EQ(pic.UtilityIndicator(), pic.Palette(OUTOFRANGECOLOR));
        return sim.ControlOk("lowbatt off") && sim.ControlOk("line back");
      })
      .Await("on line again", [] { return StatusText() == "On Line" && UtilityValue() > 0; })
      .Do([&] { return sim.ControlOk("mute"); })
      .Await("the UPS silent", [] { return StatusText() == "No Comm"; })
      .Do([&] {
        xvtl_test_sync();
        BridgeWindow* b = Main();
        MainPicture pic(b, "main-wardd-commlost");
        EXPECT_EQ(pic.StatusBox(), pic.Palette(ErrorCOLOR));
        EXPECT_EQ(b->BarGraphs()->UtilityBar()->GetValue(), nullptr);
        EXPECT_EQ(pic.UtilityBand(), pic.Palette(INRANGECOLOR));  // the thresholds stay
        EXPECT_NE(pic.UtilityIndicator(), pic.Palette(INDICATORCOLOR));
        EXPECT_STREQ(b->ServerStatus()->ModelField()->GetValue(), model.c_str());
        EXPECT_TRUE(sim.ControlOk("unmute"));
        StopDaemon();
        return true;
      })
      .Await("the server lost", [] { return StatusText() == "No Server"; })
      .Do([&] {
        xvtl_test_sync();
        BridgeWindow* b = Main();
        MainPicture pic(b, "main-wardd-serverlost");
        EXPECT_EQ(pic.StatusBox(), pic.Palette(ErrorCOLOR));
        EXPECT_NE(pic.UtilityIndicator(), pic.Palette(INDICATORCOLOR));
        EXPECT_STREQ(b->ServerStatus()->NameField()->GetValue(), "");
        EXPECT_EQ(b->MessageCenter()->GetText(), nullptr);
        EXPECT_EQ(b->TimeLine()->GetText(), nullptr);
        run.End();
        return true;
      });
  gktest::RunXGridkeeperWith(run.Take());
}

}  // namespace
