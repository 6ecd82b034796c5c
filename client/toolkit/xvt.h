/* The client's window toolkit: windows, panes, dialogs built from compiled-in
 * layouts, controls, lists, menus, timers, message boxes and drawing.
 *
 * This is the only header the rest of the client includes. It has C linkage
 * and pulls in no X header, so none of Xlib's macros (Status, None, Bool,
 * True, False, Success) reach client code.
 *
 * Conventions every call keeps:
 * - NULL_WIN, and any handle of a window that no longer exists, is accepted
 *   everywhere and does nothing (reads answer zero, empty or FALSE).
 * - Handles are never reused within a run.
 * - Text is 8-bit ISO-8859-1 (the degree sign is the single byte 0xB0).
 * - A child's rectangle is in its parent's client coordinates; top-level
 *   windows and dialogs use screen coordinates. Right and bottom are
 *   exclusive: a rectangle is right - left pixels wide.
 * - No call of the program raises E_CONTROL: not a change of a control's
 *   text, check state, rows or selection, not showing, hiding, enabling,
 *   disabling, moving or destroying it, not xvt_scr_set_focus_vobj. Only
 *   the user's own actions do, and each action raises at most one E_CONTROL
 *   per control it changes.
 * - Keyboard focus: the user moves it by clicking a control (push buttons,
 *   check boxes, radio buttons, fields, lists and combos all take it) or by
 *   Tab, which goes to the next shown and enabled control of the dialog in
 *   layout order and wraps. Only edit fields (WC_EDIT) report it: E_CONTROL
 *   with ci.v.edit.focus_change TRUE, active TRUE for the field that got the
 *   focus and FALSE for the one that lost it (the loss comes first). These
 *   are never changes of the text. No other kind reports focus moves, so an
 *   E_CONTROL of any other kind is always the user's change. A dialog shown
 *   gives the focus to the control named by xvt_scr_set_focus_vobj, else to
 *   its first control that can take it and is not a push button, else to
 *   its default button, silently.
 * - Keys in a dialog: Return presses the dialog's default button (OK, id 1)
 *   whatever control has the focus, except in a list box, where it is a
 *   double click on the selected row (ci.v.lbox.dbl_click TRUE; nothing
 *   without a selected row). Escape presses the dialog's Cancel button.
 *   A button that is hidden or disabled is not pressed. Space presses the
 *   push button that has the focus.
 * - Keys in a message box: Return answers the first button (the default),
 *   whatever button has the focus; Escape does what the window manager's
 *   close does (see xvt_dm_post_ask).
 */
#ifndef GK_CLIENT_TOOLKIT_XVT_H
#define GK_CLIENT_TOOLKIT_XVT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types ---------------------------------------------------- */

typedef long WINDOW;             /* opaque window handle */
#define NULL_WIN ((WINDOW)0)

typedef short BOOLEAN;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef struct {
  short top, left, bottom, right;
} RCT;

typedef struct {
  short v, h; /* vertical first */
} PNT;

/* Standard-colour number << 24 | red << 16 | green << 8 | blue. Drawing uses
 * the low 24 bits only. */
typedef uint32_t COLOR;
#define XVT_MAKE_COLOR(r, g, b) ((COLOR)((((r) & 0xFF) << 16) | (((g) & 0xFF) << 8) | ((b) & 0xFF)))
#define COLOR_BLACK 0x07000000u
#define COLOR_WHITE 0x0BFFFFFFu
#define COLOR_LTGRAY 0x0AC0C0C0u
#define COLOR_YELLOW 0x06FFFF00u

typedef int MENU_TAG;
typedef long EVENT_MASK;

