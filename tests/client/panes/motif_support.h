// Pictures of the main window on the Motif toolkit and the colours at the
// places its layout computes: the status box, the utility bar's band and
// indicator, the ambient temperature's box.
#ifndef GK_TESTS_CLIENT_PANES_MOTIF_SUPPORT_H
#define GK_TESTS_CLIENT_PANES_MOTIF_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "client/bridgewin.h"

namespace gktest {

class MainPicture {
 public:
  // Captures the main window's client area and saves it as `name`.png in
  // the run's picture folder (an empty name saves nothing).
  MainPicture(BridgeWindow* main, const std::string& name);

  bool Ok() const { return !pixels_.empty(); }
  // The colour (0xRRGGBB) of a point in the main window's client area.
  uint32_t At(int x, int y) const;
  // A palette colour as the picture shows it.
  uint32_t Palette(PaletteIndex index) const;

  // The status line's value box, right of its text.
  uint32_t StatusBox() const;
  // The utility bar's green band, left of the indicator, half-way between
  // the thresholds.
  uint32_t UtilityBand() const;
  // The utility bar's indicator column just above the track's bottom: the
  // indicator's colour when there is a value above the scale's minimum.
  uint32_t UtilityIndicator() const;
  // Between the battery pane's self-test and test date boxes, at the
  // pixel row just above the lower box.
  uint32_t BatteryBoxesGap() const;
  // The ambient temperature's value box, left of its right-aligned text.
  uint32_t AmbientBox() const;

 private:
  // The origin of a pane in the main window's client area.
  static void Origin(QSXWindow* pane, int* x, int* y);

  BridgeWindow* main_;
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
};

}  // namespace gktest

#endif
