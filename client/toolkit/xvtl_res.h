// The compiled-in resources: the layouts of the client's dialogs and its menu
// bar, looked up by resource identifier. Both back ends build from them.
//
// Dialog geometry is in layout units of the dialog font: x and w in character
// cells (the average width of "X"), y and h in half rows (a row of two halves
// holds one edit field, combo, label, check box or push button with its
// gap). The push buttons on the row of the default button form the dialog's
// button row: they are three half rows high, to hold the default button's
// emphasis, and a separator runs across the dialog in the half row above
// them, which the controls above leave free. A static text starts at its
// cell's left edge; one a single cell wide is centred in it.
#ifndef GK_CLIENT_TOOLKIT_XVTL_RES_H
#define GK_CLIENT_TOOLKIT_XVTL_RES_H

#include "client/toolkit/xvt.h"

namespace xvtl {

struct CtlDef {
  int id;
  WIN_TYPE kind;
  short x, y, w, h;
  const char* text;   // caption, label or initial text; may be empty
  bool visible;
  bool enabled;
};

struct DlgDef {
  int rid;
  const char* title;
  short w, h;          // client size in cells and half rows
  int default_button;  // control id of the default push button, 0 for none
  int cancel_button;   // control id that Escape presses, 0 for none
  const CtlDef* ctls;
  int nctls;
};

struct MenuItemDef {
  MENU_TAG tag;        // 0 for a separator
  const char* title;
  char mnemonic;       // 0 for none
};

struct MenuDef {
  const char* title;
  char mnemonic;
  bool help;           // placed at the right end of the bar
  const MenuItemDef* items;
  int nitems;
};

struct MenuBarDef {
  int rid;
  const MenuDef* menus;
  int nmenus;
};

const DlgDef* FindDialog(int rid);
// Adds a layout of the program's own (tests, samples); it is found before the
// built-in ones. The definition must outlive its use.
void RegisterDialog(const DlgDef* def);
const MenuBarDef* FindMenuBar(int rid);
// Every dialog layout, for tests that check them all.
const DlgDef* const* AllDialogs(int* count);

// Pixels of a layout for a font of character width cw and line height lh.
int HalfRow(int lh);
void DialogSize(const DlgDef& def, int cw, int lh, int* width, int* height);
RCT ControlRect(const CtlDef& ctl, int cw, int lh);
// Whether ctl is a push button of the dialog's button row.
bool InButtonRow(const DlgDef& def, const CtlDef& ctl);
// The top pixel row of the separator above the button row (two pixels
// high), or -1 when the dialog has none.
int SeparatorY(const DlgDef& def, int lh);

}  // namespace xvtl

#endif