/* Window types and control kinds (xvt_vobj_get_type answers one of them). */
typedef enum {
  W_NONE = 0,
  W_DOC = 1,        /* top-level document window with a menu bar */
  W_PLAIN = 2,      /* plain top-level window, hidden until shown */
  W_NO_BORDER = 7,  /* borderless child pane */
  W_MODAL = 10,     /* modal dialog */
  W_TASK = 20,      /* the task window */
  W_SCREEN = 21,    /* the screen */
  W_NOTE = 22,      /* a message box */
  WC_PUSHBUTTON = 40,
  WC_CHECKBOX,
  WC_RADIOBUTTON,
  WC_TEXT,          /* static text */
  WC_EDIT,          /* single-line edit field */
  WC_LBOX,          /* list box, one selection */
  WC_LISTBUTTON,    /* drop-down list */
  WC_LISTEDIT,      /* editable combo box */
  WC_GROUPBOX       /* frame, decoration only */
} WIN_TYPE;

/* Pen and brush patterns, pen styles, drawing modes. */
#define PAT_NONE 0
#define PAT_HOLLOW 1
#define PAT_SOLID 2
#define P_SOLID 0
#define M_COPY 0

typedef struct {
  short width;  /* 0: no outline */
  short pat;
  short style;
  COLOR color;
} CPEN;

typedef struct {
  short pat;
  COLOR color;
} CBRUSH;

typedef struct {
  CPEN pen;
  CBRUSH brush;
  short mode;
  COLOR fore_color;
  COLOR back_color;
  BOOLEAN opaque_text;
} DRAW_CTOOLS;

/* ---- Events --------------------------------------------------------- */

typedef enum {
  E_CREATE = 1,
  E_DESTROY,
  E_SIZE,
  E_UPDATE,
  E_CLOSE,
  E_COMMAND,
  E_CONTROL,
  E_TIMER,
  E_QUIT,
  E_USER,
  E_MOUSE_DBL
} EVENT_TYPE;

typedef struct {
  WIN_TYPE type; /* the control's kind */
  WINDOW win;    /* the control's window */
  union {
    struct {
      /* WC_EDIT only: the user moved the keyboard focus in or out and the
       * text did not change. Always FALSE for WC_LISTEDIT, which reports
       * only the user's typing and picks. */
      BOOLEAN focus_change;
      BOOLEAN active;       /* with focus_change: the field got the focus */
    } edit;
    struct {
      BOOLEAN dbl_click;    /* the row was double-clicked (or Return pressed) */
    } lbox;
  } v;
} CONTROL_INFO;

typedef struct {
  EVENT_TYPE type;
  union {
    struct { short width, height; } size;     /* E_SIZE: new client size */
    struct { RCT rct; } update;               /* E_UPDATE: area to repaint */
    struct { MENU_TAG tag; } cmd;             /* E_COMMAND */
    struct { int id; CONTROL_INFO ci; } ctl;  /* E_CONTROL: control id */
    struct { long id; } timer;                /* E_TIMER */
    BOOLEAN query;                            /* E_QUIT: only asks */
    struct { long id; void* ptr; } user;      /* E_USER */
    struct { PNT where; } mouse;              /* E_MOUSE_DBL */
  } v;
} EVENT;

typedef long (*EVENT_HANDLER)(WINDOW win, EVENT* ev);

/* ---- Application ---------------------------------------------------- */

typedef struct {
  short menu_bar_ID;     /* menu bar resource of document windows */
  short about_box_ID;    /* dialog resource of the about box */
  const char* base_appl_name; /* names the program's resources (X class) */
  const char* appl_name;
  const char* taskwin_title;
} XVT_CONFIG;

/* Attributes of xvt_vobj_get_attr / xvt_vobj_set_attr. */
#define ATTR_SCREEN_WINDOW 300L
#define ATTR_TASK_WINDOW 301L
#define ATTR_SCREEN_HEIGHT 400L
#define ATTR_SCREEN_WIDTH 401L
#define ATTR_APP_OPTION 13006L  /* accepted and ignored */

/* Opens the display, creates the task window, delivers its E_CREATE and runs
 * the event loop. Returns 0 once the task window has been destroyed, or a
 * non-zero value when the display cannot be opened; then nothing has been
 * printed, and telling the user is the program's. */
