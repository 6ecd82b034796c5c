// The dialogs of the server's logs: the log settings dialog (resource 11)
// and the two log viewers, the event log (resource 18) and the data log
// (resource 19).
//
// The log settings dialog edits whether the event and the data log are
// written, their file names and sizes, and the data log's interval. Opened
// from a menu (or a viewer) its OK writes the server; opened from the event
// actions dialog it stages the values as plain items of that dialog's group,
// which reach the server when that dialog is confirmed.
//
// A viewer reads the whole log when it opens, five lines per request from a
// copy the server loads at the first request, and shows one row per line;
// every way of closing it lets the server drop that copy. The reading stops
// at the log's end or at the first request that fails.
#ifndef GK_CLIENT_DIALOGS_LOGDIALOGS_H
#define GK_CLIENT_DIALOGS_LOGDIALOGS_H

#include <memory>
#include <string>

#include "client/dialogs/settingsdialogs.h"

class QSXListBoxControl;
class XVTCheckBoxControl;
class XVTEditTextControl;
class XVTIntegerControl;

// ---- Log settings ---------------------------------------------------------------

class XVTConfigLogDialog : public RefusalReportingDialog<XVTListBasedDialog> {
 public:
  static constexpr int kRid = 11;
  static constexpr int kIdEventLogOn = 13;
  static constexpr int kIdEventLogName = 14;
  static constexpr int kIdEventLogSize = 15;
  static constexpr int kIdDataLogOn = 16;
  static constexpr int kIdDataLogName = 17;
  static constexpr int kIdDataLogSize = 18;
  static constexpr int kIdDataLogInterval = 19;

  // `group` and `parent_list`: the event actions dialog's group and the
  // dialog itself when it opens this one, NULL from a menu.
  XVTConfigLogDialog(UpdateObj* parent, int resource_id = kRid, TransactionGroup* group = nullptr,
                     XVTListBasedDialog* parent_list = nullptr);

  long HandleEvent(WINDOW win, EVENT* event) override;
  // The event log's fields follow its check box.
  virtual void EnableEventLogControls();
  // The data log's fields follow its check box; a simple-signalling UPS
  // (which reports no measurements) has none of them, the box included.
  virtual void EnableDataLogControls();
  void EnableControls();

 private:
  XVTCheckBoxControl* event_on_ = nullptr;
  XVTEditTextControl* event_name_ = nullptr;
  XVTIntegerControl* event_size_ = nullptr;
  XVTCheckBoxControl* data_on_ = nullptr;
  XVTEditTextControl* data_name_ = nullptr;
  XVTIntegerControl* data_size_ = nullptr;
  XVTIntegerControl* data_interval_ = nullptr;
};

// ---- Log viewers ----------------------------------------------------------------

class XVTViewFileDialog : public XVTDialog {
 public:
  static constexpr int kIdList = 4;
  // Lines per request, and per FetchLines (six requests).
  static constexpr int kLinesPerRequest = 5;
  static constexpr int kLinesPerFetch = 30;
  // FetchLines' answer at the end of the log.
  static constexpr int kEndOfLog = 1;

  XVTViewFileDialog(UpdateObj* parent, int resource_id, int contents_code, int close_code, int settings_id,
                    int erase_id);
  ~XVTViewFileDialog() override;

  long HandleEvent(WINDOW win, EVENT* event) override;

  // Reads 30 lines from `start` and shows them; answers FetchLines' answer.
  virtual int AddLines(int start) = 0;
  // The width of a text in the font the list draws its rows in.
  virtual int MeasureText(const char* text, int length);
  // Creates the list and reads the whole log into it.
  virtual int FillList();
  // Up to six requests of five lines from `start`, appended to `buffer`: 0
  // when all six were answered with lines, kEndOfLog at the log's end, or
  // the status of a request that failed (the reading stops there).
  virtual int FetchLines(std::string& buffer, int start);
  // Asks before erasing; 1 when the user chose "Erase".
  virtual int ConfirmErase(const char* log_name);
  virtual void Erase() {}

  QSXListBoxControl* GetList() const { return list_.get(); }
  int GetContentsCode() const { return contents_code_; }
  int GetCloseCode() const { return close_code_; }
  // The status of the request that stopped the reading early; 0 when the
  // whole log was read.
  int GetReadFailure() const { return read_failure_; }

 protected:
  // Adds each non-empty line of `buffer`, as `shown` makes it, and selects
  // the last row.
  void AddRows(const std::string& buffer, std::string (*shown)(const std::string& line));
  // Moves the headings `ids` over the list's columns: the first at the
  // start of a row, each next one after the width of the sample before it
  // followed by `separator`.
  void PlaceHeadings(const int* ids, const char* const* samples, int count, const char* separator);
  // Asks, erases the log with `erase_code` and empties the list.
  void EraseLog(const char* log_name, int erase_code);

 private:
  // Lets the server drop its copy of the log (once).
  void Release();

  std::unique_ptr<QSXListBoxControl> list_;
  int32_t contents_code_;
  int32_t close_code_;
  int32_t settings_id_;
  int32_t erase_id_;
  int32_t read_failure_ = 0;
  bool reading_ = false;
};

class XVTEventLogDialog : public XVTViewFileDialog {
 public:
  static constexpr int kRid = 18;
  static constexpr int kContents = 5005;
  static constexpr int kClose = 5006;
  static constexpr int kErase = 5313;
  static constexpr int kIdSettings = 3;
  static constexpr int kIdErase = 5;

  XVTEventLogDialog(UpdateObj* parent, int resource_id = kRid, int contents_code = kContents, int close_code = kClose,
                    int settings_id = kIdSettings, int erase_id = kIdErase);

  // Each line from its eighth character: without the event identifier.
  static std::string ShownLine(const std::string& line);

  int AddLines(int start) override;
  int FillList() override;
  void Erase() override;
};

class XVTDataLogDialog : public XVTViewFileDialog {
 public:
  static constexpr int kRid = 19;
  static constexpr int kContents = 4005;
  static constexpr int kClose = 4006;
  static constexpr int kErase = 4301;
  static constexpr int kIdSettings = 3;
  static constexpr int kIdErase = 5;

  XVTDataLogDialog(UpdateObj* parent, int resource_id = kRid, int contents_code = kContents, int close_code = kClose,
                   int settings_id = kIdSettings, int erase_id = kIdErase);

  // Each line whole, every comma replaced by five blanks.
  static std::string ShownLine(const std::string& line);

  int AddLines(int start) override;
  int FillList() override;
  void Erase() override;
};

#endif
