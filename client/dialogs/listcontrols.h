// List, combo, time and chooser controls of the client's dialogs, on the
// control framework of controls.h.
//
// - QSXListBoxControl keeps one row object per toolkit row; a row may show a
//   display text in place of the value text it stands for (a translation
//   table of value/display pairs). The control's kept value stays selected
//   while rows are added.
// - QSXComboBoxControl (a drop-down list) fills itself from a second item
//   code whose value is a comma-separated list of allowed values; whichever
//   of the list and the value arrives first, the kept value ends up
//   selected.
// - QSXWeekdayComboBoxControl offers the seven day names (added once).
// - QSXEditComboBoxControl also takes typed text.
// - QSXTimeControl joins an hour field, a minute field and an AM/PM pair
//   into one value "%02d:%02d %s".
// - QSXListChooserControl moves names between a list of chosen and a list of
//   available names.
#ifndef GK_CLIENT_DIALOGS_LISTCONTROLS_H
#define GK_CLIENT_DIALOGS_LISTCONTROLS_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/dialogs/controls.h"
#include "common/obj.h"

class List;
class QSXListBoxControl;

// A combo box's registration for the code whose value lists its rows: made
// with CF_SERVER and a non-zero code, undone when the link goes.
class ListCodeLink {
 public:
  ListCodeLink(XVTDialog* dialog, uint32_t flags, int list_code, UpdateObj* control);
  ~ListCodeLink();
  ListCodeLink(const ListCodeLink&) = delete;
  ListCodeLink& operator=(const ListCodeLink&) = delete;
  int Code() const { return code_; }

 private:
  XVTDialog* dialog_;
  UpdateObj* control_;
  int32_t code_;
  bool registered_;
};

// One row of a list box.
class QSXListObj : public Obj {
 public:
  QSXListObj(QSXListBoxControl* owner, const char* value, const char* display, int index);

  // The value text.
  const char* GetText() const { return value_.c_str(); }
  // The display text (the row as shown).
  const char* GetAltText() const { return display_.c_str(); }
  int GetIndex() const { return index_; }
  void SetIndex(int index) { index_ = index; }
  // A new value text (NULL changes nothing): the row shows its translation
  // in place, at the same index, and stays selected when it was.
  void SetText(const char* text);

 private:
  QSXListBoxControl* owner_;
  std::string value_;
  std::string display_;
  int32_t index_;
};

class QSXListBoxControl : public XVTControl {
 public:
  static constexpr int kMaxTranslations = 100;
  // Status of a value that is not in the list, or of a full table.
  static constexpr int kNotFound = 100;

  QSXListBoxControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags);
  ~QSXListBoxControl() override;

  // Writes the selected value with Set and answers that status; ST_NO_VALUE
  // when nothing is selected.
  int Accept() override;
  // NULL does nothing; otherwise the text becomes the kept value and its row
  // is selected when there is one. 0.
  int SetValue(const char* text) override;
  // The selected value; nothing is written when no row is selected. 0.
  int GetValue(std::string& value) override;

  // Appends a row for the value (NULL does nothing), shown as its
  // translation. With `select` the new row is selected; otherwise the kept
  // value is selected again (so adding rows keeps the current value). 0.
  virtual int AddItem(const char* value, bool select);
  // Removes the first row with this value (case ignored); kNotFound when
  // there is none.
  virtual int RemoveItem(const char* value);
  // Removes the selected row. 0.
  virtual int RemoveSelectedItem();
  virtual void Clear();
  // The value of the selected row; ST_NO_VALUE when none (value untouched).
  virtual int GetSelectedValue(std::string& value);
  // Selects the first row with this value (case ignored); kNotFound when
  // there is none.
  virtual int SelectItem(const char* value);
  // The selected row's index, negative when none.
  virtual int GetSelectedIndex() const;
  // ST_NO_VALUE for a row that does not exist.
  virtual int SelectIndex(int index);
  virtual QSXListObj* GetSelectedRow() const;
  // Iteration over the rows in list order; NULL without (more) rows.
  virtual QSXListObj* FirstRow();
  virtual QSXListObj* NextRow();
  // The selected row as shown; ST_NO_VALUE when none.
  virtual int GetSelectedText(std::string& text) const;
  virtual int SelectFirst();
  virtual int SelectLast();

  // Values become their display texts and display texts their values: the
  // first pair whose value equals the text (case ignored) gives its display
  // text, else the first whose display text equals it gives its value, else
  // the text itself.
  std::string Translate(const char* text) const;
  // Stores a pair; kNotFound (and nothing stored) when the table is full.
  int AddTranslation(const char* value, const char* display);

  // The first row with this value (case ignored); NULL when none.
  QSXListObj* FindRow(const char* value) const;
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Whether any row was ever added.
  bool EverFilled() const { return ever_filled_; }

 protected:
  const std::vector<std::unique_ptr<QSXListObj>>& Rows() const { return rows_; }

 private:
  QSXListObj* RowAt(int index) const;
  std::vector<std::unique_ptr<QSXListObj>> rows_;
  size_t cursor_ = 0;
  std::vector<std::pair<std::string, std::string>> translations_;
  bool ever_filled_ = false;
};

