// The control framework of the client's dialogs: one control object binds
// one toolkit control of a dialog's layout to one item code.
//
// A control reads its value from its dialog (which asks the server through
// the front end) or from the local gridkeeper.ini, shows it, checks what the
// user types, remembers whether the user changed it, and hands its value to
// XVTDialog::Apply when the dialog is confirmed.
//
// Life of a control (see dialog.h):
// - the dialog creates it in its E_CREATE handling, usually adds it with
//   XVTDialog::AddControl and then runs XVTDialog::Refresh;
// - XVTDialog::Refresh hands each server value to Update, which shows it
//   (SetValue); showing a value never counts as a change;
// - the user's actions reach OnControlEvent, which marks the control
//   modified (the dialog's base dispatch finds the control through the data
//   of its toolkit window);
// - on OK the dialog asks the validating controls (Accept) and then
//   XVTDialog::Apply writes every enabled, modified control.
//
// Value texts are read from the toolkit with at most kTitleChars characters;
// longer texts are cut.
#ifndef GK_CLIENT_DIALOGS_CONTROLS_H
#define GK_CLIENT_DIALOGS_CONTROLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "client/toolkit/xvt.h"
#include "common/updateobj.h"

class XVTDialog;

// What a control is bound to (bits).
enum ControlFlags : uint32_t {
  // A server item: the control registers with its dialog for its code, so
  // that XVTDialog::Refresh shows the server's value; Apply puts it into the
  // dialog's Set group; XVTControl::Set goes to the dialog.
  CF_SERVER = 1,
  // A local ini item (honoured only without CF_SERVER): the value is read
  // from the configuration at construction and Apply writes it there at once.
  CF_LOCAL_INI = 2,
  // Read-only: shown, never written (neither to the server nor to the ini).
  CF_READ_ONLY = 4,
};

// The length of a value text read from the toolkit.
constexpr int kTitleChars = 128;

// Validation modes of XVTEditTextControl::IsValid.
enum ValidationMode : int {
  VM_SHOW = 1,    // a value being shown, or Accept of a plain edit field
  VM_SILENT = 2,  // a silent check
  VM_TYPING = 3,  // each change while the user types (no range check)
  VM_ON_OK = 4,   // on OK: a refusal posts its message
};

// The text of a toolkit window (at most `max_chars` characters); "" when it
// has none.
std::string ReadTitle(WINDOW win, int max_chars = kTitleChars);
// Moves a window to, or reads its outer rectangle as, four integers top,
// left, bottom, right.
void MoveWindowTo(WINDOW win, const int rect[4]);
void GetWindowRect(WINDOW win, int rect[4]);
// Whether a control event only reports that an edit field gained or lost the
// keyboard focus; such a notification is never a change.
bool IsFocusOnly(const EVENT* event);

class XVTControl : public UpdateObj {
 public:
  // Finds the toolkit control `control_id` of the dialog's window and stores
  // this object as its data. With CF_SERVER and a non-zero code the control
  // registers with the dialog for the code; with CF_LOCAL_INI alone its value
  // is read from the configuration (its default when the key is missing).
  XVTControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags);
  // Unregisters from the dialog and clears the window's data.
  ~XVTControl() override;

  // An event of the control's own code shows its value (SetValue); others
  // are ignored. 0.
  int Update(Event* event) override;
  // CF_SERVER: the dialog's Set; CF_LOCAL_INI: the configuration; read-only
  // controls and controls bound to nothing write nothing (0).
  int Set(int code, const char* value) override;
  // The dialog's Get.
  int Get(int code, std::string& value) override;

  // The user acted on the control: marks it modified (a focus-only
  // notification does not count). 0.
  virtual int OnControlEvent(EVENT* event);
  virtual WINDOW GetWindow() const { return window_; }
  virtual int GetControlId() const { return control_id_; }
  virtual void Enable();
  virtual void Disable();
  // Rectangles as top, left, bottom, right.
  virtual void Move(const int rect[4]);
  virtual void GetRect(int rect[4]) const;
  // Asked on OK. Validating controls answer non-zero when their text is
  // valid and write nothing; the text and check-box controls write their
  // value and answer the status of that write.
  virtual int Accept() = 0;
  // Shows a value; the base does nothing. 0.
  virtual int SetValue(const char* text);
  virtual int GetCode() const { return item_code_; }
  virtual uint32_t GetFlags() const { return flags_; }
  // The value the control stands for; the base copies the kept value text
  // when there is one. 0.
  virtual int GetValue(std::string& value);
  virtual bool IsModified() const { return modified_ != 0; }

  bool IsEnabled() const { return enabled_ != 0; }
  void SetModified(bool modified) { modified_ = modified ? 1 : 0; }
  XVTDialog* GetDialog() const { return dialog_; }

 protected:
  void SetEnabledFlag(bool enabled) { enabled_ = enabled ? 1 : 0; }
  // The kept value text (NULL until one is set).
  const char* KeptValue() const { return value_.Get(); }
  void KeepValue(const char* text) { value_.Assign(text); }

 private:
  XVTDialog* dialog_;
  int32_t control_id_;
  int32_t item_code_;
  int32_t enabled_ = 1;
  uint32_t flags_;
  WINDOW window_;
  NullableText value_;
  int32_t modified_ = 0;
  bool registered_ = false;
};

