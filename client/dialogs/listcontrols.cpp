/*
 * Fills, selects and reads the list, combo, time and chooser controls by keeping a vector of row
 * objects in step with the toolkit's rows. Incoming events reach a combo through Update: the list
 * code's value adds rows, the control's own code sets the kept value, and adding a row selects the
 * kept value again. Accept sends the selected value back through Set. The time control and the
 * chooser hold smaller controls and join their contents into one text. Row indexes must match the
 * toolkit's, so rows are added and removed through the list box's own methods.
 */
#include "client/dialogs/listcontrols.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/dialogs/dialog.h"
#include "common/calendar.h"
#include "common/event.h"
#include "common/qlist.h"
#include "common/utils.h"

namespace {

constexpr const char kWeekdays[] = "Monday,Tuesday,Wednesday,Thursday,Friday,Saturday,Sunday";
constexpr int kWholeText = 32767;

// Ignores case and looks at no more than the first kTitleChars characters, so two longer texts
// that differ only after that point count as the same row or translation.
bool SameText(const std::string& a, const char* b) { return strnicmp(a.c_str(), b, kTitleChars) == 0; }

// What both combo kinds do with an event: the list code's value fills the
// rows and the kept value is selected again; the own code's value is shown.
template <typename Combo>
void ComboUpdate(Combo* combo, int list_code, const char* kept, Event* event) {
  if (!event) return;
  // A list code of 0 means the combo has no list, so the test for 0 comes first and such a combo
  // reacts to its own code alone.
  if (list_code != 0 && event->GetCode() == list_code) {
    // The kept text belongs to the control and SetValue stores it anew, so a copy is taken before
    // the rows are added.
    std::string keep = kept ? kept : "";
    combo->SetList(event->GetValue());
    if (kept) combo->SetValue(keep.c_str());
  } else if (event->GetCode() == combo->GetCode()) {
    combo->SetValue(event->GetValue());
  }
}

}  // namespace

// ---- List codes ----------------------------------------------------------------

ListCodeLink::ListCodeLink(XVTDialog* dialog, uint32_t flags, int list_code, UpdateObj* control)
    : dialog_(dialog), control_(control), code_(list_code) {
  // The outcome is remembered because the destructor may undo only a registration that was really
  // made; a refused one leaves the link inert.
  registered_ = list_code != 0 && (flags & CF_SERVER) && dialog && dialog->Register(list_code, control) == ST_OK;
}

ListCodeLink::~ListCodeLink() {
  // Uses the dialog pointer, so the dialog must still exist when a registered link is destroyed.
  if (registered_) dialog_->Unregister(code_, control_);
}

// ---- Rows -------------------------------------------------------------------------

QSXListObj::QSXListObj(QSXListBoxControl* owner, const char* value, const char* display, int index)
    : owner_(owner), value_(value ? value : ""), display_(display ? display : ""), index_(index) {}

void QSXListObj::SetText(const char* text) {
  if (!text) return;
  value_ = text;
  display_ = owner_->Translate(text);
  WINDOW win = owner_->GetWindow();
  // Has to be read before the row is taken out, since afterwards the index no longer tells whether
  // this row was the selected one.
  bool selected = xvt_list_get_sel_index(win) == index_;
  xvt_list_rem(win, index_);
  xvt_list_add(win, index_, display_.c_str());
  if (selected) xvt_list_set_sel(win, index_, TRUE);
}

// ---- List box ---------------------------------------------------------------------

QSXListBoxControl::QSXListBoxControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags)
    : XVTControl(dialog, control_id, item_code, flags) {}

QSXListBoxControl::~QSXListBoxControl() = default;

