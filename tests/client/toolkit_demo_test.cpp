// A small program on the toolkit: a main window with the menu bar, two
// framed panes with text, and a dialog with every kind of control. Each is
// saved as a picture under <build>/screenshots/<backend>/.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/client/toolkit_support.h"

namespace {

using gktest::OnEvent;
using gktest::OpenDialog;
using gktest::RecordingHandler;
using gktest::RunApp;
using gktest::Script;

const COLOR kWindow = XVT_MAKE_COLOR(204, 204, 204), kLight = XVT_MAKE_COLOR(224, 224, 224),
            kDark = XVT_MAKE_COLOR(64, 64, 64), kPane = COLOR_WHITE, kEvents = XVT_MAKE_COLOR(192, 192, 192);

// Horizontal comes before vertical in the parameters, but PNT takes its vertical member first,
// hence the swap when a and b are built. The tools are read before they are set, so only the pen
// changes and the window's other drawing settings stay.
void Line(WINDOW w, int h1, int v1, int h2, int v2, COLOR c) {
  DRAW_CTOOLS t;
  xvt_dwin_get_draw_ctools(w, &t);
  t.pen.color = c;
  t.pen.width = 2;
  t.pen.pat = PAT_SOLID;
  xvt_dwin_set_draw_ctools(w, &t);
  PNT a = {static_cast<short>(v1), static_cast<short>(h1)}, b = {static_cast<short>(v2), static_cast<short>(h2)};
  xvt_dwin_draw_set_pos(w, a);
  xvt_dwin_draw_line(w, b);
}

// A sunken frame of two lines a side around a child's rectangle.
void Bevel(WINDOW w, const RCT& r) {
  // The right and bottom of r lie just outside the child, so the light lines start at rt and b
  // themselves. For r from (10, 20) to (110, 60) the dark lines use columns 8 and 9 and rows 18
  // and 19, the light ones columns 110 and 111 and rows 60 and 61.
  int l = r.left, t = r.top, b = r.bottom, rt = r.right;
  Line(w, l - 2, t - 2, rt + 1, t - 2, kDark);
  Line(w, l - 2, t - 1, rt, t - 1, kDark);
  Line(w, l - 2, t - 1, l - 2, b + 1, kDark);
  Line(w, l - 1, t - 1, l - 1, b + 1, kDark);
  Line(w, l, b, rt + 1, b, kLight);
  Line(w, l - 1, b + 1, rt + 1, b + 1, kLight);
  Line(w, rt, t, rt, b + 1, kLight);
  Line(w, rt + 1, t - 1, rt + 1, b + 1, kLight);
}

// Here y is the baseline, not the top of the text. With opaque_text off, the background already
// painted stays visible behind the letters.
void Text(WINDOW w, int x, int y, const char* s, COLOR c) {
  DRAW_CTOOLS t;
  xvt_dwin_get_draw_ctools(w, &t);
  t.fore_color = c;
  t.opaque_text = FALSE;
  xvt_dwin_set_draw_ctools(w, &t);
  xvt_dwin_draw_text(w, x, y, s, -1);
}

// Shared by the test body and the paint functions, which get no more than a window. The metrics
// must be filled in before the main window is shown: with lh at zero the text rows would fall on
// top of each other.
struct Demo {
  WINDOW main = NULL_WIN, status = NULL_WIN, events = NULL_WIN;
  int cw = 0, lh = 0, descent = 0;
};
Demo g_demo;

void PaintStatus(WINDOW w) {
  xvt_dwin_clear(w, kPane);
  int y = g_demo.lh - g_demo.descent;
  const char* labels[] = {"Monitoring:", "UPS Model:", "Status:"};
  const char* values[] = {"ups-host", "Smart Line 1400", "On Line"};
  for (int i = 0; i < 3; ++i) {
    int lw = xvt_dwin_get_text_width(w, labels[i], -1);
    // Labels are right-aligned to end at 11.5 cw and values start at 12.5 cw. With cw 8, a label
    // 60 wide starts at 88 - 60 + 4 = 32 and ends at 92, and its value starts at 100.
    Text(w, 11 * g_demo.cw - lw + g_demo.cw / 2, y + i * g_demo.lh, labels[i], COLOR_BLACK);
    Text(w, 12 * g_demo.cw + g_demo.cw / 2, y + i * g_demo.lh, values[i], XVT_MAKE_COLOR(0, 0, 255));
  }
}

void PaintEvents(WINDOW w) {
  xvt_dwin_clear(w, kEvents);
  int y = g_demo.lh - g_demo.descent;
  Text(w, 4, y, "05/14/27  10:02:11  Utility power restored.", COLOR_BLACK);
  Line(w, -1, g_demo.lh + 1, 1000, g_demo.lh + 1, kLight);
  Line(w, -1, g_demo.lh + 2, 1000, g_demo.lh + 2, kDark);
  // The literal is split after \xB0 because a hex escape takes in as many hex digits as follow,
  // and the C would be read as one of them. The extra 3 in the height makes room for the divider.
  Text(w, 4, y + g_demo.lh + 3, "05/14/27  10:02:14  Temperature 23\xB0" "C, load 41%.", COLOR_BLACK);
}

void PaintMain(WINDOW w) {
  xvt_dwin_clear(w, kWindow);
  for (WINDOW c : {g_demo.status, g_demo.events}) {
    RCT r;
    xvt_vobj_get_outer_rect(c, &r);
    Bevel(w, r);
  }
  RCT r;
  xvt_vobj_get_outer_rect(g_demo.events, &r);
  // The baseline sits descent + 3 above the pane, so descenders end above the bevel, whose first
  // line is at r.top - 2.
  Text(w, r.left, r.top - g_demo.descent - 3, "Last Two Events:", COLOR_BLACK);
}

long PaneHandler(WINDOW w, EVENT* ev) {
  if (ev->type == E_UPDATE) {
    if (w == g_demo.main) PaintMain(w);
    if (w == g_demo.status) PaintStatus(w);
    if (w == g_demo.events) PaintEvents(w);
  }
  return RecordingHandler(w, ev);
}

class Demo_ : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(gktest::EnsureDisplay(&why)) << why;
  }
};

