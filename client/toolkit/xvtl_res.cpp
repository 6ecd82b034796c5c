// Lookup and geometry of the compiled-in resources (the tables themselves are
// in xvtl_layouts.cpp).
#include "client/toolkit/xvtl_res.h"

#include <vector>

namespace xvtl {

const DlgDef* const* BuiltinDialogs(int* count);
const MenuBarDef* BuiltinMenuBar(int rid);

namespace {
std::vector<const DlgDef*>& Registered() {
  static std::vector<const DlgDef*> r;
  return r;
}
}  // namespace

void RegisterDialog(const DlgDef* def) {
  // Goes to the front, so of several definitions with one rid the last registered is found; null
  // is ignored.
  if (def) Registered().insert(Registered().begin(), def);
}

const DlgDef* FindDialog(int rid) {
  for (const DlgDef* d : Registered()) {
    if (d->rid == rid) return d;
  }
  int n = 0;
  const DlgDef* const* all = BuiltinDialogs(&n);
  for (int i = 0; i < n; ++i) {
    if (all[i]->rid == rid) return all[i];
  }
  return nullptr;
}

const DlgDef* const* AllDialogs(int* count) { return BuiltinDialogs(count); }

const MenuBarDef* FindMenuBar(int rid) { return BuiltinMenuBar(rid); }

// The division drops the remainder: a line height of 16 gives 29 / 2 = 14 pixels.
int HalfRow(int lh) { return (lh + 13) / 2; }

void DialogSize(const DlgDef& def, int cw, int lh, int* width, int* height) {
  *width = def.w * cw;
  *height = def.h * HalfRow(lh);
}

RCT ControlRect(const CtlDef& c, int cw, int lh) {
  int half = HalfRow(lh);
  RCT r;
  r.left = static_cast<short>(c.x * cw);
  r.top = static_cast<short>(c.y * half);
  r.right = static_cast<short>(r.left + c.w * cw);
  // The gap comes off the bottom: with half rows of 14 pixels, h = 2 gives 24 pixels, while h = 1
  // keeps its full 14.
  int gap = c.h >= 2 ? 4 : 0;
  r.bottom = static_cast<short>(r.top + c.h * half - gap);
  return r;
}

namespace {
const CtlDef* DefaultButton(const DlgDef& def) {
  if (def.default_button == 0) return nullptr;
  for (int i = 0; i < def.nctls; ++i) {
    // The kind must match too: an id of another control counts as no default button, hence no
    // button row and no separator.
    if (def.ctls[i].id == def.default_button && def.ctls[i].kind == WC_PUSHBUTTON) return &def.ctls[i];
  }
  return nullptr;
}
}  // namespace

bool InButtonRow(const DlgDef& def, const CtlDef& ctl) {
  const CtlDef* d = DefaultButton(def);
  return d && ctl.kind == WC_PUSHBUTTON && ctl.y == d->y;
}

int SeparatorY(const DlgDef& def, int lh) {
  const CtlDef* d = DefaultButton(def);
  if (!d || d->y < 2) return -1;
  int half = HalfRow(lh);
  // With the button at y = 10 and half rows of 14 this is 9 * 14 + 7 - 1 = 132: pixel rows 132 and
  // 133 are the middle of the half row 126 to 139.
  return (d->y - 1) * half + half / 2 - 1;
}

}  // namespace xvtl