int xvt_app_create(int argc, char** argv, unsigned long flags, EVENT_HANDLER eh, XVT_CONFIG* config);
/* Both end the application: E_DESTROY to the task window once the current
 * handler has returned and no dialog or message box is open; from then on no
 * other window receives any event (windows the task window's E_DESTROY
 * handler destroys itself go silently too, and no timer fires), so that
 * handler may delete every object the windows' data point to. */
void xvt_app_allow_quit(void);
void xvt_app_destroy(void);

/* ---- Objects -------------------------------------------------------- */

long xvt_vobj_get_attr(WINDOW win, long attr);
void xvt_vobj_set_attr(WINDOW win, long attr, long value);
long xvt_vobj_get_data(WINDOW win);
void xvt_vobj_set_data(WINDOW win, long data);
void xvt_vobj_set_enabled(WINDOW win, BOOLEAN enabled);
void xvt_vobj_set_visible(WINDOW win, BOOLEAN visible);
/* For a document window the rectangle is its client area below the menu bar,
 * in screen coordinates; get_outer_rect gives it back the same way. */
void xvt_vobj_move(WINDOW win, RCT* rct);
RCT* xvt_vobj_get_client_rect(WINDOW win, RCT* rct); /* top = left = 0 */
RCT* xvt_vobj_get_outer_rect(WINDOW win, RCT* rct);
/* Copies at most size - 1 bytes and terminates; answers buf, or NULL when the
 * window has no title. */
char* xvt_vobj_get_title(WINDOW win, char* buf, long size);
/* On an edit field or an editable combo the text is replaced, nothing is
 * selected and the caret is at its end. Allowed inside the field's own
 * E_CONTROL handler: what the handler leaves (text, caret, selection) stays. */
void xvt_vobj_set_title(WINDOW win, const char* title);
/* E_DESTROY first (children before their parent), then the window goes. A
 * second call does nothing. */
void xvt_vobj_destroy(WINDOW win);
WIN_TYPE xvt_vobj_get_type(WINDOW win);
RCT* xvt_rect_set(RCT* rct, short left, short top, short right, short bottom);

/* ---- Windows and dialogs -------------------------------------------- */

/* Stores app_data, creates the window, delivers E_CREATE inside the call and
 * answers the handle. Panes (W_NO_BORDER) are visible at once; document and
 * plain windows wait for xvt_vobj_set_visible. A document window has a menu
 * bar only when menu_rid names one (0: none, and no space is kept for it).
 * Every pane and window receives E_MOUSE_DBL for a double click of the first
 * mouse button, whatever its event mask. */
WINDOW xvt_win_create(WIN_TYPE type, RCT* rct, const char* title, int menu_rid, WINDOW parent,
                      long win_flags, EVENT_MASK mask, EVENT_HANDLER eh, long app_data);
WINDOW xvt_win_get_ctl(WINDOW dlg, int ctl_id);
/* Builds the dialog of layout rid with all its controls, hidden, delivers
 * E_CREATE, and runs a modal loop that returns once the dialog has been
 * destroyed; answers the (then stale) handle. Timers keep firing inside. */
WINDOW xvt_dlg_create_res(WIN_TYPE type, int rid, EVENT_MASK mask, EVENT_HANDLER eh, long app_data);

/* ---- Message boxes (modal; "\n" breaks lines) ----------------------- */

void xvt_dm_post_note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void xvt_dm_post_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void xvt_dm_post_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* Answers 0 for b1 (the default button), 1 for b2, 2 for b3; b2 and b3 may be
 * NULL. Neither the window manager's close nor Escape answers a question,
 * whatever the button texts: a button must be chosen (by a click, Space on
 * the focused button, or Return for b1). A note, warning or error has the
 * one button OK, which Return, Escape and the close all answer. */