// Works in both directions with one table. With the pairs 1/Low and 2/High, "1" gives "Low",
// "high" gives "2", and "3" comes back unchanged. An empty value ends the first pass and an empty
// display text ends the second, so pairs stored behind such an entry are not reached in that pass.
std::string QSXListBoxControl::Translate(const char* text) const {
  if (!text) return std::string();
  for (const auto& pair : translations_) {
    if (pair.first.empty()) break;
    if (SameText(pair.first, text)) return pair.second;
  }
  // Reached only when no value matched, so a text that is both a value and another pair's display
  // text is taken as a value: with A/B and B/C, "B" gives "C".
  for (const auto& pair : translations_) {
    if (pair.second.empty()) break;
    if (SameText(pair.second, text)) return pair.first;
  }
  return text;
}

int QSXListBoxControl::AddTranslation(const char* value, const char* display) {
  if (translations_.size() >= static_cast<size_t>(kMaxTranslations)) return kNotFound;
  translations_.emplace_back(value ? value : "", display ? display : "");
  return ST_OK;
}

// Finds the row by its stored index, which AddItem and RemoveItem keep equal to the toolkit's row
// number.
QSXListObj* QSXListBoxControl::RowAt(int index) const {
  for (const auto& row : rows_) {
    if (row->GetIndex() == index) return row.get();
  }
  return nullptr;
}

int QSXListBoxControl::AddItem(const char* value, bool select) {
  if (!value) return ST_OK;
  std::string text = value;
  std::string display = Translate(value);
  // The index is the row count before the push, so a fourth row gets 3, the same place the toolkit
  // gives it when -1 appends it below.
  rows_.push_back(std::make_unique<QSXListObj>(this, text.c_str(), display.c_str(), static_cast<int>(rows_.size())));
  xvt_list_add(GetWindow(), -1, display.c_str());
  // Stays true after Clear; the weekday combo relies on it to add its days only once.
  ever_filled_ = true;
  if (select) {
    SelectItem(text.c_str());
  } else if (KeptValue()) {
    // SelectItem is virtual, and in the edit combo it adds a missing row and so calls AddItem
    // again. That nested call ends because its own row is already in the vector when it selects
    // the kept value.
    std::string kept = KeptValue();
    SelectItem(kept.c_str());
  }
  return ST_OK;
}

int QSXListBoxControl::RemoveItem(const char* value) {
  if (!value) return kNotFound;
  for (auto it = rows_.begin(); it != rows_.end(); ++it) {
    if (!SameText((*it)->GetText(), value)) continue;
    int index = (*it)->GetIndex();
    xvt_list_rem(GetWindow(), index);
    // Closes the gap the toolkit has closed too: after removing index 1 from rows 0, 1, 2, the
    // last row becomes 1. Without this RowAt would return the wrong row for a selection.
    for (auto& row : rows_) {
      if (row->GetIndex() > index) row->SetIndex(row->GetIndex() - 1);
    }
    rows_.erase(it);
    // A removal restarts the iteration, so a NextRow loop that removes rows begins again at the
    // first row.
    cursor_ = 0;
    return ST_OK;
  }
  return kNotFound;
}

int QSXListBoxControl::RemoveSelectedItem() {
  std::string value;
  if (GetSelectedValue(value) == ST_OK) RemoveItem(value.c_str());
  return ST_OK;
}

// The kept value and the translations survive, so refilling the list selects the same value again
// once its row is back.
void QSXListBoxControl::Clear() {
  rows_.clear();
  cursor_ = 0;
  xvt_list_clear(GetWindow());
}

QSXListObj* QSXListBoxControl::FindRow(const char* value) const {
  if (!value) return nullptr;
  for (const auto& row : rows_) {
    if (SameText(row->GetText(), value)) return row.get();
  }
  return nullptr;
}

int QSXListBoxControl::SelectItem(const char* value) {
  QSXListObj* row = FindRow(value);
  if (!row) return kNotFound;
  xvt_list_set_sel(GetWindow(), row->GetIndex(), TRUE);
  return ST_OK;
}

int QSXListBoxControl::GetSelectedValue(std::string& value) {
  QSXListObj* row = GetSelectedRow();
  if (!row) return ST_NO_VALUE;
  value = row->GetText();
  return ST_OK;
}

