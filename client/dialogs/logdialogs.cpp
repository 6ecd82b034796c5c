/*
 * Backs two kinds of server log window: a settings form and two read-only viewers with a shared
 * base. The form creates its controls on E_CREATE, refreshes them, and then keeps each group of
 * fields enabled in step with its check box. A viewer fills its list on E_CREATE: FillList calls
 * AddLines in steps of 30 lines, each AddLines gathers text through FetchLines and turns it into
 * rows through AddRows, and the loop stops at the first nonzero answer. The subclasses supply the
 * line format, the headings and the erase code. The reading_ flag links the first request to the
 * single close message sent by Release.
 */
#include "client/dialogs/logdialogs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "client/dialogs/controls.h"
#include "client/dialogs/listcontrols.h"
#include "client/frontend.h"
#include "common/transact.h"

// ---- Log settings ---------------------------------------------------------------

namespace {

constexpr int kEventLogEnabled = 5004;
constexpr int kEventLogName = 5002;
constexpr int kEventLogSize = 5003;
constexpr int kDataLogEnabled = 4004;
constexpr int kDataLogName = 4001;
constexpr int kDataLogSize = 4002;
constexpr int kDataLogInterval = 4003;
constexpr int kTextChars = 127;
constexpr int32_t kMaxLogSize = 750000;
constexpr int32_t kMaxInterval = 2147483647;

// The constructor passes this table to the base class with a length computed from the array
// itself, so an entry can be added here without changing a count elsewhere.
const SettingName kLogSettingNames[] = {
    {kEventLogEnabled, "event log switch"},  {kEventLogName, "event log file name"}, {kEventLogSize, "event log size"},
    {kDataLogEnabled, "data log switch"},    {kDataLogName, "data log file name"},   {kDataLogSize, "data log size"},
    {kDataLogInterval, "data log interval"},
};

// Dialog item ids of the static texts that are enabled and disabled together with each log's
// fields; the two lists share no id, so one check box never affects the other group.
constexpr int kEventLogStatics[] = {5, 6, 10};
constexpr int kDataLogStatics[] = {7, 8, 9, 11, 12};

}  // namespace

XVTConfigLogDialog::XVTConfigLogDialog(UpdateObj* parent, int resource_id, TransactionGroup* group,
                                       XVTListBasedDialog* parent_list)
    : RefusalReportingDialog(kLogSettingNames, sizeof kLogSettingNames / sizeof kLogSettingNames[0], parent,
                             resource_id, group, parent_list) {}

// XVTDialog sees every event first; after that only creation and control events are acted on here.
long XVTConfigLogDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  if (event->type == E_CREATE) {
    event_on_ = new XVTCheckBoxControl(this, kIdEventLogOn, kEventLogEnabled, CF_SERVER);
    event_name_ = new XVTEditTextControl(this, kIdEventLogName, kEventLogName, CF_SERVER, kTextChars);
    event_size_ = new XVTIntegerControl(this, kIdEventLogSize, kEventLogSize, CF_SERVER, 0, kMaxLogSize, kTextChars);
    data_on_ = new XVTCheckBoxControl(this, kIdDataLogOn, kDataLogEnabled, CF_SERVER);
    data_name_ = new XVTEditTextControl(this, kIdDataLogName, kDataLogName, CF_SERVER, kTextChars);
    data_size_ = new XVTIntegerControl(this, kIdDataLogSize, kDataLogSize, CF_SERVER, 0, kMaxLogSize, kTextChars);
    data_interval_ =
        new XVTIntegerControl(this, kIdDataLogInterval, kDataLogInterval, CF_SERVER, 1, kMaxInterval, kTextChars);
    AddControls(this, {event_on_, event_name_, event_size_, data_on_, data_name_, data_size_, data_interval_});
    // The order matters: Refresh needs the controls to be added already, and EnableControls reads
    // the check boxes, so it has to follow Refresh.
    Refresh();
    EnableControls();
    return 0;
  }
  if (event->type != E_CONTROL) return 0;
  int id = event->v.ctl.id;
  if (id == kIdEventLogOn) {
    // Toggle comes before the enabling step because EnableEventLogControls reads the box's state;
    // in the other order the fields would follow the old state.
    event_on_->Toggle();
    EnableEventLogControls();
  } else if (id == kIdDataLogOn) {
    data_on_->Toggle();
    EnableDataLogControls();
  } else if (id == kIdOk || id == kIdSecondOk) {
    // The first field that does not accept its content ends the handling before ApplyAndReport
    // runs, and the dialog stays open.
    for (XVTControl* c : std::initializer_list<XVTControl*>{event_name_, event_size_, data_size_, data_interval_}) {
      if (!c->Accept()) return 0;
    }
    // The window goes away only on ST_OK, so after a refusal the user's entries are still there to
    // correct.
    if (ApplyAndReport() == ST_OK) xvt_vobj_destroy(win);
  } else if (id == kIdCancel) {
    xvt_vobj_destroy(win);
  }
  return 0;
}

