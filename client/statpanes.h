// The main window's framed status panes: the server status (which server,
// which UPS, one status text coloured by severity), the battery status
// (self-test result, last test date by its age, bad battery packs) and the
// transient status (voltages, temperatures, frequency, humidity), and the
// line with the server's date and time above the message centre.
#ifndef GK_CLIENT_STATPANES_H
#define GK_CLIENT_STATPANES_H

#include <cstdint>
#include <string>

#include "client/qsxwindow.h"
#include "client/threshfield.h"

class DateObj;

// ---- Rules ---------------------------------------------------------------------------

// A colour of the palette, or the pane's own back colour.
constexpr int kPaneColour = -1;

struct StatusText {
  const char* text;
  int colour;  // PaletteIndex or kPaneColour
};

// The status of UPS state bits (item 210, decimal text; not a number: 0):
// the first of the alarm test, self-test, calibration, abnormal condition,
// low battery, discharged battery, on battery, overload, boost, the three
// bypass states and battery replacement that is set; else "On Line".
StatusText StatusOfStateBits(const char* bits);
// The status of a communication state (item 207).
StatusText StatusOfCommState(int state);

// The UPS model line: the server's model name when it has one, else the
// [UPSModel] name of the model identifier's first character, else
// "Unknown UPS"; blank-padded to 20 characters.
std::string UpsModelLine(const std::string& model_name, const std::string& model_id);
// The [UPSModel] name of a model identifier, or "Unknown UPS". Only the
// characters the section has keys for are looked up.
std::string UpsModelName(const char* model_id);

// The self-test result (item 41) as shown.
StatusText SelfTestText(const char* result);

// The last test date as shown: month/day/year (two-digit years 00-69 are
// 2000-2069) coloured by its age on `today`: 28 days or fewer the pane's
// colour, 29 to 180 the warning colour, 181 or more the error colour; a
// text that is no date "Unknown " on the warning colour. `shown` is the
// text to show (the date as it came).
StatusText TestDateColour(const char* text, const DateObj& today, std::string* shown);

// "%02d of %02d" of the bad and all packs, on the error colour when a pack
// is bad or there are none.
StatusText BadBatteriesText(int packs, int bad, std::string* shown);

// ---- Panes ------------------------------------------------------------------------------

// The base of the framed status panes: a column of field lines that take
// the pane's colours.
class StatusPane : public QSXWindow {
 public:
  StatusPane(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window);

  // The pane's colour, then each field's.
  void SetBackColor(COLOR color) override;
  void SetForeColor(COLOR color) override;

 protected:
  // Line `index` (from 0 at the client top) from `left` to the client right
  // less half a character cell.
  PaneRect LineRect(int index, int left) const;
  // Adds a field made for this pane with the pane's colours.
  template <typename F>
  F* Line(F* field) {
    field->SetForeColor(GetForeColor());
    field->SetBackColor(GetBackColor());
    return field;
  }
};

// ---- Server status ---------------------------------------------------------------------

class QSXServerNameField : public QSXFieldWindow {
 public:
  QSXServerNameField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window);
  // The name from twelve cells to the line's end.
  void Layout() override;
  void DrawValue() override;
  // An empty name is this host's server: "Local System".
  int SetValue(const char* text) override;
  // Cleared when the server is lost; other communication states leave it.
  int Update(Event* event) override;

  const PaneRect& NameRect() const { return name_rect_; }

 private:
  PaneRect name_rect_;
};

class QSXUpsModelField : public QSXFieldWindow {
 public:
  QSXUpsModelField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window);
  // Filled once the server's UPS communicates (207 = 302).
  int Update(Event* event) override;
};

class QSXStatusField : public QSXBoxedField {
 public:
  QSXStatusField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window);
  void Create() override;
  // From the state bits (210) and the communication state (207); a change
  // of the line condition (202, an alert) reads the state bits at once.
  int Update(Event* event) override;

 private:
  void ShowStatus(const StatusText& status);

  std::string bits_;       // the last state bits while communicating
  std::string line_;       // the last line condition
};

class QSXTimeWindow : public QSXTextWindow {
 public:
  QSXTimeWindow(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window);
  void Create() override;
  int Update(Event* event) override;
  void Paint() override;
  const char* GetText() const { return text_.Get(); }

 private:
  NullableText text_;
};

class ServerStatusWindow : public StatusPane {
 public:
  using StatusPane::StatusPane;
  void Create() override;
  int Update(Event* event) override;

  QSXServerNameField* NameField() const { return name_; }
  QSXUpsModelField* ModelField() const { return model_; }
  QSXStatusField* Status() const { return status_; }

 private:
  QSXServerNameField* name_ = nullptr;
  QSXUpsModelField* model_ = nullptr;
  QSXStatusField* status_ = nullptr;
};

// ---- Battery status --------------------------------------------------------------------

class QSXSelfTestField : public QSXBoxedField {
 public:
  QSXSelfTestField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window);
  int Update(Event* event) override;
};

class QSXTestDateField : public QSXBoxedField {
 public:
  QSXTestDateField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window);
  int Update(Event* event) override;
  // Coloured by the date's age on today's date (the library clock).
  int SetValue(const char* text) override;
};

class QSXBadBatteriesField : public QSXBoxedField {
 public:
  QSXBadBatteriesField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window);
  void Create() override;
  int Update(Event* event) override;

 private:
  int32_t packs_ = 0;
  int32_t bad_ = 0;
};

// The date of the last battery replacement (item 24): a plain field.
class QSXBatteryDateField : public QSXFieldWindow {
 public:
  QSXBatteryDateField(QSXWindow* parent, const PaneRect& rect, WINDOW parent_window);
};

class BatteryStatusWindow : public StatusPane {
 public:
  using StatusPane::StatusPane;
  void Create() override;
  // The bad batteries line shows only while connected to a UPS of the line
  // with battery packs.
  int Update(Event* event) override;

  QSXSelfTestField* SelfTest() const { return self_test_; }
  QSXTestDateField* TestDate() const { return test_date_; }
  QSXBadBatteriesField* BadBatteries() const { return bad_batteries_; }

 private:
  QSXSelfTestField* self_test_ = nullptr;
  QSXTestDateField* test_date_ = nullptr;
  QSXBadBatteriesField* bad_batteries_ = nullptr;
};

// ---- Transient status --------------------------------------------------------------------

class TransientStatusWindow : public StatusPane {
 public:
  using StatusPane::StatusPane;
  void Create() override;
  // 7020 switches the temperature unit; the frequency and accessory lines
  // follow the UPS family and the accessory on every connection.
  int Update(Event* event) override;
  // "Celsius" (any case) or anything else for Fahrenheit.
  void SetTemperatureUnits(const char* text);

  QSXThresholdField* OutputVoltage() const { return output_; }
  QSXLatchField* LineMinimum() const { return line_min_; }
  QSXLatchField* LineMaximum() const { return line_max_; }
  QSXThresholdField* Frequency() const { return frequency_; }
  QSXThresholdField* UpsTemperature() const { return ups_temp_; }
  QSXThresholdField* AmbientTemperature() const { return ambient_; }
  QSXThresholdField* Humidity() const { return humidity_; }

 private:
  static void Shown(QSXFieldWindow* field, bool shown);

  QSXThresholdField* output_ = nullptr;
  QSXLatchField* line_min_ = nullptr;
  QSXLatchField* line_max_ = nullptr;
  QSXThresholdField* frequency_ = nullptr;
  QSXThresholdField* ups_temp_ = nullptr;
  QSXThresholdField* ambient_ = nullptr;
  QSXThresholdField* humidity_ = nullptr;
};

#endif
