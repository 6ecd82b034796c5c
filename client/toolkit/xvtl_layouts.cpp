// The client's dialog layouts and its menu bar.
//
// Geometry: x and w in character cells, y and h in half rows (see
// xvtl_res.h). Control ids are the ones the dialogs address; labels and
// frames that no dialog addresses use ids from 101 (labels) and 201
// (frames). Id 0 is never used: it is how a dialog says "no control".
#include "client/toolkit/xvtl_res.h"

namespace xvtl {
namespace {

// Counts the elements of a real array at compile time. Given a pointer it would still compile but
// divide the size of the pointer instead, so pass the tables themselves. The cast keeps the count
// an int.
#define ARRAY_N(a) static_cast<int>(sizeof(a) / sizeof((a)[0]))
// A push button among the other controls, two half rows high so that it lines up with an edit
// field or check box on the same y. Buttons of the bottom row take PBR, which is three high.
#define PB(id, x, y, w, t) {id, WC_PUSHBUTTON, x, y, w, 2, t, true, true}
// Push buttons of the button row (see xvtl_res.h), shown and hidden.
#define PBR(id, x, y, w, t) {id, WC_PUSHBUTTON, x, y, w, 3, t, true, true}
// The false is what hides it: the button has its id and its place in the table but stays out of
// sight until code shows it. Keep its cells free of other controls, because nothing moves aside
// when it appears.
#define PBRH(id, x, y, w, t) {id, WC_PUSHBUTTON, x, y, w, 3, t, false, true}
// The width covers the indicator as well as the label, so w must leave room for both.
#define CB(id, x, y, w, t) {id, WC_CHECKBOX, x, y, w, 2, t, true, true}
// Nothing in the row says which radio buttons belong together, so code that marks one has to clear
// its partners by id.
#define RB(id, x, y, w, t) {id, WC_RADIOBUTTON, x, y, w, 2, t, true, true}
// As RB, but hidden at first; d23 uses it for three choices that share one row.
#define RBH(id, x, y, w, t) {id, WC_RADIOBUTTON, x, y, w, 2, t, false, true}
// With an empty text the label shows nothing until a title is set, but its width is fixed here, so
// w must suit the longest text it will get.
#define ST(id, x, y, w, t) {id, WC_TEXT, x, y, w, 2, t, true, true}
// Starts empty and has no caption of its own; the caption is a separate ST placed to its left.
#define ED(id, x, y, w) {id, WC_EDIT, x, y, w, 2, "", true, true}
// The one field type here that takes a height: h is in half rows and includes the list's edges,
// not just its text rows.
#define LB(id, x, y, w, h) {id, WC_LBOX, x, y, w, h, "", true, true}
// The height of 2 is that of the closed field. It starts empty, so the choices must be added at
// run time.
#define DD(id, x, y, w) {id, WC_LISTBUTTON, x, y, w, 2, "", true, true}
// A list field whose text can differ from its rows: the memory back end keeps that text when the
// selected row is removed, where it clears a DD.
#define CE(id, x, y, w) {id, WC_LISTEDIT, x, y, w, 2, "", true, true}
// Here h spans the whole frame. Put the GB before the controls it surrounds, as the tables below
// do, since a capture paints in child order and a later frame would lie over them.
#define GB(id, x, y, w, h, t) {id, WC_GROUPBOX, x, y, w, h, t, true, true}
// Pastes _c onto the name to find the control table, so DLG(d7, ...) needs an array d7_c defined
// above it. The count comes from that array, so adding a control needs no second edit. def and
// cancel are control ids, not positions in the table.
#define DLG(name, rid, title, w, h, def, cancel) \
  const DlgDef name = {rid, title, w, h, def, cancel, name##_c, ARRAY_N(name##_c)}

// The button row of a dialog w cells wide and h half rows high: OK and
// Cancel at the bottom right, three half rows high with one half row below;
// the separator lies in the half row above (h - 5), so the last row of other
// controls may start at h - 7 and a frame end at h - 5.
#define ROW(h) ((h) - 4)
// Expands to two table entries, ids 1 and 2. For a dialog 62 by 24, OK covers cells 38 to 49 and
// Cancel 50 to 61, leaving one cell at the right; both start at half row 20 and end at 23. The w
// and h must repeat those given to DLG, because nothing compares them.
#define OKCANCEL(w, h) PBR(1, (w) - 24, ROW(h), 11, "OK"), PBR(2, (w) - 12, ROW(h), 11, "Cancel")

// Frames: the title takes the frame's first row, so the first control
// inside starts two half rows below the frame's top; a frame ends at least
// one half row below the bottom of its last control.

// ---- Connection ------------------------------------------------------------

const CtlDef d7_c[] = {
    ST(101, 1, 1, 60, "Choose the Gridkeeper server to monitor:"),
    LB(3, 1, 3, 60, 16),
    OKCANCEL(62, 24),
};
// The list runs from 3 to 19, which is exactly h - 5, so making it longer means raising 24 here
// and in OKCANCEL alike.
DLG(d7, 7, "Select Server", 62, 24, 1, 2);

// Button 99 has the same label as button 1 but is hidden and sits at the far left. It ends at cell
// 11 and OK starts at 12 (36 - 24), so both fit when it is shown.
const CtlDef d20_c[] = {
    ST(101, 1, 1, 34, "Password of the Gridkeeper server:"),
    ED(3, 1, 3, 34),
    OKCANCEL(36, 10),
    PBRH(99, 1, ROW(10), 10, "OK"),
};
// The default stays button 1 even though 99 is also labelled OK; showing 99 does not change what
// this line names.
DLG(d20, 20, "Password", 36, 10, 1, 2);

// ---- Shutdown --------------------------------------------------------------

const CtlDef d15_c[] = {
    ST(101, 1, 1, 40, "Shut down the host of this Gridkeeper server:"),
    ST(7, 3, 3, 38, ""),
    PBR(3, 1, ROW(11), 16, "Shut Down..."),
    OKCANCEL(42, 11),
};
// The width is tight: button 3 ends at cell 17 and OK starts at 42 - 24 = 18. A longer label on
// button 3 needs a wider dialog.
DLG(d15, 15, "Shut Down Server", 42, 11, 1, 2);

// The captions of the turn-off delay have the ids 5 and 9 rather than ids from 101, which marks
// them as labels the dialog addresses together with field 7.
const CtlDef d21_c[] = {
    ST(101, 1, 1, 24, "Delay before shutdown:"),
    ED(6, 25, 1, 8),
    ST(102, 34, 1, 9, "seconds"),
    ST(5, 1, 4, 24, "UPS turn-off delay:"),
    DD(7, 25, 4, 8),
    ST(9, 34, 4, 9, "seconds"),
    PBR(3, 1, ROW(12), 18, "Shut Down Now"),
    OKCANCEL(44, 12),
};
// Button 3 ends at cell 19 and OK starts at 44 - 24 = 20, the same one-cell gap as in d15.
DLG(d21, 21, "Shutdown Parameters", 44, 12, 1, 2);

// Time fields: hour edit, ':' label, minute edit, AM and PM radio buttons.
#define TIME(base, colon, x, y) \
  ED(base, x, y, 4), ST(colon, (x) + 4, y, 1, ":"), ED((base) + 1, (x) + 5, y, 4), \
      RB((base) + 2, (x) + 10, y, 6, "AM"), RB((base) + 3, (x) + 16, y, 6, "PM")

// Each TIME uses four ids in a row plus the one for its colon. TIME(14, 11, 20, 6) makes hour 14,
// minute 15, AM 16 and PM 17, with the colon as 11, so the next block can start at 18. The colon
// ids 11, 13, 10 and 29 fill gaps between the blocks; a new control must avoid these hidden uses
// of ids as well.
const CtlDef d10_c[] = {
    GB(201, 1, 1, 56, 10, "Daily"),
    CB(5, 2, 3, 30, "Shut down every day"),
    ST(6, 3, 6, 16, "Shutdown time:"), TIME(14, 11, 20, 6),
    ST(7, 3, 8, 16, "Wake-up time:"), TIME(18, 13, 20, 8),
    GB(202, 1, 12, 56, 14, "Weekly"),
    CB(22, 2, 14, 30, "Shut down once a week"),
    ST(8, 3, 17, 16, "Shutdown day:"), DD(24, 20, 17, 16),
    ST(9, 3, 19, 16, "Shutdown time:"), TIME(25, 10, 20, 19),
    ST(23, 3, 21, 16, "Wake-up day:"), DD(30, 20, 21, 16),
    ST(12, 3, 23, 16, "Wake-up time:"), TIME(31, 29, 20, 23),
    ST(101, 1, 27, 24, "Delay before shutdown:"), ED(37, 26, 27, 8),
    ST(102, 35, 27, 10, "seconds"),
    ST(38, 1, 29, 24, "UPS turn-off delay:"), DD(39, 26, 29, 8),
    ST(40, 35, 29, 10, "seconds"),
    OKCANCEL(58, 36),
};
// The last row of fields starts at 29, which is h - 7, the lowest place the button row allows. A
// further row of controls means a larger h here and in OKCANCEL.
DLG(d10, 10, "Shutdown Schedule", 58, 36, 1, 2);

// ---- Display settings and about --------------------------------------------

const CtlDef d13_c[] = {
    ST(101, 1, 1, 20, "Temperature units:"), DD(5, 21, 1, 22),
    ST(102, 1, 4, 20, "First bar graph:"), DD(6, 21, 4, 22),
    CB(7, 1, 7, 42, "Beep when the UPS state changes"),
    OKCANCEL(44, 14),
};
// The check box at 7 is again at the h - 7 limit, so another setting below it needs a taller
// dialog.
DLG(d13, 13, "Display Settings", 44, 14, 1, 2);

// Id 2 is a text label here, not Cancel as in the dialogs built with OKCANCEL. Labels 2 and 3 are
// empty and get their text at run time.
const CtlDef d17_c[] = {
    ST(2, 1, 1, 34, ""),
    ST(3, 1, 3, 34, ""),
    PBR(1, 12, ROW(11), 11, "OK"),
};
// Both the default and the cancel id are 1, because the dialog has a single button and id 2 would
// name a label.
DLG(d17, 17, "About Gridkeeper", 36, 11, 1, 1);

// ---- Event actions and the action dialogs ----------------------------------

const CtlDef d22_c[] = {
    ST(101, 1, 1, 30, "Events:"),
    LB(4, 1, 3, 30, 26),
    ST(102, 33, 1, 30, "Actions:"),
    CB(6, 33, 3, 26, "Log the event"), PB(7, 60, 3, 12, "Settings..."),
    CB(8, 33, 6, 26, "Notify administrators"), PB(9, 60, 6, 12, "Settings..."),
    CB(10, 33, 9, 26, "Notify users"), PB(11, 60, 9, 12, "Settings..."),
    CB(12, 33, 12, 26, "Run a command file"), PB(13, 60, 12, 12, "Settings..."),
    CB(14, 33, 15, 26, "Send e-mail"), PB(15, 60, 15, 12, "Settings..."),
    CB(16, 33, 18, 26, "Page"), PB(17, 60, 18, 12, "Settings..."),
    CB(18, 33, 21, 26, "Shut down"), PB(19, 60, 21, 12, "Settings..."),
    PB(20, 33, 25, 12, "Revert..."),
    OKCANCEL(74, 34),
};
// Every action is a pair: the check box has an even id from 6 to 18 and its Settings button the
// next odd one, so 12 goes with 13. Keep the pairs intact when adding an action; 20 is already
// taken by the Revert button.
DLG(d22, 22, "Event Actions", 74, 34, 1, 2);

// A chooser with base b: chosen list b, add b+1, remove b+2, edit b+3,
// available list b+4; at y, 66 cells wide, 12 half rows high.
#define CHOOSER(b, l1, l2, y)                                              \
  ST(121, 1, y, 26, l1), LB(b, 1, (y) + 2, 26, 10), PB((b) + 1, 28, (y) + 3, 12, "< Add"), \
      PB((b) + 2, 28, (y) + 6, 12, "Remove >"), PB((b) + 3, 28, (y) + 9, 12, "Users..."),  \
      ST(122, 41, y, 26, l2), LB((b) + 4, 41, (y) + 2, 26, 10)

// The chooser with base 10 takes the ids 10 to 14 and the half rows 4 to 16, so the message field
// can be 15 and start at 17. Its two headings have the fixed ids 121 and 122, so a second chooser
// in the same dialog would repeat them.
const CtlDef d30_c[] = {
    ST(101, 1, 1, 10, "Event:"), ST(4, 11, 1, 56, ""),
    CHOOSER(10, "Notify these administrators:", "Administrators:", 4),
    ST(102, 1, 17, 18, "Message:"), ED(15, 19, 17, 48),
    ST(103, 1, 20, 18, "Delay (seconds):"), ED(16, 19, 20, 12),
    OKCANCEL(68, 27),
};
// A chooser is 66 cells wide, and one free cell on either side gives the 68 here.
DLG(d30, 30, "Notify Administrators", 68, 27, 1, 2);

// The choices 6, 7 and 8 start hidden while their caption 102 is shown. The chooser begins at 7
// instead of 4 to leave them a row, which moves everything below it by three half rows compared
// with d30.
const CtlDef d23_c[] = {
    ST(101, 1, 1, 10, "Event:"), ST(4, 11, 1, 56, ""),
    ST(102, 1, 4, 10, "Notify:"),
    RBH(6, 11, 4, 12, "All users"), RBH(7, 24, 4, 12, "Domain"), RBH(8, 37, 4, 16, "Some users"),
    CHOOSER(10, "Notify these users:", "Users:", 7),
    ST(103, 1, 20, 18, "Message:"), ED(16, 19, 20, 48),
    ST(104, 1, 23, 18, "Delay (seconds):"), ED(17, 19, 23, 12),
    ST(105, 1, 26, 18, "Repeat:"), RB(18, 19, 26, 8, "No"), RB(19, 28, 26, 8, "Yes"),
    ST(22, 37, 26, 16, "Every (seconds):"), ED(20, 54, 26, 12),
    OKCANCEL(68, 33),
};
// The height of 33 follows from the repeat row at 26, plus the seven half rows that the last row
// and the buttons need.
DLG(d23, 23, "Notify Users", 68, 33, 1, 2);

// The chooser has base 8 here, so the chosen list is 8 and the available list 12. Code shared
// between the action dialogs must take the base as a value, since it differs: 10 in d30 and d23, 8
// here, 7 in d24.
const CtlDef d29_c[] = {
    ST(101, 1, 1, 10, "Event:"), ST(4, 11, 1, 56, ""),
    CHOOSER(8, "Send e-mail to:", "Users:", 4),
    ST(102, 1, 17, 18, "Message:"), ED(13, 19, 17, 48),
    ST(103, 1, 20, 18, "Delay (seconds):"), ED(15, 19, 20, 12),
    OKCANCEL(68, 27),
};
// Same size as d30, since both stack a chooser at 4 and two fields at 17 and 20.
DLG(d29, 29, "Send E-mail", 68, 27, 1, 2);

// The event name is label 9, though it comes before fields 4 and 6 in the table. Ids are names and
// give no order; the place in the table does.
const CtlDef d26_c[] = {
    ST(101, 1, 1, 14, "Event:"), ST(9, 15, 1, 40, ""),
    ST(102, 1, 4, 14, "Command file:"), ED(4, 15, 4, 40),
    ST(103, 1, 7, 14, "Delay:"), ED(6, 15, 7, 12), ST(104, 28, 7, 10, "seconds"),
    OKCANCEL(56, 14),
};
// The last field starts at 7 = 14 - 7, directly at the limit above the button row.
DLG(d26, 26, "Run Command File", 56, 14, 1, 2);

// The smallest of the action dialogs: the event in label 7 and one delay in field 4, with no
// chooser.
const CtlDef d25_c[] = {
    ST(101, 1, 1, 14, "Event:"), ST(7, 15, 1, 30, ""),
    ST(102, 1, 4, 14, "Delay:"), ED(4, 15, 4, 12), ST(103, 28, 4, 10, "seconds"),
    OKCANCEL(46, 11),
};
// The single field at 4 is h - 7 for a height of 11.
DLG(d25, 25, "Shutdown", 46, 11, 1, 2);

// Base 7 gives the chooser the ids 7 to 11. The delay comes before the message here, the reverse
// of d30 and d29, so the field at 17 is the delay.
const CtlDef d24_c[] = {
    ST(101, 1, 1, 10, "Event:"), ST(4, 11, 1, 56, ""),
    CHOOSER(7, "Page these users:", "Users:", 4),
    ST(102, 1, 17, 18, "Delay (seconds):"), ED(13, 19, 17, 12),
    ST(103, 1, 20, 18, "Page message:"), ED(15, 19, 20, 32),
    OKCANCEL(68, 27),
};
// Wide enough for the chooser, although the message field itself is just 32 cells.
DLG(d24, 24, "Page", 68, 27, 1, 2);

// ---- Users and pager services ----------------------------------------------

const CtlDef d27_c[] = {
    ST(101, 1, 1, 24, "Users:"),
    LB(6, 1, 3, 24, 24),
    ST(102, 27, 1, 8, "Name:"), ED(7, 35, 1, 30),
    PB(8, 35, 4, 9, "Add"), PB(9, 45, 4, 10, "Rename"), PB(10, 56, 4, 9, "Delete"),
    CB(11, 27, 8, 38, "Notification"),
    ST(12, 29, 10, 14, "Address:"), ED(13, 43, 10, 22),
    CB(14, 27, 13, 38, "Paging"),
    ST(15, 29, 15, 14, "Pager number:"), ED(16, 43, 15, 22),
    ST(17, 29, 17, 14, "Access code:"), ED(18, 43, 17, 22),
    ST(19, 29, 19, 14, "Service:"), DD(20, 43, 19, 22),
    PB(21, 43, 21, 22, "Pager Services..."),
    CB(22, 27, 24, 38, "E-mail"),
    ST(23, 29, 26, 14, "Address:"), ED(24, 43, 26, 22),
    OKCANCEL(66, 33),
};
// Captions and fields below a check box are indented by two cells, 29 against 27, to show what it
// governs. The captions have low ids, such as 12 for field 13, so that a dialog can address a
// caption along with its field.
DLG(d27, 27, "Users", 66, 33, 1, 2);

// The seconds labels are numbered 106 and 107, out of sequence with their rows, because the
// captions already hold 103 to 105. New labels can go on from 108.
const CtlDef d28_c[] = {
    ST(101, 1, 1, 24, "Paging services:"),
    LB(3, 1, 3, 24, 16),
    ST(102, 27, 1, 8, "Name:"), ED(4, 35, 1, 28),
    PB(5, 35, 4, 9, "Add"), PB(6, 45, 4, 9, "Rename"), PB(7, 55, 4, 8, "Delete"),
    ST(103, 27, 8, 20, "Answer delay:"), ED(8, 47, 8, 8), ST(106, 56, 8, 8, "seconds"),
    ST(104, 27, 11, 20, "Access-code delay:"), ED(9, 47, 11, 8), ST(107, 56, 11, 8, "seconds"),
    ST(105, 27, 14, 20, "Exit code:"), ED(10, 47, 14, 16),
    OKCANCEL(64, 24),
};
// The list, not the fields, sets the height: it ends at 3 + 16 = 19, which is h - 5.
DLG(d28, 28, "Pager Services", 64, 24, 1, 2);

// ---- UPS settings ----------------------------------------------------------

const CtlDef d9_c[] = {
    CB(17, 1, 1, 50, "Restart the UPS when the power returns"),
    ST(3, 1, 4, 26, "Low-battery warning:"), DD(12, 27, 4, 12), ST(9, 40, 4, 10, "minutes"),
    ST(5, 1, 7, 26, "Shutdown delay:"), DD(13, 27, 7, 12), ST(10, 40, 7, 10, "seconds"),
    ST(4, 1, 10, 26, "Turn-on delay:"), DD(14, 27, 10, 12), ST(8, 40, 10, 10, "seconds"),
    ST(6, 1, 13, 26, "Minimum return capacity:"), DD(15, 27, 13, 12), ST(11, 40, 13, 10, "%"),
    ST(7, 1, 16, 26, "Audible alarm:"), DD(16, 27, 16, 22),
    OKCANCEL(52, 23),
    PBRH(99, 1, ROW(23), 10, "OK"),
};
// The last setting is at 16 = 23 - 7. The hidden button 99 ends at cell 11, well clear of OK at
// 28.
DLG(d9, 9, "Power-Fail Parameters", 52, 23, 1, 2);

// The first three rows are plain text, captions with empty value labels 14 to 16, so they can be
// two half rows apart; the fields below them are spaced by three.
const CtlDef d12_c[] = {
    ST(101, 1, 1, 24, "Firmware revision:"), ST(14, 25, 1, 26, ""),
    ST(10, 1, 3, 24, "Serial number:"), ST(15, 25, 3, 26, ""),
    ST(11, 1, 5, 24, "Manufactured:"), ST(16, 25, 5, 26, ""),
    ST(4, 1, 8, 24, "Upper transfer voltage:"), DD(17, 25, 8, 12), ST(12, 38, 8, 6, "VAC"),
    ST(5, 1, 11, 24, "Lower transfer voltage:"), DD(18, 25, 11, 12), ST(23, 38, 11, 6, "VAC"),
    ST(6, 1, 14, 24, "Line sensitivity:"), DD(19, 25, 14, 12),
    ST(7, 1, 17, 24, "Output voltage:"), DD(20, 25, 17, 12), ST(13, 38, 17, 6, "VAC"),
    ST(8, 1, 20, 24, "UPS identifier:"), ED(21, 25, 20, 12),
    ST(9, 1, 23, 24, "Battery replaced:"), ED(22, 25, 23, 12),
    ST(102, 38, 23, 12, "mm/dd/yy"),
    OKCANCEL(52, 30),
    PBRH(99, 1, ROW(30), 10, "OK"),
};
// The battery date at 23 is the last row that a height of 30 allows.
DLG(d12, 12, "UPS Characteristics", 52, 30, 1, 2);

// The UPS frame ends at 9, one half row below its port field, and the modem frame at 24, which is
// h - 5. The two pairs of radio buttons, 5 with 6 and 9 with 10, are independent of one another.
const CtlDef d14_c[] = {
    GB(201, 1, 1, 52, 8, "UPS"),
    ST(101, 2, 3, 14, "Signalling:"), RB(5, 16, 3, 12, "Simple"), RB(6, 29, 3, 12, "Smart"),
    ST(102, 2, 6, 14, "Port:"), CE(8, 16, 6, 30),
    GB(202, 1, 10, 52, 14, "Paging modem"),
    ST(103, 2, 12, 14, "Dialling:"), RB(9, 16, 12, 12, "Pulse"), RB(10, 29, 12, 12, "Tone"),
    ST(104, 2, 15, 14, "Port:"), CE(12, 16, 15, 30),
    ST(105, 2, 18, 14, "Init string:"), ED(14, 16, 18, 34),
    ST(106, 2, 21, 14, "Speed:"), DD(16, 16, 21, 14),
    OKCANCEL(54, 29),
};
// Shares its title with d31 but not its ids: 10 is the Tone button here and the modem's port type
// there, so code for one cannot serve the other unchanged.
DLG(d14, 14, "Communication Ports", 54, 29, 1, 2);

// Splits a port into type, number and board where d14 has one field. In the UPS frame the number
// is 6 and the board 7, but in the modem frame the number is 12 and the board 11. The table lists
// 12 first, and the focus follows the table, so Tab still goes from left to right.
const CtlDef d31_c[] = {
    GB(201, 1, 1, 56, 11, "UPS"),
    ST(101, 2, 3, 14, "Signalling:"), RB(3, 16, 3, 12, "Simple"), RB(4, 29, 3, 12, "Smart"),
    ST(102, 2, 6, 14, "Port type:"), CE(5, 16, 6, 30),
    ST(103, 2, 9, 14, "Port number:"), ED(6, 16, 9, 10),
    ST(104, 28, 9, 14, "Board number:"), ED(7, 42, 9, 10),
    GB(202, 1, 13, 56, 17, "Paging modem"),
    ST(105, 2, 15, 14, "Dialling:"), RB(8, 16, 15, 12, "Pulse"), RB(9, 29, 15, 12, "Tone"),
    ST(106, 2, 18, 14, "Port type:"), CE(10, 16, 18, 30),
    ST(107, 2, 21, 14, "Port number:"), ED(12, 16, 21, 10),
    ST(108, 28, 21, 14, "Board number:"), ED(11, 42, 21, 10),
    ST(109, 2, 24, 14, "Init string:"), ED(13, 16, 24, 36),
    ST(110, 2, 27, 14, "Speed:"), DD(14, 16, 27, 14),
    OKCANCEL(58, 35),
    PBRH(99, 1, ROW(35), 10, "OK"),
};
// The second frame ends at 13 + 17 = 30, which is h - 5, so another modem row would need a taller
// dialog.
DLG(d31, 31, "Communication Ports", 58, 35, 1, 2);

// Several independent radio groups share this table: 5 to 8, 24 with 25, and the AM and PM pairs
// 13 with 14, 21 with 22 and 31 with 32. The pairs are not visible as such, since TIME makes them
// from its bases 11, 19 and 29.
const CtlDef d8_c[] = {
    GB(201, 1, 1, 62, 13, "Self-test"),
    RB(5, 2, 3, 10, "Never"), RB(6, 13, 3, 14, "At turn-on"), RB(7, 28, 3, 10, "Daily"),
    RB(8, 39, 3, 10, "Weekly"),
    ST(9, 3, 6, 12, "Daily at"), TIME(11, 10, 16, 6),
    ST(15, 3, 9, 12, "Weekly on"), DD(17, 16, 9, 16),
    ST(16, 3, 11, 12, "at"), TIME(19, 18, 16, 11),
    GB(202, 1, 15, 62, 10, "Run-time calibration"),
    RB(24, 2, 17, 10, "Never"), RB(25, 13, 17, 20, "Every month"),
    ST(23, 3, 20, 12, "On the first"), DD(26, 16, 20, 16),
    ST(27, 3, 22, 12, "at"), TIME(29, 28, 16, 22),
    OKCANCEL(64, 30),
};
// The calibration time at 22 ends at 24, its frame at 25, and 25 is h - 5.
DLG(d8, 8, "UPS Tests", 64, 30, 1, 2);

// The degree sign and the C are two literals on purpose: a hex escape takes in every hex digit
// that follows, and C is one, so written together they would form a single value too large for a
// char. The contacts use three ids apiece, 17 + 3k for the check box, then its list and its
// description; contact 3 (k = 2) has 23, 24 and 25.
const CtlDef d16_c[] = {
    ST(101, 1, 1, 20, "Firmware revision:"), ST(4, 21, 1, 30, ""),
    GB(201, 1, 4, 62, 14, "Alarms"),
    CB(7, 2, 6, 30, "Low temperature alarm at"), ED(8, 33, 6, 10), ST(29, 44, 6, 6, "\xB0" "C"),
    CB(9, 2, 9, 30, "High temperature alarm at"), ED(10, 33, 9, 10), ST(30, 44, 9, 6, "\xB0" "C"),
    CB(11, 2, 12, 30, "Low humidity alarm at"), ED(12, 33, 12, 10), ST(31, 44, 12, 6, "%"),
    CB(13, 2, 15, 30, "High humidity alarm at"), ED(14, 33, 15, 10), ST(32, 44, 15, 6, "%"),
    GB(202, 1, 19, 62, 16, "Contacts"),
    ST(102, 15, 21, 12, "Normally"), ST(103, 29, 21, 20, "Description"),
    CB(17, 2, 23, 12, "Contact 1"), DD(18, 15, 23, 13), ED(19, 29, 23, 32),
    CB(20, 2, 26, 12, "Contact 2"), DD(21, 15, 26, 13), ED(22, 29, 26, 32),
    CB(23, 2, 29, 12, "Contact 3"), DD(24, 15, 29, 13), ED(25, 29, 29, 32),
    CB(26, 2, 32, 12, "Contact 4"), DD(27, 15, 32, 13), ED(28, 29, 32, 32),
    OKCANCEL(64, 40),
};
// The contacts frame ends at 19 + 16 = 35 = h - 5.
DLG(d16, 16, "Environment Accessory", 64, 40, 1, 2);

// ---- Logs -----------------------------------------------------------------

const CtlDef d11_c[] = {
    GB(201, 1, 1, 56, 11, "Event log"),
    CB(13, 2, 3, 30, "Log events"),
    ST(5, 3, 6, 16, "File name:"), ED(14, 19, 6, 34),
    ST(6, 3, 9, 16, "Maximum size:"), ED(15, 19, 9, 14), ST(10, 34, 9, 10, "bytes"),
    GB(202, 1, 13, 56, 14, "Data log"),
    CB(16, 2, 15, 30, "Log UPS data"),
    ST(7, 3, 18, 16, "File name:"), ED(17, 19, 18, 34),
    ST(8, 3, 21, 16, "Maximum size:"), ED(18, 19, 21, 14), ST(11, 34, 21, 10, "bytes"),
    ST(9, 3, 24, 16, "Interval:"), ED(19, 19, 24, 14), ST(12, 34, 24, 10, "seconds"),
    OKCANCEL(58, 32),
    PBRH(99, 1, ROW(32), 10, "OK"),
};
// The data log frame ends at 27, which is h - 5. The hidden button 99 occupies cells 1 to 11 at
// the left of the button row.
DLG(d11, 11, "Log Settings", 58, 32, 1, 2);

// The viewers' headings start where the list's columns do once the rows are
// read (the dialogs move them); each is no wider than its column's sample
// ("99/99/99" and its five blanks, "999.9" and its, ...), so they never run
// together.
const CtlDef d18_c[] = {
    ST(6, 1, 1, 8, "Date"), ST(7, 10, 1, 8, "Time"), ST(8, 18, 1, 20, "Event"),
    LB(4, 1, 3, 78, 30),
    PBR(3, 1, ROW(38), 14, "Settings..."), PBR(5, 16, ROW(38), 12, "Erase..."),
    PBR(1, 68, ROW(38), 11, "Close"), PBRH(2, 56, ROW(38), 11, "Cancel"),
};
// Close is id 1 and stands at the far right, where OKCANCEL would put Cancel; the hidden Cancel is
// to its left. Both the default and the cancel id name Close, so they refer to a button that is
// visible from the start.
DLG(d18, 18, "Event Log", 80, 38, 1, 1);

// Ids 1 to 8 mean the same as in d18, except that 8 is a value heading here instead of the event
// text. The degree signs are split from the C for the reason given at d16.
const CtlDef d19_c[] = {
    ST(6, 1, 1, 8, "Date"), ST(7, 10, 1, 8, "Time"), ST(8, 18, 1, 6, "Min V"),
    ST(9, 24, 1, 6, "Max V"), ST(10, 30, 1, 6, "Out V"), ST(11, 37, 1, 6, "Batt V"),
    ST(12, 43, 1, 6, "Freq"), ST(13, 49, 1, 7, "Load %"), ST(14, 56, 1, 7, "UPS \xB0" "C"),
    ST(15, 63, 1, 6, "Amb \xB0" "C"), ST(16, 70, 1, 8, "Hum %"),
    LB(4, 1, 3, 92, 30),
    PBR(3, 1, ROW(38), 14, "Settings..."), PBR(5, 16, ROW(38), 12, "Erase..."),
    PBR(1, 82, ROW(38), 11, "Close"), PBRH(2, 70, ROW(38), 11, "Cancel"),
};
// Close starts at 94 - 12 = 82 and the hidden Cancel at 94 - 24 = 70, the same places as in d18
// for its own width.
DLG(d19, 19, "Data Log", 94, 38, 1, 1);

const DlgDef* const kDialogs[] = {&d7,  &d8,  &d9,  &d10, &d11, &d12, &d13, &d14, &d15,
                                  &d16, &d17, &d18, &d19, &d20, &d21, &d22, &d23, &d24,
                                  &d25, &d26, &d27, &d28, &d29, &d30, &d31};

// ---- Menu bar -------------------------------------------------------------

const MenuItemDef kFile[] = {
    {1033, "Select Server...", 'S'},
    {0, nullptr, 0},
    {32009, "Exit", 'x'},
};
// The letter of an item is one from its title and differs from the others in the menu; Schedule
// uses c because S is taken by the item above it.
const MenuItemDef kServer[] = {
    {1036, "Shutdown Server Now...", 'S'},
    {1035, "Shutdown Schedule...", 'c'},
    {0, nullptr, 0},
    {1049, "Event Actions...", 'E'},
    {1050, "Users...", 'U'},
    {1047, "Communication Ports...", 'P'},
};
// An entry with tag 0 and a null title is a separator; code that walks the items must skip it
// before using the title. Tags are in no order, so find an item by its tag and not by its
// position.
const MenuItemDef kUps[] = {
    {1045, "Characteristics...", 'C'},
    {1046, "Power-Fail Parameters...", 'P'},
    {1056, "UPS Tests...", 'T'},
    {0, nullptr, 0},
    {1058, "Battery Self-Test", 'B'},
    {1059, "Initiate Run Time Calibration", 'R'},
    {1060, "Simulate Power Failure", 'S'},
    {1061, "Lights Test", 'L'},
    {1063, "Put UPS on Bypass", 'y'},
    {0, nullptr, 0},
    {1052, "Environment Accessory...", 'E'},
};
// The letters need to differ just within one menu, so E and S can appear again here.
const MenuItemDef kLogs[] = {
    {1040, "Event Log...", 'E'},
    {1041, "Data Log...", 'D'},
    {0, nullptr, 0},
    {1043, "Log Settings...", 'S'},
};
// A menu of one item is still an array, since ARRAY_N counts it.
const MenuItemDef kOptions[] = {
    {1054, "Display Settings...", 'D'},
};
// The tags of these items must differ from those of the other menus too, because a window keeps
// one map of tags for its whole menu bar.
const MenuItemDef kHelp[] = {
    {1001, "Help Pages", 'H'},
    {1003, "About...", 'A'},
};
// The order here is the order of the menus in the bar. The flag in the third field is set for Help
// alone.
const MenuDef kMenus[] = {
    {"File", 'F', false, kFile, ARRAY_N(kFile)},
    {"Server", 'S', false, kServer, ARRAY_N(kServer)},
    {"UPS", 'U', false, kUps, ARRAY_N(kUps)},
    {"Logs", 'L', false, kLogs, ARRAY_N(kLogs)},
    {"Options", 'O', false, kOptions, ARRAY_N(kOptions)},
    {"Help", 'H', true, kHelp, ARRAY_N(kHelp)},
};
// The number is the rid under which BuiltinMenuBar finds the bar, not the tag of an item.
const MenuBarDef kMenuBar = {1031, kMenus, ARRAY_N(kMenus)};

}  // namespace

// Hands out the static table itself, so the caller must not free it. The count is written without
// a test, so it must point to an int.
const DlgDef* const* BuiltinDialogs(int* count) {
  *count = ARRAY_N(kDialogs);
  return kDialogs;
}

// Null for any rid but 1031, so a caller has to test the result before it walks the menus.
const MenuBarDef* BuiltinMenuBar(int rid) { return rid == kMenuBar.rid ? &kMenuBar : nullptr; }

}  // namespace xvtl
