/*
 * Binds a dialog's toolkit controls to item codes and checks what the user types. A constructor
 * looks up the toolkit window, so the dialog's window must exist by then; it then registers with
 * the dialog or reads the configuration, as the flags say. Values come in through Update and the
 * virtual SetValue, and go out through Set, which the flags route. Edit fields pass typing through
 * the virtual IsValid, where subclasses add rules to the base's, and return to the last good text
 * on a refusal. Check boxes and radio groups translate between value texts and checked states.
 */
#include "client/dialogs/controls.h"

#include <cstdlib>
#include <cstring>

#include "client/dialogs/dialog.h"
#include "common/config.h"
#include "common/event.h"
#include "common/utils.h"

namespace {

constexpr const char kDateChars[] = "01234567890/";
// Admits the characters in any position; IsValidNumber then checks where the sign and the point
// stand.
constexpr const char kNumberChars[] = "01234567890+-.";
constexpr const char kIntegerChars[] = "01234567890+-";
constexpr int kDateLength = 8;
// Selects the whole text of a field, however long.
constexpr int kWholeText = 32767;

bool HasAny(const char* text, const char* chars) { return std::strpbrk(text, chars) != nullptr; }

}  // namespace

std::string ReadTitle(WINDOW win, int max_chars) {
  // The extra character leaves room for the terminator. The buffer is then shortened to the text
  // before the first NUL, so the result carries no padding.
  std::string buf(static_cast<size_t>(max_chars) + 1, '\0');
  if (!xvt_vobj_get_title(win, &buf[0], max_chars + 1)) return std::string();
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

void MoveWindowTo(WINDOW win, const int rect[4]) {
  RCT r;
  // xvt_rect_set takes left, top, right, bottom, while the array holds top, left, bottom, right;
  // hence the index order 1, 0, 3, 2.
  xvt_rect_set(&r, static_cast<short>(rect[1]), static_cast<short>(rect[0]), static_cast<short>(rect[3]),
               static_cast<short>(rect[2]));
  xvt_vobj_move(win, &r);
}

void GetWindowRect(WINDOW win, int rect[4]) {
  RCT r{0, 0, 0, 0};
  xvt_vobj_get_outer_rect(win, &r);
  rect[0] = r.top;
  rect[1] = r.left;
  rect[2] = r.bottom;
  rect[3] = r.right;
}

bool IsFocusOnly(const EVENT* event) {
  // The type is tested first because the edit member of the control data has meaning for WC_EDIT
  // alone; events of other control types answer false and so count as changes.
  return event && event->type == E_CONTROL && event->v.ctl.ci.type == WC_EDIT &&
         event->v.ctl.ci.v.edit.focus_change;
}

// ---- XVTControl -------------------------------------------------------------------

XVTControl::XVTControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags)
    : dialog_(dialog), control_id_(control_id), item_code_(item_code), flags_(flags) {
  window_ = dialog_ ? xvt_win_get_ctl(dialog_->GetWindow(), control_id) : NULL_WIN;
  if (window_ != NULL_WIN) xvt_vobj_set_data(window_, reinterpret_cast<long>(this));
  // Code 0 means bound to no item: the window is still found and tagged, but nothing is registered
  // or read.
  if (item_code_ == 0) return;
  if (flags_ & CF_SERVER) {
    // Remembers whether the registration succeeded, so that the destructor undoes just what was
    // done here.
    registered_ = dialog_ && dialog_->Register(item_code_, this) == ST_OK;
  } else if (flags_ & CF_LOCAL_INI) {
    std::string text;
    ConfigGet(Cfg(item_code_), text);
    // The ini text is kept but not shown here: during this constructor a virtual SetValue would
    // still be the base's, which does nothing. A subclass that wants it shown does so in its own
    // constructor, as the check box does.
    value_.Assign(text.c_str());
  }
}

XVTControl::~XVTControl() {
  // Uses the dialog pointer, so a registered control must be destroyed before its dialog.
  if (registered_) dialog_->Unregister(item_code_, this);
  // The data is cleared only while it still points to this object; if another control object has
  // since been tied to the same window, its link stays.
  if (window_ != NULL_WIN && xvt_vobj_get_data(window_) == reinterpret_cast<long>(this)) {
    xvt_vobj_set_data(window_, 0);
  }
}

int XVTControl::Update(Event* event) {
  if (event && event->GetCode() == item_code_) SetValue(event->GetValue());
  return ST_OK;
}

