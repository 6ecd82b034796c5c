/* Test hooks of the toolkit: act as the user, read state the toolkit calls do
 * not answer, drive the loop, capture windows. Both back ends implement them;
 * the drawing log and the virtual clock exist only in memory. */
#ifndef GK_CLIENT_TOOLKIT_XVTL_TEST_H
#define GK_CLIENT_TOOLKIT_XVTL_TEST_H

#include <stdint.h>

#include "client/toolkit/xvt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "motif" or "memory". */
const char* xvtl_test_backend(void);

/* Called whenever a loop (the main loop or a modal one) runs out of input.
 * Answers 1 when it acted and wants to be called again at once, 0 when it
 * waits for something (a timer) to happen first. NULL removes it. */
typedef int (*XVTL_IDLE_HOOK)(void* ctx);
void xvtl_test_on_idle(XVTL_IDLE_HOOK hook, void* ctx);
/* Handles everything already pending (expose, repaints), without blocking. */
void xvtl_test_sync(void);

/* Finding windows. */
WINDOW xvtl_test_find_dialog(int rid);      /* innermost open dialog of rid */
WINDOW xvtl_test_top_note(void);            /* innermost open message box */
WINDOW xvtl_test_top_modal(void);           /* innermost dialog or box */

/* The user's actions. Each answers FALSE when the user could not do it (the
 * control is disabled, hidden, of another kind, or blocked by a modal
 * window). */
BOOLEAN xvtl_test_click(WINDOW ctl);                      /* button, box, radio */
/* Keystrokes at the caret of an edit field or editable combo ('\b' is
 * BackSpace); on Motif real keys. A field without the focus first gets it as
 * by xvtl_test_focus. */
BOOLEAN xvtl_test_type(WINDOW ctl, const char* text);
BOOLEAN xvtl_test_focus(WINDOW ctl);  /* the user moves the keyboard focus there */
BOOLEAN xvtl_test_select_row(WINDOW ctl, int row, BOOLEAN dbl_click);
BOOLEAN xvtl_test_command(WINDOW win, MENU_TAG tag);      /* menu entry */
BOOLEAN xvtl_test_close(WINDOW win);                      /* window manager's close */
BOOLEAN xvtl_test_double_click(WINDOW pane, int h, int v);
BOOLEAN xvtl_test_answer(WINDOW note, int button);        /* 0, 1, 2 */

/* A key pressed on a dialog, a message box or a document window (or any
 * control of one): it goes to whatever has the keyboard focus there. On
 * Motif the key is a real one (XTest) on the window that first gets the
 * keyboard focus, as clicking its title would give it. FALSE when the window
 * is not shown or a modal window blocks it. */
typedef enum { XVTL_KEY_RETURN = 1, XVTL_KEY_ESCAPE, XVTL_KEY_TAB } XVTL_KEY;
BOOLEAN xvtl_test_key(WINDOW win, XVTL_KEY key);

/* State. */
BOOLEAN xvtl_test_is_enabled(WINDOW win);
BOOLEAN xvtl_test_is_visible(WINDOW win);
BOOLEAN xvtl_test_menu_enabled(WINDOW win, MENU_TAG tag);
BOOLEAN xvtl_test_menu_title(WINDOW win, MENU_TAG tag, char* buf, int size);
BOOLEAN xvtl_test_is_busy(void);
WINDOW xvtl_test_focus_window(void);
int xvtl_test_beep_count(void);
int xvtl_test_ctl_id(WINDOW ctl);
int xvtl_test_rid(WINDOW dlg);
/* Selection of an edit field or editable combo: first..last, both the caret
 * position when nothing is selected; the caret itself. NULL pointers are
 * skipped. */
BOOLEAN xvtl_test_text_sel(WINDOW ctl, int* first, int* last, int* caret);
/* The size a control needs to show the whole of its label: push buttons
 * with the room of the default button's emphasis when they are in the
 * dialog's button row, check boxes and radio buttons with their indicator,
 * static texts, and frames (the width of their title with its margins and
 * the height of the title row, inside which nothing may lie). */
BOOLEAN xvtl_test_natural_size(WINDOW ctl, int* width, int* height);
/* Whether a list box shows its horizontal and its vertical scroll bar: each
 * only while its rows need it (a row wider than the list's text area, more
 * rows than it shows). FALSE for anything but a list box. */
BOOLEAN xvtl_test_list_scroll_bars(WINDOW list, BOOLEAN* horizontal, BOOLEAN* vertical);

/* Every message box posted since the start of the run, oldest first. */
int xvtl_test_note_count(void);
/* kind: 0 note, 1 warning, 2 error, 3 question. */
BOOLEAN xvtl_test_note(int index, int* kind, char* buf, int size);
/* Text and kind of an open message box. */
BOOLEAN xvtl_test_note_text(WINDOW note, int* kind, char* buf, int size);
/* The label shown on button index (0 the default) of an open message box;
 * FALSE past its last button. */
BOOLEAN xvtl_test_note_button(WINDOW note, int index, char* buf, int size);

/* Pixels of a window as shown, with what lies on top of it (0x00RRGGBB,
 * rows top down). A document or plain window gives its client area (the
 * rectangle of xvt_vobj_get_client_rect, without the menu bar), a dialog or
 * message box the whole of it. The buffer is released with xvtl_test_free. */
BOOLEAN xvtl_test_capture(WINDOW win, int* width, int* height, uint32_t** pixels);
void xvtl_test_free(void* p);
/* The same written as an RGB PNG file. */
BOOLEAN xvtl_test_capture_png(WINDOW win, const char* path);

/* In memory only: the virtual clock (the loop advances it to the next timer
 * when it has nothing else to do) and the drawing log. */
long xvtl_test_now_ms(void);
void xvtl_test_advance_ms(long ms);

/* XVTL_OP_INVALIDATE records every xvt_dwin_invalidate_rect of a drawable
 * window (rct: the rectangle, the client rectangle for NULL). */
typedef enum {
  XVTL_OP_CLEAR = 1,
  XVTL_OP_LINE,
  XVTL_OP_RECT,
  XVTL_OP_TEXT,
  XVTL_OP_INVALIDATE
} XVTL_OP_KIND;
typedef struct {
  WINDOW win;
  XVTL_OP_KIND op;
  RCT rct;          /* rect ops and invalidations; clear: the client rectangle */
  PNT from, to;     /* lines */
  int x, y;         /* text */
  COLOR color;      /* clear colour, pen (line), brush (rect), fore (text) */
  COLOR pen_color;  /* rect outline */
  int pen_width;
  char text[128];
} XVTL_DRAW_OP;
int xvtl_test_draw_count(void);
BOOLEAN xvtl_test_draw_op(int index, XVTL_DRAW_OP* op);
void xvtl_test_draw_reset(void);

#ifdef __cplusplus
}
#endif

#endif