int xvt_dm_post_ask(const char* b1, const char* b2, const char* b3, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

/* ---- Controls and lists --------------------------------------------- */

/* Selects first..last of an edit field (or an editable combo's text), clamped
 * to its length; first == last puts the caret there. */
void xvt_ctl_set_text_sel(WINDOW win, int first, int last);
BOOLEAN xvt_ctl_is_checked(WINDOW win);
void xvt_ctl_set_checked(WINDOW win, BOOLEAN checked);
/* Checks win and clears every other of wins[0..count-1]. */
void xvt_ctl_check_radio_button(WINDOW win, WINDOW* wins, int count);

/* List boxes, drop-down lists and editable combos; rows count from 0. A
 * drop-down list's field shows its selected row: selecting a row shows it;
 * unselecting or removing the selected row, or clearing the list, empties
 * the field. On an editable combo, selecting a row puts its text into the
 * field (caret at the end), as the user's pick does; unselecting or removing
 * rows leaves the field's text. */
BOOLEAN xvt_list_add(WINDOW win, int index, const char* text); /* -1 appends */
BOOLEAN xvt_list_rem(WINDOW win, int index);
BOOLEAN xvt_list_clear(WINDOW win);
int xvt_list_count_all(WINDOW win);
BOOLEAN xvt_list_get_first_sel(WINDOW win, char* buf, int size);
int xvt_list_get_sel_index(WINDOW win); /* -1 when nothing is selected */
/* Selects the row (and scrolls it into view) or clears it; FALSE for a row
 * that does not exist. */
BOOLEAN xvt_list_set_sel(WINDOW win, int index, BOOLEAN select);
/* An addition of this layer: where a list box draws its rows, relative to
 * the list's outer rectangle: h is the left edge of a row's text, v the top
 * of the first shown row. Rows are drawn in the font that
 * xvt_dwin_get_text_width measures, so a heading placed at the list's left
 * + h + the width of a row's leading text lines up with the row. FALSE for
 * anything but a list box. */
BOOLEAN xvtl_list_get_text_origin(WINDOW win, PNT* pnt);

/* ---- Menus (of the document window that owns the menu bar) ---------- */

void xvt_menu_set_item_enabled(WINDOW win, MENU_TAG tag, BOOLEAN enabled);
void xvt_menu_set_item_title(WINDOW win, MENU_TAG tag, const char* title);
void xvt_menu_update(WINDOW win);

/* ---- Timers: periodic, E_TIMER(id) until destroyed ------------------ */

long xvt_timer_create(WINDOW win, long interval_ms); /* 0 on failure */
void xvt_timer_destroy(long id);

/* ---- Screen --------------------------------------------------------- */

void xvt_scr_beep(void);
/* A watch cursor on every window, dropped by itself when the program is next
 * idle. */
void xvt_scr_set_busy_cursor(void);
void xvt_scr_set_focus_vobj(WINDOW win);

/* ---- Drawing (panes, document and plain windows) -------------------- */

void xvt_dwin_clear(WINDOW win, COLOR color);
DRAW_CTOOLS* xvt_dwin_get_draw_ctools(WINDOW win, DRAW_CTOOLS* tools);
void xvt_dwin_set_draw_ctools(WINDOW win, DRAW_CTOOLS* tools);
/* Queues one later E_UPDATE (several calls coalesce); NULL means all.
 * While a window handles E_UPDATE, its own drawing is clipped to the update
 * rectangle; drawing into any other window from that handler is not. */
void xvt_dwin_invalidate_rect(WINDOW win, RCT* rct);
void xvt_dwin_draw_set_pos(WINDOW win, PNT pnt);
/* From the current position to pnt in the pen; pnt becomes the position.
 * Lines have butt caps: a horizontal line from h1 to h2 covers h1..h2-1 and,
 * for a pen of width w, rows v - w/2 .. v - w/2 + w - 1. */
void xvt_dwin_draw_line(WINDOW win, PNT pnt);
/* Fills with the brush; outlines inside the rectangle with the pen when its
 * width is above 0. */
void xvt_dwin_draw_rect(WINDOW win, RCT* rct);
/* y is the baseline; fore colour; the background stays unless opaque_text. */
void xvt_dwin_draw_text(WINDOW win, int x, int y, const char* text, int len);
int xvt_dwin_get_text_width(WINDOW win, const char* text, int len); /* -1: to NUL */
void xvt_dwin_get_font_metrics(WINDOW win, int* leading, int* ascent, int* descent);

#ifdef __cplusplus
}
#endif

#endif