int XVTControl::Set(int code, const char* value) {
  // Tested first, so read-only wins over both other flags, and the caller gets ST_OK although
  // nothing is written.
  if (flags_ & CF_READ_ONLY) return ST_OK;
  if (flags_ & CF_SERVER) return dialog_ ? dialog_->Set(code, value) : ST_NO_NODE;
  if (flags_ & CF_LOCAL_INI) return ConfigSet(Cfg(code), value);
  return ST_OK;
}

int XVTControl::Get(int code, std::string& value) { return dialog_ ? dialog_->Get(code, value) : ST_NO_NODE; }

int XVTControl::OnControlEvent(EVENT* event) {
  if (!IsFocusOnly(event)) modified_ = 1;
  return ST_OK;
}

void XVTControl::Enable() {
  xvt_vobj_set_enabled(window_, TRUE);
  enabled_ = 1;
}

void XVTControl::Disable() {
  xvt_vobj_set_enabled(window_, FALSE);
  enabled_ = 0;
}

void XVTControl::Move(const int rect[4]) { MoveWindowTo(window_, rect); }

void XVTControl::GetRect(int rect[4]) const { GetWindowRect(window_, rect); }

int XVTControl::SetValue(const char*) { return ST_OK; }

int XVTControl::GetValue(std::string& value) {
  // With no kept text the caller's string stays as it was, and the answer is still ST_OK.
  if (!value_.IsNull()) value = value_.Str();
  return ST_OK;
}

// ---- Text -------------------------------------------------------------------------

XVTTextControl::XVTTextControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags)
    : XVTControl(dialog, control_id, item_code, flags) {}

// The answer is the kept text itself, so the next ReadText or SetText on this control replaces it.
const char* XVTTextControl::ReadText() {
  KeepValue(ReadTitle(GetWindow()).c_str());
  return KeptValue();
}

int XVTTextControl::SetText(const char* text) {
  KeepValue(text ? text : "");
  xvt_vobj_set_title(GetWindow(), KeptValue());
  return ST_OK;
}

int XVTTextControl::GetValue(std::string& value) {
  value = ReadText();
  return ST_OK;
}

int XVTTextControl::Accept() { return Set(GetCode(), ReadText()); }

// ---- Edit -------------------------------------------------------------------------

XVTEditTextControl::XVTEditTextControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags,
                                       int max_length)
    : XVTTextControl(dialog, control_id, item_code, flags), max_length_(max_length) {
  // Starts from the title the field already has, so that a refusal of the very first typing has a
  // text to go back to.
  last_good_ = ReadTitle(GetWindow());
}

bool XVTEditTextControl::IsValid(const char* text, int) {
  return max_length_ == 0 || !text || static_cast<int>(std::strlen(text)) <= max_length_;
}

int XVTEditTextControl::SetText(const char* text) {
  if (!IsValid(text, VM_SHOW)) return ST_OK;
  last_good_.clear();
  if (text) {
    KeepValue(text);
    last_good_ = text;
    xvt_vobj_set_title(GetWindow(), text);
  } else {
    // Only the field and the last good text are emptied; the kept value stays as it was.
    xvt_vobj_set_title(GetWindow(), "");
  }
  return ST_OK;
}

int XVTEditTextControl::OnControlEvent(EVENT* event) {
  if (IsFocusOnly(event)) return ST_OK;
  // ReadTitle stops at kTitleChars, so a limit has to be below 128 to be noticed: with a limit of
  // 127, a longer text reads as 128 characters and is refused.
  std::string title = ReadTitle(GetWindow());
  if (IsValid(title.c_str(), VM_TYPING)) {
    last_good_ = title;
    SetModified(true);
  } else {
    RestoreLastGoodText();
    xvt_scr_beep();
  }
  return ST_OK;
}

void XVTEditTextControl::RestoreLastGoodText() {
  xvt_vobj_set_title(GetWindow(), last_good_.c_str());
  int end = static_cast<int>(last_good_.size());
  xvt_ctl_set_text_sel(GetWindow(), end, end);
}

// Reads the title directly, so the kept value does not change. The answer is 1 for valid, not a
// status as in XVTTextControl::Accept.
int XVTEditTextControl::Accept() { return IsValid(ReadTitle(GetWindow()).c_str(), VM_SHOW) ? 1 : 0; }

// The new limit counts from the next check; the text now in the field is not checked again.
int XVTEditTextControl::SetMaxLength(int max_length) {
  int old = max_length_;
  max_length_ = max_length;
  return old;
}