void XVTConfigLogDialog::EnableControls() {
  EnableEventLogControls();
  EnableDataLogControls();
}

void XVTConfigLogDialog::EnableEventLogControls() {
  bool on = event_on_->IsChecked();
  for (int id : kEventLogStatics) EnableStatic(id, on);
  EnableControl(event_name_, on);
  EnableControl(event_size_, on);
}

void XVTConfigLogDialog::EnableDataLogControls() {
  // The family comes from the front end, also when the values are staged.
  bool simple = ReadFamily(GetParent()) == kFamilySimple;
  if (simple) data_on_->Disable();
  // A simple-signalling family forces this to false whatever the box shows: with the box checked,
  // the data log's static texts and fields are still disabled.
  bool on = !simple && data_on_->IsChecked();
  for (int id : kDataLogStatics) EnableStatic(id, on);
  ::EnableControls({data_name_, data_size_, data_interval_}, on);
}

// ---- Log viewers ----------------------------------------------------------------

namespace {

// Used both to replace the commas in a row and to space the headings. The two must stay the same
// text, or the headings drift away from their columns.
constexpr const char kDataSeparator[] = "     ";
// The event identifier and its blank, left out of the event log's rows.
constexpr size_t kEventIdChars = 7;
constexpr size_t kShortLine = 6;

// Where each line of `buffer` begins and ends (newlines left out).
template <typename Each>
void ForEachLine(const std::string& buffer, Each each) {
  // For "a\n\nb" the callback gets "a" and "b": the empty line at index 2 is skipped, and the last
  // line needs no newline because a failed find is taken as the end of the buffer.
  size_t start = 0;
  while (start < buffer.size()) {
    size_t end = buffer.find('\n', start);
    if (end == std::string::npos) end = buffer.size();
    if (end > start) each(buffer.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

XVTViewFileDialog::XVTViewFileDialog(UpdateObj* parent, int resource_id, int contents_code, int close_code,
                                     int settings_id, int erase_id)
    : XVTDialog(parent, resource_id),
      contents_code_(contents_code),
      close_code_(close_code),
      settings_id_(settings_id),
      erase_id_(erase_id) {}

XVTViewFileDialog::~XVTViewFileDialog() { list_.reset(); }

long XVTViewFileDialog::HandleEvent(WINDOW win, EVENT* event) {
  XVTDialog::HandleEvent(win, event);
  switch (event->type) {
    case E_CREATE:
      // FillList is virtual and runs on the creation event rather than in the constructor, so the
      // subclass's version is the one called, with its headings and error message.
      FillList();
      break;
    case E_CLOSE:
    case E_DESTROY:
      Release();
      break;
    case E_CONTROL: {
      int id = event->v.ctl.id;
      if (id == kIdOk || id == kIdCancel) {
        Release();
        xvt_vobj_destroy(win);
      } else if (id == settings_id_) {
        if (GetFrontEnd()) GetFrontEnd()->ShowLogSettings(nullptr, nullptr);
      } else if (id == erase_id_) {
        Erase();
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

// Closing by button calls this directly, and the close and destroy events call it as well.
// Clearing the flag before Set means the message goes out once, and a viewer that never asked for
// lines sends nothing.
void XVTViewFileDialog::Release() {
  if (!reading_) return;
  reading_ = false;
  Set(close_code_, "1");
}

int XVTViewFileDialog::MeasureText(const char* text, int length) {
  // The list's own window is measured when there is one, since column positions depend on the font
  // of the rows; the dialog window is only the fallback.
  return xvt_dwin_get_text_width(list_ ? list_->GetWindow() : GetWindow(), text, length);
}

int XVTViewFileDialog::FillList() {
  list_ = std::make_unique<QSXListBoxControl>(this, kIdList, 0, CF_SERVER);
  xvt_scr_set_busy_cursor();
  read_failure_ = 0;
  int answer = 0;
  // AddLines runs at least once, with starts 0, 30, 60 and so on. For a log of 12 lines the
  // requests at 0, 5 and 10 bring text, the one at 15 answers kEndOfLog, and the loop ends after
  // one pass.
  for (int start = 0; answer == 0; start += kLinesPerFetch) answer = AddLines(start);
  // Only an answer other than the end of the log counts as a failure. The function still returns
  // ST_OK, so callers have to look at GetReadFailure.
  if (answer != kEndOfLog) read_failure_ = answer;
  return ST_OK;
}

int XVTViewFileDialog::FetchLines(std::string& buffer, int start) {
  // Set before the first request goes out, so that Release also sends the close message when that
  // request fails.
  reading_ = true;
  for (int i = 0; i < kLinesPerFetch / kLinesPerRequest; ++i, start += kLinesPerRequest) {
    TransactionGroup group(TT_GET);
    auto* item = new TransactionItem(TT_GET, contents_code_, std::to_string(start).c_str());
    group.AddItem(item);
    int st = GetGroup(&group);
    // A request that failed ends the reading: its item still holds the
    // line number it asked for.
    if (st != ST_OK) return st;
    std::string lines = item->GetValue() ? item->GetValue() : "";
    // The server's "0": no lines from there on.
    if (lines.size() <= 1) return kEndOfLog;
    // Answers are joined just as they arrive, so rows are split only where the text itself holds a
    // newline. On an early return the buffer keeps what earlier requests brought.
    buffer += lines;
  }
  return ST_OK;
}

void XVTViewFileDialog::AddRows(const std::string& buffer, std::string (*shown)(const std::string& line)) {
  ForEachLine(buffer, [&](const std::string& line) { list_->AddItem(shown(line).c_str(), false); });
  // Runs after each batch, so the selection ends on the newest row read.
  list_->SelectLast();
}

void XVTViewFileDialog::PlaceHeadings(const int* ids, const char* const* samples, int count, const char* separator) {
  WINDOW list = list_ ? list_->GetWindow() : NULL_WIN;
  RCT list_rect{0, 0, 0, 0};
  xvt_vobj_get_outer_rect(list, &list_rect);
  PNT origin{0, 0};
  // Without a text origin the columns are counted from the list's left edge.
  if (!xvtl_list_get_text_origin(list, &origin)) origin.h = 0;
  // Where each column starts.
  std::vector<int> lefts;
  std::string prefix;
  for (int i = 0; i < count; ++i) {
    // The whole text before a column is measured in one piece, the way a row is drawn. With a list
    // edge of 10, an origin of 2 and a first prefix 60 wide, the columns start at 12 and 72; a
    // first heading 80 wide is then cut to end at 72.
    lefts.push_back(list_rect.left + origin.h + (prefix.empty() ? 0 : MeasureText(prefix.c_str(), -1)));
    prefix += samples[i];
    prefix += separator;
  }
  for (int i = 0; i < count; ++i) {
    WINDOW heading = xvt_win_get_ctl(GetWindow(), ids[i]);
    if (heading == NULL_WIN) continue;
    RCT r{0, 0, 0, 0};
    xvt_vobj_get_outer_rect(heading, &r);
    // A heading keeps its width, but ends where the next column starts, so
    // that it never covers the next heading.
    int right = std::min(lefts[i] + (r.right - r.left), i + 1 < count ? lefts[i + 1] : list_rect.right);
    RCT moved;
    // The outer max keeps the rectangle from turning inside out when a column starts beyond the
    // list's right edge; such a heading gets zero width. Top and bottom stay as they were.
    xvt_rect_set(&moved, static_cast<short>(lefts[i]), r.top, static_cast<short>(std::max(right, lefts[i])), r.bottom);
    xvt_vobj_move(heading, &moved);
  }
}

int XVTViewFileDialog::ConfirmErase(const char* log_name) {
  // Cancel is passed first and so is the default button; the answer 1 means the second button,
  // Erase.
  return xvt_dm_post_ask("Cancel", "Erase", nullptr,
                         "This will erase the entire %s.  You will not be able to recover it.", log_name) == 1
             ? 1
             : 0;
}

void XVTViewFileDialog::EraseLog(const char* log_name, int erase_code) {
  if (!ConfirmErase(log_name)) return;
  if (Set(erase_code, "") != ST_OK) {
    // The rows stay: they are still what the log holds.
    xvt_dm_post_error("The %s could not be erased.", log_name);
    return;
  }
  // The rows are cleared only after the server has accepted the erase, so the list never looks
  // empty while the log still exists.
  list_->Clear();
}

// ---- Event log ------------------------------------------------------------------

XVTEventLogDialog::XVTEventLogDialog(UpdateObj* parent, int resource_id, int contents_code, int close_code,
                                     int settings_id, int erase_id)
    : XVTViewFileDialog(parent, resource_id, contents_code, close_code, settings_id, erase_id) {}

std::string XVTEventLogDialog::ShownLine(const std::string& line) {
  // "123456 text" becomes "text". A line of six characters or fewer is shown whole, while one of
  // exactly seven gives an empty row.
  return line.size() > kShortLine ? line.substr(std::min(kEventIdChars, line.size())) : line;
}

int XVTEventLogDialog::AddLines(int start) {
  std::string buffer;
  int answer = FetchLines(buffer, start);
  // The rows are added before the answer is looked at, so lines read ahead of a failure or the
  // log's end are still shown.
  AddRows(buffer, ShownLine);
  return answer;
}

int XVTEventLogDialog::FillList() {
  // The base version comes first because PlaceHeadings needs the list's window for its position
  // and font.
  XVTViewFileDialog::FillList();
  // Date and time are followed by one blank in the event log's lines.
  static const int kHeadings[] = {6, 7, 8};
  // The last sample may be empty, since no column starts after it and its width is never measured.
  static const char* const kSamples[] = {"99/99/99", "99:99:99", ""};
  PlaceHeadings(kHeadings, kSamples, 3, " ");
  if (GetReadFailure() != ST_OK) xvt_dm_post_error("The whole event log could not be read from the server.");
  return ST_OK;
}

void XVTEventLogDialog::Erase() { EraseLog("event log", kErase); }

// ---- Data log -------------------------------------------------------------------

XVTDataLogDialog::XVTDataLogDialog(UpdateObj* parent, int resource_id, int contents_code, int close_code,
                                   int settings_id, int erase_id)
    : XVTViewFileDialog(parent, resource_id, contents_code, close_code, settings_id, erase_id) {}

std::string XVTDataLogDialog::ShownLine(const std::string& line) {
  std::string shown;
  // Each comma grows into five blanks, four characters more, so the extra 16 covers four commas;
  // with more of them the string simply grows again.
  shown.reserve(line.size() + 16);
  for (char c : line) {
    if (c == ',') {
      shown += kDataSeparator;
    } else {
      shown += c;
    }
  }
  return shown;
}

int XVTDataLogDialog::AddLines(int start) {
  std::string buffer;
  int answer = FetchLines(buffer, start);
  AddRows(buffer, ShownLine);
  return answer;
}

int XVTDataLogDialog::FillList() {
  XVTViewFileDialog::FillList();
  static const int kHeadings[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // As wide as the fields the daemon writes: the date, the time, and the
  // UPS's answers (five characters each, or five blanks).
  static const char* const kSamples[] = {"99/99/99", "99:99:99", "999.9", "999.9", "999.9", "99.99",
                                         "99.99",    "999.9",    "999.9", "99.99", "999.9"};
  // The count must match both arrays. The second heading starts after the 8 characters of the date
  // plus 5 blanks, the third after 26 characters.
  PlaceHeadings(kHeadings, kSamples, 11, kDataSeparator);
  if (GetReadFailure() != ST_OK) xvt_dm_post_error("The whole data log could not be read from the server.");
  return ST_OK;
}

void XVTDataLogDialog::Erase() { EraseLog("data log", kErase); }
