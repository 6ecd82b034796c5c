/*
 * Lets panes be tested under a plain root window, without the front end. WithRoot starts the
 * application, shows a PaneRoot and passes it to the test body, which adopts panes and feeds them
 * through Deliver; Get answers item reads from a table, and Fills and Texts pick out of the
 * drawing log what one window drew.
 */
#include "tests/client/panes/panes_support.h"

#include <gtest/gtest.h>

#include "common/event.h"
#include "tests/client/toolkit_support.h"

namespace gktest {

PaneRoot::PaneRoot()
    : QSXWindow(nullptr, PaneRect{50, 50, 650, 850}, NULL_WIN, W_DOC, "Panes", 0, 0x93, 0x8247b) {
  Tools().back_color = PaletteColor(WINDOWCOLOR);
  Tools().fore_color = PaletteColor(LABELCOLOR);
}

int PaneRoot::Get(int code, std::string& value) {
  // Logged before the lookup, so a read of an absent code counts too; such a read leaves value
  // untouched.
  gets.push_back(code);
  auto it = items.find(code);
  if (it == items.end()) return 46;
  value = it->second.value;
  return it->second.status;
}

int PaneRoot::Register(int code, UpdateObj* observer) {
  // Only noted here; the base class must still register the observer.
  registered.emplace_back(code, observer);
  return QSXWindow::Register(code, observer);
}

void PaneRoot::Deliver(int code, const char* value, std::vector<std::pair<int, const char*>> attributes) {
  Event ev(code, value);
  for (auto& a : attributes) ev.AddAttribute(a.first, a.second);
  Update(&ev);
}

void WithRoot(const std::function<void(PaneRoot&)>& body) {
  std::string why;
  ASSERT_TRUE(EnsureDisplay(&why)) << why;
  RunApp([&](WINDOW) {
    PaneRoot root;
    ASSERT_NE(root.CreateWindow(), NULL_WIN);
    root.Show();
    body(root);
  });
}

std::vector<XVTL_DRAW_OP> Fills(WINDOW win, COLOR color) {
  std::vector<XVTL_DRAW_OP> out;
  for (const XVTL_DRAW_OP& op : Ops(win, XVTL_OP_RECT)) {
    if (op.color == color) out.push_back(op);
  }
  return out;
}

std::vector<std::string> Texts(WINDOW win) {
  std::vector<std::string> out;
  for (const XVTL_DRAW_OP& op : Ops(win, XVTL_OP_TEXT)) out.push_back(op.text);
  return out;
}

bool SameRect(const RCT& a, const PaneRect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

}  // namespace gktest