// ---- Filtered, date ------------------------------------------------------------------

XVTFilteredControl::XVTFilteredControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags,
                                       const char* allowed, const char* excluded, int max_length)
    : XVTEditTextControl(dialog, control_id, item_code, flags, max_length), allowed_(allowed), excluded_(excluded) {}

bool XVTFilteredControl::IsValid(const char* text, int mode) {
  if (!XVTEditTextControl::IsValid(text, mode)) return false;
  if (!text) return true;
  if (excluded_ && HasAny(text, excluded_)) return false;
  // The run of allowed characters must cover the whole text: for "12a" with digits allowed the run
  // is 2 and the length 3, so it fails. An empty text passes, 0 against 0.
  if (allowed_ && std::strspn(text, allowed_) != std::strlen(text)) return false;
  return true;
}

int XVTFilteredControl::Accept() {
  if (!IsEnabled()) return 1;
  // VM_ON_OK lets the numeric subclasses post their message before the text is selected for
  // retyping.
  if (IsValid(ReadText(), VM_ON_OK)) return 1;
  xvt_ctl_set_text_sel(GetWindow(), 0, kWholeText);
  return 0;
}

XVTDateControl::XVTDateControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags)
    : XVTFilteredControl(dialog, control_id, item_code, flags, kDateChars, nullptr, kDateLength) {}

// ---- Number, integer ------------------------------------------------------------------

XVTNumberControl::XVTNumberControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags,
                                   double minimum, double maximum, int max_length)
    : XVTFilteredControl(dialog, control_id, item_code, flags, kNumberChars, nullptr, max_length),
      minimum_(minimum),
      maximum_(maximum < minimum ? minimum : maximum) {}

bool XVTNumberControl::IsValidNumber(const char* text, int mode) {
  if (!XVTFilteredControl::IsValid(text, mode)) return false;
  const char* t = text ? text : "";
  bool form = true;
  if (text) {
    if (minimum_ >= 0 && std::strchr(t, '-')) form = false;
    if (maximum_ < 0 && t[0] != '-') form = false;
    // A sign may stand only once and only in front: "-5" passes this test, "1-2" and "+-5" fail.
    if (form && HasAny(t, "+-")) form = (t[0] == '+' || t[0] == '-') && !HasAny(t + 1, "+-");
    const char* dot = std::strchr(t, '.');
    if (dot && std::strchr(dot + 1, '.')) form = false;
  }
  if (!form) {
    if (mode == VM_ON_OK) xvt_dm_post_error("%s Is Not A Valid Number", t);
    return false;
  }
  // The range must wait until typing is over: with a range of 10 to 99, the "5" on the way to "50"
  // would otherwise be refused.
  if (mode == VM_TYPING) return true;
  // atof gives 0 for an empty text or a lone sign, so these pass only when the range includes 0.
  double v = std::atof(t);
  if (v < minimum_ || v > maximum_) {
    if (mode == VM_ON_OK) xvt_dm_post_error("Value must be between %f and %f", minimum_, maximum_);
    return false;
  }
  return true;
}

bool XVTNumberControl::IsValid(const char* text, int mode) { return IsValidNumber(text, mode); }

XVTIntegerControl::XVTIntegerControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags,
                                     int32_t minimum, int32_t maximum, int max_length)
    : XVTNumberControl(dialog, control_id, item_code, flags, minimum, maximum, max_length) {
  // Replaces the number set passed by the base constructor with one that has no point, so "1.5"
  // fails the character filter.
  SetAllowed(kIntegerChars);
}

bool XVTIntegerControl::IsValid(const char* text, int mode) {
  if (mode != VM_ON_OK) return IsValidNumber(text, mode);
  // VM_SHOW applies the same form and range rules as VM_ON_OK but without messages, so a refusal
  // posts just the one message below, with whole-number bounds.
  if (IsValidNumber(text, VM_SHOW)) return true;
  xvt_dm_post_error("Value must be between %ld and %ld", static_cast<long>(GetMinimum()),
                    static_cast<long>(GetMaximum()));
  return false;
}

// ---- Buttons, check boxes ------------------------------------------------------------

XVTButtonControl::XVTButtonControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags)
    : XVTTextControl(dialog, control_id, item_code, flags) {}

bool XVTButtonControl::IsChecked() const { return xvt_ctl_is_checked(GetWindow()) != FALSE; }