int QSXListBoxControl::GetSelectedText(std::string& text) const {
  QSXListObj* row = GetSelectedRow();
  if (!row) return ST_NO_VALUE;
  text = row->GetAltText();
  return ST_OK;
}

int QSXListBoxControl::GetSelectedIndex() const { return xvt_list_get_sel_index(GetWindow()); }

int QSXListBoxControl::SelectIndex(int index) {
  // Checks against the toolkit's count, so on an empty list index 0 is refused and SelectFirst
  // answers ST_NO_VALUE.
  if (index < 0 || index + 1 > xvt_list_count_all(GetWindow())) return ST_NO_VALUE;
  return xvt_list_set_sel(GetWindow(), index, TRUE) ? ST_OK : ST_NO_VALUE;
}

int QSXListBoxControl::SelectFirst() { return SelectIndex(0); }

int QSXListBoxControl::SelectLast() {
  int n = xvt_list_count_all(GetWindow());
  return n > 0 ? SelectIndex(n - 1) : ST_NO_VALUE;
}

QSXListObj* QSXListBoxControl::GetSelectedRow() const {
  int index = GetSelectedIndex();
  return index < 0 ? nullptr : RowAt(index);
}

// The position is a member of the list box, so two loops over the same box cannot be nested. Rows
// appended during a loop are still visited.
QSXListObj* QSXListBoxControl::FirstRow() {
  cursor_ = 0;
  return NextRow();
}

QSXListObj* QSXListBoxControl::NextRow() {
  if (cursor_ >= rows_.size()) return nullptr;
  return rows_[cursor_++].get();
}

int QSXListBoxControl::SetValue(const char* text) {
  if (!text) return ST_OK;
  std::string copy = text;  // the text may be the kept value itself
  // Kept even when no row has the value yet: after setting "B" on an empty list, adding the row
  // "B" later selects it.
  KeepValue(copy.c_str());
  SelectItem(copy.c_str());
  return ST_OK;
}

int QSXListBoxControl::GetValue(std::string& value) {
  GetSelectedValue(value);
  return ST_OK;
}

int QSXListBoxControl::Accept() {
  std::string value;
  // Goes through the virtual GetSelectedValue, so for an edit combo the typed text is what gets
  // sent, whether or not a row is selected.
  if (GetSelectedValue(value) != ST_OK) return ST_NO_VALUE;
  return Set(GetCode(), value.c_str());
}

// ---- Combo boxes ------------------------------------------------------------------

QSXComboBoxControl::QSXComboBoxControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags,
                                       int list_code)
    : QSXListBoxControl(dialog, control_id, item_code, flags), list_code_(dialog, flags, list_code, this) {}

// AddItem does not look for duplicates, so each call appends all its elements after the rows
// already there.
void QSXComboBoxControl::SetList(const char* text) {
  TokenString elements(text, ",");
  for (char* e = elements.NextToken(); e; e = elements.NextToken()) AddItem(e, false);
}

int QSXComboBoxControl::Update(Event* event) {
  ComboUpdate(this, list_code_.Code(), KeptValue(), event);
  return ST_OK;
}

QSXWeekdayComboBoxControl::QSXWeekdayComboBoxControl(XVTDialog* dialog, int control_id, int item_code,
                                                     uint32_t flags)
    : QSXComboBoxControl(dialog, control_id, item_code, flags, 0) {}

int QSXWeekdayComboBoxControl::Update(Event* event) {
  // Done before the event is handled, so the day it carries already has a row to select. A null
  // event fills the list as well.
  if (!EverFilled()) SetList(kWeekdays);
  return QSXComboBoxControl::Update(event);
}

QSXEditComboBoxControl::QSXEditComboBoxControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags,
                                               int list_code)
    : QSXListBoxControl(dialog, control_id, item_code, flags), list_code_(dialog, flags, list_code, this) {}

int QSXEditComboBoxControl::Update(Event* event) {
  ComboUpdate(this, list_code_.Code(), KeptValue(), event);
  return ST_OK;
}

