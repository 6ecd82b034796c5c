// The two dialogs of the connection to a server: the server selection dialog
// (resource 7), which lists the servers discovery has found, follows their
// arrivals, changes and departures while it is open and connects to the
// chosen one; and the password dialog (resource 20), which asks for the
// password of a login without ever showing it. Both have the front end as
// parent.
#ifndef GK_CLIENT_DIALOGS_CONNECTDIALOGS_H
#define GK_CLIENT_DIALOGS_CONNECTDIALOGS_H

#include <cstdint>
#include <memory>

#include "client/dialogs/dialog.h"

class QSXListBoxControl;
class XVTEditTextControl;

// The row shown while no server is known.
extern const char* const kSearchingRow;

class XVTSelectServerDialog : public XVTDialog {
 public:
  static constexpr int kRid = 7;
  static constexpr int kIdServers = 3;

  XVTSelectServerDialog(UpdateObj* parent, int resource_id = kRid);
  ~XVTSelectServerDialog() override;

  long HandleEvent(WINDOW win, EVENT* event) override;
  // A discovered server (7025), a changed one (7027) or one that has gone
  // (7026) updates the list at once; other events go to the observers.
  int Update(Event* event) override;

  QSXListBoxControl* ServerList() const { return servers_.get(); }

 private:
  // Connects to the selected row: nothing for the searching row, without a
  // selection, or while a connect started here is running.
  void Connect(WINDOW win);
  void Subscribe(bool on);

  std::unique_ptr<QSXListBoxControl> servers_;
  int32_t connecting_ = 0;
  int32_t placeholder_gone_ = 0;
  bool subscribed_ = false;
};

class XVTGetPasswordDialog : public XVTDialog {
 public:
  static constexpr int kRid = 20;
  static constexpr int kIdPassword = 3;
  // The longest password taken; a longer text is cut with a note.
  static constexpr int kMaxPassword = 63;

  XVTGetPasswordDialog(UpdateObj* parent, int resource_id = kRid);
  // Wipes the password.
  ~XVTGetPasswordDialog() override;

  long HandleEvent(WINDOW win, EVENT* event) override;
  // Takes every character of the field that is not '*' into the password at
  // its position and shows '*' in its place; the password ends at the
  // field's length. A text longer than kMaxPassword is cut first, with a
  // beep and a note.
  void MaskInput(WINDOW edit);

 protected:
  // The password as typed so far (what OK reports).
  const char* TypedPassword() const { return password_; }

 private:
  void Wipe();

  char password_[128];
  std::unique_ptr<XVTEditTextControl> edit_;
};

#endif