// A drop-down list whose rows come from the value of a list code.
class QSXComboBoxControl : public QSXListBoxControl {
 public:
  // With CF_SERVER and a list code the control also registers for the list
  // code.
  QSXComboBoxControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags, int list_code);

  // The list code's event fills the rows (SetList) and selects the kept
  // value again; the control's own code shows the value. 0.
  int Update(Event* event) override;
  // Adds every non-empty element of a comma-separated text (no selection);
  // rows already there stay.
  virtual void SetList(const char* text);

  int GetListCode() const { return list_code_.Code(); }

 private:
  ListCodeLink list_code_;
};

// A drop-down list of the seven day names, Monday first.
class QSXWeekdayComboBoxControl : public QSXComboBoxControl {
 public:
  QSXWeekdayComboBoxControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags);
  // Adds the days when no row was ever added, then as the combo box.
  int Update(Event* event) override;
};

// An editable combo box: its value is its edit text, translated back.
class QSXEditComboBoxControl : public QSXListBoxControl {
 public:
  QSXEditComboBoxControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags, int list_code);

  // As the combo box.
  int Update(Event* event) override;
  // Keeps the value, makes sure it has a row, and shows its translation as
  // the edit text. 0.
  int SetValue(const char* text) override;
  // The edit text translated back. 0.
  int GetSelectedValue(std::string& value) override;
  // Adds the text as a row unless a row shows or stands for it already; it
  // never selects a row. 0.
  int SelectItem(const char* text) override;

  // Adds every non-empty element of a comma-separated list of values.
  void SetList(const char* text);
  // Answers 1 when the value is at most `maximum` characters or the control
  // is disabled; otherwise selects the text, posts "String may not exceed %d
  // characters." and answers 0.
  int CheckLength(int maximum);

 private:
  ListCodeLink list_code_;
};

// An hour field (base id, 1-12), a minute field (base + 1, 0-59) and the AM
// and PM buttons (base + 2, base + 3). The owning dialog passes the events
// of the two buttons to CheckAmPm.
class QSXTimeControl : public XVTControl {
 public:
  QSXTimeControl(XVTDialog* dialog, int base_id, int item_code, uint32_t flags);
  ~QSXTimeControl() override;

  void Enable() override;
  void Disable() override;
  // Both fields accept (the minute is not asked when the hour refuses; the
  // refusing field posts its range and selects its text).
  int Accept() override;
  // "h:mm AM": a part the field refuses leaves it as it was; a missing
  // AM/PM part leaves the buttons as they are. 0.
  int SetValue(const char* text) override;
  // "%02d:%02d %s"; an empty hour counts as 1, an empty minute as 0, no
  // button checked as AM. 0.
  int GetValue(std::string& value) override;
  bool IsModified() const override;

  void CheckAmPm(int control_id);
  // Whether the id is one of the AM/PM buttons.
  bool IsAmPm(int control_id) const;

  XVTIntegerControl* Hour() const { return hour_.get(); }
  XVTIntegerControl* Minute() const { return minute_.get(); }

 private:
  int32_t base_;
  std::unique_ptr<XVTIntegerControl> hour_;
  std::unique_ptr<XVTIntegerControl> minute_;
  std::unique_ptr<XVTRadioButtonControl> am_pm_;
};

// Two lists and three buttons: the chosen list (base id), add (base + 1),
// remove (base + 2), edit (base + 3) and the available list (base + 4). The
// owning dialog passes the events of these five ids (HasControlId) to
// OnControlEvent.
//
// The available names are loaded before chosen names are placed, and
// placing the same names twice changes nothing, so the chosen list never
// loses a name by the order in which the dialog's events arrive.
class QSXListChooserControl : public XVTControl {
 public:
  // edit_code 0: the edit button does nothing.
  QSXListChooserControl(XVTDialog* dialog, int base_id, int chosen_code, int available_code, uint32_t flags,
                        int edit_code);
  ~QSXListChooserControl() override;

  // By id: a click in either list updates the buttons; add and remove move
  // the selected name (a change); edit writes "Hit" to the edit code through
  // the dialog. 0 for those ids, 1 for any other.
  int OnControlEvent(EVENT* event) override;
  void Enable() override;
  void Disable() override;
  int Accept() override { return 0; }
  // Comma-separated names: the chosen list holds exactly those of them that
  // are chosen or available; the others are dropped. Its first row is
  // selected, and the available list's first row when it has no selection.
  // 0.
  int SetValue(const char* text) override;
  // The chosen values joined with ","; "" when none. 0.
  int GetValue(std::string& value) override;

  // Add enabled exactly when the available list has a selection, remove
  // when the chosen list has one (both disabled while the chooser is).
  void UpdateButtons();
  void MoveSelected(QSXListBoxControl* from, QSXListBoxControl* to);
  // The same as ReloadAvailable.
  void Reload() { ReloadAvailable(); }
  // A new List holding the available and the chosen list box (the caller
  // deletes the list, not the boxes).
  List* GetListBoxes() const;
  bool HasControlId(int control_id) const;
  // Reads the available names again (the dialog's Get of the available
  // code), keeps the chosen ones in the chosen list, and marks the chooser
  // modified.
  void ReloadAvailable();

  QSXListBoxControl* Available() const { return available_.get(); }
  QSXListBoxControl* Chosen() const { return chosen_.get(); }

 private:
  void LoadAvailable();
  WINDOW Button(int offset) const;

  int32_t base_;
  int32_t available_code_;
  int32_t chosen_code_;
  int32_t edit_code_;
  std::unique_ptr<QSXListBoxControl> available_;
  std::unique_ptr<QSXListBoxControl> chosen_;
  bool loaded_ = false;
};

#endif
