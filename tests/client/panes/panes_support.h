// The panes' test rig on the in-memory toolkit: a root window that answers
// item reads from a table (and counts them), palette colours that tell
// their index, events handed down the tree, and the drawing log by window.
#ifndef GK_TESTS_CLIENT_PANES_PANES_SUPPORT_H
#define GK_TESTS_CLIENT_PANES_PANES_SUPPORT_H

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/qsxwindow.h"
#include "client/toolkit/xvtl_test.h"
#include "tests/client/toolkit_support.h"

namespace gktest {

// A palette colour that tells its index.
inline COLOR PaletteColor(PaletteIndex index) { return 0x00100000u + static_cast<COLOR>(index); }

class PaneRoot : public QSXWindow {
 public:
  struct Answer {
    int status;
    std::string value;
  };
  PaneRoot();

  // From `items` (46 for a code it does not hold); every read is counted.
  int Get(int code, std::string& value) override;
  int Register(int code, UpdateObj* observer) override;
  COLOR GetColor(PaletteIndex index) override { return PaletteColor(index); }

  // Hands an event with optional attributes to the panes.
  void Deliver(int code, const char* value, std::vector<std::pair<int, const char*>> attributes = {});
  // Adds a child pane, creates its window and answers it.
  template <typename P>
  P* Adopt(P* pane) {
    AddChild(pane);
    pane->CreateWindow();
    return pane;
  }

  std::map<int, Answer> items;
  std::vector<int> gets;
  std::vector<std::pair<int, UpdateObj*>> registered;
};

// Runs `body` with a shown root window inside a running application.
void WithRoot(const std::function<void(PaneRoot&)>& body);

// The rectangle fills in `win` of colour `color`.
std::vector<XVTL_DRAW_OP> Fills(WINDOW win, COLOR color);
// The texts drawn in `win`, in order.
std::vector<std::string> Texts(WINDOW win);

bool SameRect(const RCT& a, const PaneRect& b);

}  // namespace gktest

#endif