TEST_F(Demo_, MainWindowPanesAndADialogWithEveryControl) {
  bool main_png = false, dialog_png = false, box_png = false, users_png = false;
  RunApp([&](WINDOW) {
    RCT r;
    xvt_rect_set(&r, 0, 0, 500, 500);
    g_demo.main = xvt_win_create(W_DOC, &r, "Gridkeeper OMNI", 1031,
                                 xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WINDOW), 0x93, 0x8247b, PaneHandler, 1);
    // A failed assertion leaves just this lambda. The picture flags then stay false, so the checks
    // after RunApp fail as well.
    ASSERT_NE(g_demo.main, NULL_WIN);
    int leading = 0, ascent = 0;
    xvt_dwin_get_font_metrics(g_demo.main, &leading, &ascent, &g_demo.descent);
    g_demo.cw = xvt_dwin_get_text_width(g_demo.main, "XXXX", 4) / 4;
    g_demo.lh = leading + ascent + g_demo.descent;
    int cw = g_demo.cw, lh = g_demo.lh;
    RCT client;
    // The size depends on the font, which can be measured only once the window exists, so the 500
    // by 500 rectangle is provisional. With cw 8 and lh 15 the window becomes 384 by 135.
    xvt_rect_set(&client, 200, 150, 200 + 48 * cw, 150 + 9 * lh);
    xvt_vobj_move(g_demo.main, &client);
    RCT s, e;
    xvt_rect_set(&s, cw, lh, 30 * cw, 4 * lh);
    g_demo.status = xvt_win_create(W_NO_BORDER, &s, "", 0, g_demo.main, 0x800, 0x8045B, PaneHandler, 2);
    // Two text rows plus 4 units for the divider: with lh 15 the pane is 34 high, and the second
    // row, shifted by 3, ends at 33.
    xvt_rect_set(&e, cw, 6 * lh, 47 * cw, 8 * lh + 4);
    g_demo.events = xvt_win_create(W_NO_BORDER, &e, "", 0, g_demo.main, 0x800, 0x8065B, PaneHandler, 3);
    xvt_menu_set_item_enabled(g_demo.main, 1041, FALSE);
    xvt_vobj_set_visible(g_demo.main, TRUE);
    xvtl_test_sync();
    main_png = xvtl_test_capture_png(g_demo.main, gktest::ScreenshotPath("main_window").c_str());

    // The script must exist before OpenDialog is called, because its steps act on the dialog while
    // that call is still running.
    Script script({
        [&] {
          WINDOW dlg = xvtl_test_find_dialog(gktest::kSampleRid);
          if (!dlg) return false;
          dialog_png = xvtl_test_capture_png(dlg, gktest::ScreenshotPath("dialog_every_control").c_str());
          // This call returns only when the box is answered, so the next step runs while this one
          // is still inside it.
          xvt_dm_post_warning("These changes will not take effect until you restart\nthe daemon and the client.");
          return true;
        },
        [&] {
          WINDOW box = xvtl_test_top_note();
          if (!box) return false;
          box_png = xvtl_test_capture_png(box, gktest::ScreenshotPath("message_box").c_str());
          return xvtl_test_answer(box, 0) != FALSE;
        },
        [&] { return xvtl_test_click(xvt_win_get_ctl(xvtl_test_top_modal(), 1)) != FALSE; },
    });
    OpenDialog(gktest::kSampleRid, [&](WINDOW dlg) {
      using namespace gktest;
      xvt_vobj_set_title(xvt_win_get_ctl(dlg, kSampleEdit), "Edited text 23\xB0" "C");
      xvt_ctl_set_checked(xvt_win_get_ctl(dlg, kSampleCheck), TRUE);
      WINDOW radios[2] = {xvt_win_get_ctl(dlg, kSampleRadioA), xvt_win_get_ctl(dlg, kSampleRadioB)};
      xvt_ctl_check_radio_button(radios[0], radios, 2);
      for (const char* row : {"Administrator", "Operator", "Night shift", "Visitor"})
        xvt_list_add(xvt_win_get_ctl(dlg, kSampleList), -1, row);
      xvt_list_set_sel(xvt_win_get_ctl(dlg, kSampleList), 1, TRUE);
      for (const char* row : {"Celsius", "Fahrenheit"}) xvt_list_add(xvt_win_get_ctl(dlg, kSampleDrop), -1, row);
      xvt_list_set_sel(xvt_win_get_ctl(dlg, kSampleDrop), 0, TRUE);
      for (const char* row : {"/dev/ttyUSB0", "/dev/ttyUSB1"}) xvt_list_add(xvt_win_get_ctl(dlg, kSampleCombo), -1, row);
      xvt_vobj_set_title(xvt_win_get_ctl(dlg, kSampleCombo), "/dev/ttyUSB0");
      xvt_vobj_set_enabled(xvt_win_get_ctl(dlg, kSamplePush), FALSE);
      // The script's last step clicks control 1, and this handler turns that click into the
      // closing of the dialog, which lets the first OpenDialog return.
      OnEvent(dlg, [](WINDOW d, EVENT* ev) {
        if (ev->type == E_CONTROL && ev->v.ctl.id == 1) xvt_vobj_destroy(d);
      });
    });

    Script users({
        [&] {
          WINDOW dlg = xvtl_test_find_dialog(27);
          if (!dlg) return false;
          users_png = xvtl_test_capture_png(dlg, gktest::ScreenshotPath("dialog_users").c_str());
          xvt_vobj_destroy(dlg);
          return true;
        },
    });
    OpenDialog(27, [&](WINDOW dlg) {
      for (const char* u : {"john_smith", "operator"}) xvt_list_add(xvt_win_get_ctl(dlg, 6), -1, u);
      xvt_list_set_sel(xvt_win_get_ctl(dlg, 6), 0, TRUE);
      xvt_vobj_set_title(xvt_win_get_ctl(dlg, 7), "john_smith");
      xvt_ctl_set_checked(xvt_win_get_ctl(dlg, 11), TRUE);
      xvt_vobj_set_title(xvt_win_get_ctl(dlg, 13), "john_smith");
      for (int id : {14, 15, 16, 17, 18, 19, 20, 21}) xvt_vobj_set_enabled(xvt_win_get_ctl(dlg, id), FALSE);
    });
  });
  EXPECT_TRUE(main_png);
  EXPECT_TRUE(dialog_png);
  EXPECT_TRUE(box_png);
  EXPECT_TRUE(users_png);
}

}  // namespace
