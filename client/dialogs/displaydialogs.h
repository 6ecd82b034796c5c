// The display settings dialog (resource 13), which changes three settings of
// the client itself in the local gridkeeper.ini ([UserInterface]: the
// temperature units, the value of the first bar graph, the beep on a change
// of the UPS state) and tells the open panes about new units and bar graph;
// and the about box (resource 17). Both have the front end as parent.
#ifndef GK_CLIENT_DIALOGS_DISPLAYDIALOGS_H
#define GK_CLIENT_DIALOGS_DISPLAYDIALOGS_H

#include <string>
#include <vector>

#include "client/dialogs/dialog.h"

class QSXComboBoxControl;
class XVTCheckBoxControl;

// The texts of the about box.
extern const char* const kProductLine;
extern const char* const kProductVersion;

// The bar-graph choices for a UPS family, in order; `model` is the UPS
// model identifier (NULL when it could not be read), which only the older
// smart line (7016) looks at.
std::vector<std::string> BarGraphChoices(int family, const char* model);

class XVTScreenCharDialog : public XVTDialog {
 public:
  static constexpr int kRid = 13;
  static constexpr int kIdUnits = 5;
  static constexpr int kIdBarGraph = 6;
  static constexpr int kIdSound = 7;

  XVTScreenCharDialog(UpdateObj* parent, int resource_id = kRid);

  long HandleEvent(WINDOW win, EVENT* event) override;
  // Writes the changed settings to the ini, then hands 7020 (units) and
  // 7021 (bar graph) to the parent when those were changed. 0.
  int Apply() override;

 private:
  QSXComboBoxControl* units_ = nullptr;
  QSXComboBoxControl* bar_graph_ = nullptr;
  XVTCheckBoxControl* sound_ = nullptr;
};

class XVTAboutBox : public XVTDialog {
 public:
  static constexpr int kRid = 17;
  static constexpr int kIdProduct = 2;
  static constexpr int kIdVersion = 3;

  XVTAboutBox(UpdateObj* parent, int resource_id = kRid);

  long HandleEvent(WINDOW win, EVENT* event) override;
};

#endif