// A control whose value is its toolkit title (a static text or a field).
class XVTTextControl : public XVTControl {
 public:
  XVTTextControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags);

  // Reads the title and writes it with Set; the status of that write.
  int Accept() override;
  int SetValue(const char* text) override { return SetText(text); }
  // The title as it is now.
  int GetValue(std::string& value) override;

  // The title becomes the kept value; answers it.
  const char* ReadText();
  // Keeps and shows the text (NULL shows ""). 0.
  virtual int SetText(const char* text);
};

// A single-line edit field with a length limit. Typing that makes the text
// invalid is undone at once (the last good text comes back, caret at its
// end) with a beep.
class XVTEditTextControl : public XVTTextControl {
 public:
  // max_length 0: no limit.
  XVTEditTextControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags, int max_length);

  int OnControlEvent(EVENT* event) override;
  // Whether the current text is valid (VM_SHOW); writes nothing.
  int Accept() override;
  // Shows the text only when it is valid (VM_SHOW); it becomes the last good
  // text. NULL only clears the field. An invalid text changes nothing.
  int SetText(const char* text) override;

  // Answers the old limit.
  int SetMaxLength(int max_length);
  const std::string& GetLastGoodText() const { return last_good_; }
  // Shows the last good text ("" when none) with the caret at its end.
  void RestoreLastGoodText();
  // Valid when there is no limit, the text is NULL, or it is not longer than
  // the limit. Subclasses add their own rules; every check of this class
  // goes through the override of the control's own class.
  virtual bool IsValid(const char* text, int mode);

 private:
  int32_t max_length_;
  std::string last_good_;
};

// An edit field that admits only some characters.
class XVTFilteredControl : public XVTEditTextControl {
 public:
  // allowed NULL: any; excluded NULL: none. The texts are not copied.
  XVTFilteredControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags, const char* allowed,
                     const char* excluded, int max_length);

  // A disabled field is valid. Otherwise its text is checked in VM_ON_OK;
  // when it fails the whole text is selected and 0 answered.
  int Accept() override;
  bool IsValid(const char* text, int mode) override;

 protected:
  void SetAllowed(const char* allowed) { allowed_ = allowed; }

 private:
  const char* allowed_;
  const char* excluded_;
};

// Dates of digits and '/', at most 8 characters.
class XVTDateControl : public XVTFilteredControl {
 public:
  XVTDateControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags);
};

// A decimal number within a range. While typing only the form is checked;
// shown values and OK check the range too. On OK a refusal posts
// "%s Is Not A Valid Number" or "Value must be between %f and %f".
class XVTNumberControl : public XVTFilteredControl {
 public:
  // A maximum below the minimum becomes the minimum.
  XVTNumberControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags, double minimum,
                   double maximum, int max_length);

  bool IsValid(const char* text, int mode) override;

  double GetMinimum() const { return minimum_; }
  double GetMaximum() const { return maximum_; }

 protected:
  // The number control's own rules, whatever the class.
  bool IsValidNumber(const char* text, int mode);

 private:
  double minimum_;
  double maximum_;
};

// A whole number within a range (digits and a sign). On OK any refusal
// posts "Value must be between %ld and %ld".
class XVTIntegerControl : public XVTNumberControl {
 public:
  XVTIntegerControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags, int32_t minimum,
                    int32_t maximum, int max_length);

  bool IsValid(const char* text, int mode) override;
};

// A push button; its value says whether it is checked.
class XVTButtonControl : public XVTTextControl {
 public:
  XVTButtonControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags);

  // "Yes" when checked, else "No". 0.
  int GetValue(std::string& value) override;
  bool IsChecked() const;
};

// A check box. The toolkit does not toggle it on a click: the owning dialog
// calls Toggle from its handling of the control's event.
class XVTCheckBoxControl : public XVTButtonControl {
 public:
  // Flags exactly CF_LOCAL_INI show the ini value at once.
  XVTCheckBoxControl(XVTDialog* dialog, int control_id, int item_code, uint32_t flags);

  // Writes "yes" or "no" with Set; the status of that write.
  int Accept() override;
  // "YES" in any case, or a text whose number is 1, checks the box; anything
  // else clears it. Not a change. 0.
  int SetValue(const char* text) override;

  void Check() { SetChecked(true); }
  void Uncheck() { SetChecked(false); }
  void SetChecked(bool checked);
  void Toggle();
};

// One control object over a group of toolkit radio buttons, one value text
// (of a comma-separated list of choices) per button. The buttons carry no
// control object: the owning dialog handles their events and calls
// CheckButton.
class XVTRadioButtonControl : public XVTControl {
 public:
  XVTRadioButtonControl(XVTDialog* dialog, const int* control_ids, int count, int item_code, uint32_t flags,
                        const char* choices);

  void Enable() override;
  void Disable() override;
  int Accept() override { return 1; }
  // Checks the button of the first choice equal to the text (case ignored),
  // which marks the control modified; a text that matches no choice changes
  // nothing. 0.
  int SetValue(const char* text) override;
  // The choice of the checked button; the first choice when none is checked.
  int GetValue(std::string& value) override;

  // Checks that button and clears the others; marks the control modified.
  void CheckButton(int control_id);
  // The first checked button's index or id; -1 when none.
  int GetCheckedIndex() const;
  int GetCheckedId() const;
  bool HasButton(int control_id) const;

 private:
  std::vector<WINDOW> windows_;
  std::vector<int> ids_;
  std::vector<std::string> choices_;
};

#endif