int QSXEditComboBoxControl::SetValue(const char* text) {
  if (!text) return ST_OK;
  std::string copy = text;
  // The base method keeps the value and then calls SelectItem, which resolves to the override
  // below and adds a missing row. With the pair 1/Low, setting "1" adds a row shown as "Low", the
  // title becomes "Low", and GetSelectedValue turns that back into "1".
  QSXListBoxControl::SetValue(copy.c_str());
  xvt_vobj_set_title(GetWindow(), Translate(copy.c_str()).c_str());
  return ST_OK;
}

int QSXEditComboBoxControl::SelectItem(const char* text) {
  if (!text) return ST_OK;
  for (const auto& row : Rows()) {
    // Both texts are compared so that a typed display text does not get a second row beside the
    // value it stands for.
    if (SameText(row->GetAltText(), text) || SameText(row->GetText(), text)) return ST_OK;
  }
  return AddItem(text, false);
}

// Reads the edit text and ignores the row selection. It succeeds even for an empty text, so Accept
// in this class does not stop with ST_NO_VALUE.
int QSXEditComboBoxControl::GetSelectedValue(std::string& value) {
  std::string shown = ReadTitle(GetWindow());
  value = Translate(shown.c_str());
  return ST_OK;
}

void QSXEditComboBoxControl::SetList(const char* text) {
  // The elements are values: AddItem shows each as its translation.
  TokenString elements(text, ",");
  for (char* e = elements.NextToken(); e; e = elements.NextToken()) AddItem(e, false);
}

int QSXEditComboBoxControl::CheckLength(int maximum) {
  if (!IsEnabled()) return 1;
  std::string value;
  GetValue(value);
  // The translated value is measured, not the text on screen: with the pair 1/Low, "Low" counts as
  // one character.
  if (static_cast<int>(value.size()) <= maximum) return 1;
  xvt_ctl_set_text_sel(GetWindow(), 0, kWholeText);
  xvt_dm_post_error("String may not exceed %d characters.", maximum);
  return 0;
}

// ---- Time -------------------------------------------------------------------------

QSXTimeControl::QSXTimeControl(XVTDialog* dialog, int base_id, int item_code, uint32_t flags)
    : XVTControl(dialog, base_id, item_code, flags), base_(base_id) {
  // The parts carry item code 0; only the time control as a whole has the real code. With base 100
  // the ids are 100 for the hour, 101 for the minute, 102 for AM and 103 for PM.
  hour_ = std::make_unique<XVTIntegerControl>(dialog, base_id, 0, CF_SERVER, 1, 12, 2);
  minute_ = std::make_unique<XVTIntegerControl>(dialog, base_id + 1, 0, CF_SERVER, 0, 59, 2);
  // The order matters: GetValue takes checked index 1 as PM.
  const int ids[] = {base_id + 2, base_id + 3};
  am_pm_ = std::make_unique<XVTRadioButtonControl>(dialog, ids, 2, 0, CF_SERVER, "AM,PM");
}

QSXTimeControl::~QSXTimeControl() = default;

void QSXTimeControl::Enable() {
  hour_->Enable();
  minute_->Enable();
  am_pm_->Enable();
  // The parts have been switched one by one, and the hour field already covers the window with the
  // base id, so only the control's own flag is left to set.
  SetEnabledFlag(true);
}

void QSXTimeControl::Disable() {
  hour_->Disable();
  minute_->Disable();
  am_pm_->Disable();
  SetEnabledFlag(false);
}

// Answers 1 when both fields accept and 0 otherwise.
int QSXTimeControl::Accept() { return hour_->Accept() && minute_->Accept() ? 1 : 0; }

// "9:05 PM" is split into "9", "05" and "PM". Only the first letter of the last part counts: a or
// A checks AM, anything else checks PM.
int QSXTimeControl::SetValue(const char* text) {
  if (!text) return ST_OK;
  TokenString parts(text, ":");
  const char* hour = parts.NextToken();
  const char* minute = parts.NextToken(" ");
  const char* half = parts.NextToken();
  if (hour) hour_->SetText(hour);
  if (minute) minute_->SetText(minute);
  if (half) CheckAmPm(half[0] == 'a' || half[0] == 'A' ? base_ + 2 : base_ + 3);
  return ST_OK;
}

