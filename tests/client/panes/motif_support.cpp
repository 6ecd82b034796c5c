/*
 * Takes one picture of the main window's client area and reads colours from it at points worked
 * out from the live panes. The constructor copies the pixels; each probe then asks a pane for its
 * box, adds the pane's origin in the window and looks up one pixel. The picture is fixed but the
 * geometry is read at probe time, so probe before the panes move, and take a new picture after a
 * change.
 */
#include "tests/client/panes/motif_support.h"

#include <gtest/gtest.h>

#include "client/bargraph.h"
#include "client/statpanes.h"
#include "client/toolkit/xvtl_test.h"
#include "tests/client/toolkit_support.h"

namespace gktest {

MainPicture::MainPicture(BridgeWindow* main, const std::string& name) : main_(main) {
  if (!main) return;
  uint32_t* px = nullptr;
  if (!xvtl_test_capture(main->GetWindow(), &width_, &height_, &px)) return;
  // Copied row by row, so the toolkit's buffer can be freed at once; in a picture 100 wide, point
  // (5, 2) is element 205.
  pixels_.assign(px, px + width_ * height_);
  xvtl_test_free(px);
  if (!name.empty()) {
    EXPECT_TRUE(xvtl_test_capture_png(main->GetWindow(), ScreenshotPath(name).c_str()));
  }
}

uint32_t MainPicture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    ADD_FAILURE() << "(" << x << ", " << y << ") lies outside the picture";
    return 0xFFFFFFFF;
  }
  return pixels_[y * width_ + x];
}

uint32_t MainPicture::Palette(PaletteIndex index) const { return main_->GetColor(index) & 0xFFFFFF; }

void MainPicture::Origin(QSXWindow* pane, int* x, int* y) {
  *x = *y = 0;
  // Stops at the window without a parent, so the main window's own position is left out. A field
  // at (10, 5) in a pane at (100, 40) gives (110, 45).
  for (QSXWindow* p = pane; p && p->GetParent(); p = p->GetParent()) {
    PaneRect r;
    p->GetOuterRect(r);
    *x += r.left;
    *y += r.top;
  }
}

uint32_t MainPicture::StatusBox() const {
  QSXStatusField* f = main_->ServerStatus()->Status();
  int x = 0, y = 0;
  Origin(f, &x, &y);
  const PaneRect v = f->ValueBox();
  return At(x + v.right - 2, y + (v.top + v.bottom) / 2);
}

uint32_t MainPicture::BatteryBoxesGap() const {
  BatteryStatusWindow* pane = main_->BatteryStatus();
  QSXBoxedField* upper = pane->SelfTest();
  QSXBoxedField* lower = pane->TestDate();
  int ux = 0, uy = 0, lx = 0, ly = 0;
  Origin(upper, &ux, &uy);
  Origin(lower, &lx, &ly);
  const PaneRect u = upper->ValueBox(), l = lower->ValueBox();
  if (uy + u.bottom >= ly + l.top) {
    ADD_FAILURE() << "the self-test's box reaches the test date's";
    return 0xFFFFFFFF;
  }
  return At(lx + l.left + 1, ly + l.top - 1);
}

uint32_t MainPicture::UtilityBand() const {
  QSXBarGraphWindow* bar = main_->BarGraphs()->UtilityBar();
  int x = 0, y = 0;
  Origin(bar, &x, &y);
  PaneRect band;
  BarBox box = bar->Box();
  if (!InRangeBand(box, bar->GetScaleMin(), bar->GetScaleMax(), {bar->GetLowCode(), bar->GetLow()},
                   {bar->GetHighCode(), bar->GetHigh()}, &band)) {
    ADD_FAILURE() << "the utility bar has no band";
    return 0xFFFFFFFF;
  }
  return At(x + LayoutBar(box).track_left + 2, y + (band.top + band.bottom) / 2);
}

uint32_t MainPicture::UtilityIndicator() const {
  QSXBarGraphWindow* bar = main_->BarGraphs()->UtilityBar();
  int x = 0, y = 0;
  Origin(bar, &x, &y);
  PaneRect ind;
  // The value "0" is fixed here to find the indicator's column whatever the bar now holds, so the
  // same point can be read with or without an indicator.
  ValueToPixel(bar->Box(), bar->GetScaleMin(), bar->GetScaleMax(), "0", &ind);
  return At(x + (ind.left + ind.right) / 2, y + ind.bottom - 2);
}

uint32_t MainPicture::AmbientBox() const {
  QSXThresholdField* f = main_->TransientStatus()->AmbientTemperature();
  int x = 0, y = 0;
  Origin(f, &x, &y);
  const PaneRect v = f->ValueBox();
  return At(x + v.left + 1, y + (v.top + v.bottom) / 2);
}

}  // namespace gktest