int XVTButtonControl::GetValue(std::string& value) {
  value = IsChecked() ? "Yes" : "No";
  return ST_OK;
}

XVTCheckBoxControl::XVTCheckBoxControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags)
    : XVTButtonControl(dialog, control_id, item_code, flags) {
  // The base constructor has already read the ini text into the kept value. If that is NULL,
  // SetValue takes it as "" and clears the box.
  if (flags == CF_LOCAL_INI) SetValue(KeptValue());
}

int XVTCheckBoxControl::SetValue(const char* text) {
  const char* t = text ? text : "";
  // "yes", "1" and "01" check the box; "2" and "true" clear it, since atoi gives 2 and 0. The
  // "yes" and "no" written by Accept read back correctly.
  SetChecked(strcmpi(t, "YES") == 0 || std::atoi(t) == 1);
  return ST_OK;
}

void XVTCheckBoxControl::SetChecked(bool checked) { xvt_ctl_set_checked(GetWindow(), checked ? TRUE : FALSE); }

void XVTCheckBoxControl::Toggle() { SetChecked(!IsChecked()); }

int XVTCheckBoxControl::Accept() { return Set(GetCode(), IsChecked() ? "yes" : "no"); }

// ---- Radio buttons -------------------------------------------------------------------

XVTRadioButtonControl::XVTRadioButtonControl(XVTDialog* dialog, const int* control_ids, int count, int item_code,
                                             uint32_t flags, const char* choices)
    : XVTControl(dialog, 0, item_code, flags) {
  // ids_ and windows_ stay parallel: the same index names one button in both, and its value text
  // in choices_.
  for (int i = 0; i < count; ++i) {
    ids_.push_back(control_ids[i]);
    windows_.push_back(dialog ? xvt_win_get_ctl(dialog->GetWindow(), control_ids[i]) : NULL_WIN);
  }
  // Every position counts: an empty choice stays the value of its button.
  std::string all = choices ? choices : "";
  size_t start = 0;
  // For "A,,C" the comma positions 1 and 2 yield "A" and "", and the rest yields "C". A NULL or
  // empty list yields one empty choice.
  for (;;) {
    size_t comma = all.find(',', start);
    choices_.push_back(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

void XVTRadioButtonControl::Enable() {
  // The base version would reach only its single window, so a group has to go through its own
  // list.
  for (WINDOW w : windows_) xvt_vobj_set_enabled(w, TRUE);
  SetEnabledFlag(true);
}

void XVTRadioButtonControl::Disable() {
  for (WINDOW w : windows_) xvt_vobj_set_enabled(w, FALSE);
  SetEnabledFlag(false);
}

void XVTRadioButtonControl::CheckButton(int control_id) {
  for (size_t i = 0; i < ids_.size(); ++i) {
    if (ids_[i] == control_id) {
      // The toolkit needs the whole group to clear the other buttons. An id outside the group
      // never gets here and leaves the modified flag alone.
      xvt_ctl_check_radio_button(windows_[i], windows_.data(), static_cast<int>(windows_.size()));
      SetModified(true);
      return;
    }
  }
}

int XVTRadioButtonControl::SetValue(const char* text) {
  if (!text) return ST_OK;
  // Stops at the shorter list, so choices beyond the last button are ignored; of equal choices the
  // first wins.
  for (size_t i = 0; i < choices_.size() && i < ids_.size(); ++i) {
    if (strcmpi(choices_[i].c_str(), text) == 0) {
      CheckButton(ids_[i]);
      break;
    }
  }
  return ST_OK;
}

int XVTRadioButtonControl::GetCheckedIndex() const {
  for (size_t i = 0; i < windows_.size(); ++i) {
    if (xvt_ctl_is_checked(windows_[i])) return static_cast<int>(i);
  }
  return -1;
}

int XVTRadioButtonControl::GetCheckedId() const {
  int i = GetCheckedIndex();
  return i < 0 ? -1 : ids_[i];
}

bool XVTRadioButtonControl::HasButton(int control_id) const {
  for (int id : ids_) {
    if (id == control_id) return true;
  }
  return false;
}

int XVTRadioButtonControl::GetValue(std::string& value) {
  int i = GetCheckedIndex();
  // With nothing checked, index -1 becomes 0 and the first choice is answered. A button beyond the
  // last choice gives an empty text.
  size_t at = i < 0 ? 0 : static_cast<size_t>(i);
  value = at < choices_.size() ? choices_[at] : std::string();
  return ST_OK;
}