int QSXTimeControl::GetValue(std::string& value) {
  std::string hour, minute;
  hour_->GetValue(hour);
  minute_->GetValue(minute);
  // Having no button checked gives an index other than 1 and so falls to AM. Hour 9, minute 5 and
  // PM give "09:05 PM".
  const char* half = am_pm_->GetCheckedIndex() == 1 ? "PM" : "AM";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d:%02d %s", hour.empty() ? 1 : std::atoi(hour.c_str()),
                minute.empty() ? 0 : std::atoi(minute.c_str()), half);
  value = buf;
  return ST_OK;
}

bool QSXTimeControl::IsModified() const {
  return XVTControl::IsModified() || hour_->IsModified() || minute_->IsModified() || am_pm_->IsModified();
}

void QSXTimeControl::CheckAmPm(int control_id) { am_pm_->CheckButton(control_id); }

bool QSXTimeControl::IsAmPm(int control_id) const { return am_pm_->HasButton(control_id); }

// ---- Chooser ----------------------------------------------------------------------

QSXListChooserControl::QSXListChooserControl(XVTDialog* dialog, int base_id, int chosen_code, int available_code,
                                             uint32_t flags, int edit_code)
    : XVTControl(dialog, base_id, chosen_code, flags),
      base_(base_id),
      available_code_(available_code),
      chosen_code_(chosen_code),
      edit_code_(edit_code) {
  available_ = std::make_unique<QSXListBoxControl>(dialog, base_id + 4, available_code, CF_SERVER);
  chosen_ = std::make_unique<QSXListBoxControl>(dialog, base_id, chosen_code, CF_SERVER);
}

QSXListChooserControl::~QSXListChooserControl() = default;

WINDOW QSXListChooserControl::Button(int offset) const {
  return GetDialog() ? xvt_win_get_ctl(GetDialog()->GetWindow(), base_ + offset) : NULL_WIN;
}

bool QSXListChooserControl::HasControlId(int control_id) const {
  return control_id >= base_ && control_id <= base_ + 4;
}

int QSXListChooserControl::OnControlEvent(EVENT* event) {
  if (!event || event->type != E_CONTROL) return 1;
  // The ids are consecutive, so the offset from the base id picks the action, and an id outside
  // the five lands in the default.
  switch (event->v.ctl.id - base_) {
    case 0:
    case 4:
      UpdateButtons();
      return ST_OK;
    case 1:
      MoveSelected(available_.get(), chosen_.get());
      SetModified(true);
      return ST_OK;
    case 2:
      MoveSelected(chosen_.get(), available_.get());
      SetModified(true);
      return ST_OK;
    case 3:
      // The lists are not touched here; ReloadAvailable is what reads the names again.
      if (edit_code_ != 0 && GetDialog()) GetDialog()->Set(edit_code_, "Hit");
      return ST_OK;
    default:
      return 1;
  }
}

// Must run after each change of selection or of the enabled flag. The edit button does not depend
// on a selection and is left to Enable and Disable.
void QSXListChooserControl::UpdateButtons() {
  xvt_vobj_set_enabled(Button(1), IsEnabled() && available_->GetSelectedIndex() >= 0);
  xvt_vobj_set_enabled(Button(2), IsEnabled() && chosen_->GetSelectedIndex() >= 0);
}

// The value is copied before its row is destroyed. Then the row that moved up is selected: with A,
// B, C and B moved, index 1 is now C; with C moved, index 2 no longer exists and the last row, B,
// is selected. When the list runs empty nothing is selected and the button goes off.
void QSXListChooserControl::MoveSelected(QSXListBoxControl* from, QSXListBoxControl* to) {
  int index = from->GetSelectedIndex();
  std::string value;
  if (index < 0 || from->GetSelectedValue(value) != ST_OK) return;
  from->RemoveItem(value.c_str());
  to->AddItem(value.c_str(), false);
  if (from->SelectIndex(index) != ST_OK) from->SelectLast();
  UpdateButtons();
}

// Runs on the chosen list's shared cursor, so it must not be called inside another loop over that
// list. It joins values, not display texts.
int QSXListChooserControl::GetValue(std::string& value) {
  value.clear();
  for (QSXListObj* row = chosen_->FirstRow(); row; row = chosen_->NextRow()) {
    if (!value.empty()) value += ",";
    value += row->GetText();
  }
  return ST_OK;
}

void QSXListChooserControl::LoadAvailable() {
  std::string kept;
  // The selection is saved as a value because its index may differ in the fresh list; when the
  // value is gone, the first row is selected instead.
  bool had = available_->GetSelectedValue(kept) == ST_OK;
  available_->Clear();
  loaded_ = true;
  if (available_code_ == 0) return;
  std::string names;
  // The answer may include names that are already chosen, so the callers place the chosen names
  // afterwards to take them out of this list.
  Get(available_code_, names);
  TokenString each(names.c_str(), ",");
  for (char* name = each.NextToken(); name; name = each.NextToken()) available_->AddItem(name, false);
  if (!had || available_->SelectItem(kept.c_str()) != ST_OK) available_->SelectFirst();
}

// With A, B, C available, "B,X" moves B and drops X, leaving A, C. A following "A" first returns
// B, giving A, C, B, and then moves A, leaving C, B.
int QSXListChooserControl::SetValue(const char* text) {
  if (chosen_code_ != 0) {
    if (!loaded_) LoadAvailable();
    // Names chosen before go back to the available list first, so that the
    // same text placed twice gives the same chosen list.
    for (QSXListObj* row = chosen_->FirstRow(); row; row = chosen_->NextRow()) {
      // The check avoids a double row when a fresh load already lists the chosen name.
      if (!available_->FindRow(row->GetText())) available_->AddItem(row->GetText(), false);
    }
    chosen_->Clear();
    TokenString names(text, ",");
    for (char* name = names.NextToken(); name; name = names.NextToken()) {
      // A name counts as chosen only if it could be taken out of the available list, which keeps
      // it from standing in both lists.
      if (available_->RemoveItem(name) == ST_OK) chosen_->AddItem(name, false);
    }
    chosen_->SelectFirst();
    if (available_->GetSelectedIndex() < 0) available_->SelectFirst();
  }
  UpdateButtons();
  return ST_OK;
}

void QSXListChooserControl::ReloadAvailable() {
  std::string chosen;
  GetValue(chosen);
  LoadAvailable();
  if (available_code_ == 0) return;
  // The fresh list decides: a chosen name that is no longer available goes.
  chosen_->Clear();
  // Sees an empty chosen list, so it hands nothing back to the available one. With A, B chosen and
  // a fresh list of B, C, the result is B chosen and C available; had the rows stayed, A would
  // have been put back and chosen again.
  SetValue(chosen.c_str());
  SetModified(true);
  UpdateButtons();
}

// The boxes still belong to the chooser, so the pointers are good only as long as it exists.
List* QSXListChooserControl::GetListBoxes() const {
  List* boxes = new List;
  boxes->Append(available_.get());
  boxes->Append(chosen_.get());
  return boxes;
}

void QSXListChooserControl::Enable() {
  available_->Enable();
  chosen_->Enable();
  xvt_vobj_set_enabled(Button(3), TRUE);
  // Set before UpdateButtons, which reads it and would otherwise leave add and remove disabled.
  SetEnabledFlag(true);
  UpdateButtons();
}

void QSXListChooserControl::Disable() {
  available_->Disable();
  chosen_->Disable();
  // Switches all three buttons off directly, whatever is selected, so UpdateButtons is not needed
  // here.
  for (int offset = 1; offset <= 3; ++offset) xvt_vobj_set_enabled(Button(offset), FALSE);
  SetEnabledFlag(false);
}
