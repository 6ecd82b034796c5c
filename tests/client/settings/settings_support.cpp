#include "tests/client/settings/settings_support.h"

#include <cstdio>
#include <cstdlib>

#include "client/toolkit/xvtl_test.h"
#include "common/transact.h"

namespace settest {

// The count includes the header line: 3 gives the header and events 1 and 2, 1 gives the header
// alone, and 0 gives a log without even a header.
FakeLog FakeLog::EventLog(int events) {
  FakeLog log;
  if (events == 0) return log;
  log.lines.push_back("Id     Date     Time     Event");
  for (int i = 1; i < events; ++i) {
    char line[96];
    // Number, minutes and seconds wrap so that the columns keep their width: event 125 becomes
    // "100225 01/02/03 12:02:05 Event number 125".
    std::snprintf(line, sizeof line, "1002%02d 01/02/03 12:%02d:%02d Event number %d", i % 100, i / 60 % 60, i % 60, i);
    log.lines.push_back(line);
  }
  return log;
}

int FakeLog::Answer(TransactionGroup* group, int code) {
  for (TransactionItem* item = group->FirstItem(); item; item = group->NextItem()) {
    if (item->GetCode() != code) continue;
    int start = std::atoi(item->GetValue() ? item->GetValue() : "");
    asked.push_back(start);
    if (start == fail_at) return fail_status;
    std::string page;
    for (int i = start; i < start + 5 && i < static_cast<int>(lines.size()); ++i) page += lines[i] + "\n";
    item->SetValue(page.empty() ? "0" : page.c_str());
  }
  return 0;
}

void SettingsTest::Ups(const char* model, const char* eeprom_writable, const char* dip4) {
  fe->SetModelId(model);
  Serve({{119, eeprom_writable}, {120, dip4}});
}

void SettingsTest::Serve(std::initializer_list<std::pair<int, const char*>> items) {
  for (const auto& item : items) app.items[item.first] = {0, item.second};
}

// clang-format off
void SettingsTest::ServePowerFail() {
  Serve({{105, "YES"}, {8020, "5"}, {87, "2,5,7,10"}, {32, "180"}, {89, "20,180,300,600"}, {27, "15"},
         {85, "0,15,50,90"}, {33, "60"}, {90, "0,60,180,300"}, {31, "T"}, {88, "0,T,L,N"}});
}

void SettingsTest::ServeCharacteristics() {
  Serve({{4, "6QD"}, {25, "253"}, {83, "253,264,271,280"}, {26, "196"}, {84, "196,188,208,204"}, {29, "H"},
         {86, "H,M,L,A"}, {28, "230"}, {82, "220,225,230,240"}, {21, "UPS_IDEN"}, {24, "N/A"},
         {22, "WS9643050926"}, {23, "02/04/96"}});
}

void SettingsTest::ServeTests(const char* schedule, const char* calibrates) {
  Serve({{38, schedule}, {37, "10:00 AM"}, {36, "Sunday"}, {99, "Monday"}, {102, calibrates}, {100, "03:30 AM"}});
}

void SettingsTest::ServeAccessory() {
  Serve({{1028, "1.0"}, {1010, "Yes"}, {1003, "10"}, {1011, "No"}, {1004, "40"}, {1012, "no"}, {1005, "20"},
         {1013, "1"}, {1006, "80"}, {1022, "Yes"}, {1014, "Open"}, {1018, "Door"}, {1023, "No"},
         {1015, "Closed"}, {1019, ""}, {1024, "No"}, {1016, "Open"}, {1020, ""}, {1025, "YES"},
         {1017, "Closed"}, {1021, "Smoke detector"}});
}

void SettingsTest::ServePorts() {
  Serve({{2022, "Smart"}, {2020, "/dev/ttyS0"}, {2021, "/dev/ttyS0,/dev/ttyS1"}, {9014, "Tone"},
         {9018, "/dev/ttyS1"}, {9019, "/dev/ttyS1,/dev/ttyS2"}, {9001, "ATZ"}, {9016, "9600"},
         {9017, "1200,2400,9600"}, {2028, "1"}, {2029, "1,2,3"}, {2030, "0"}, {2031, "0"}, {9011, "2"},
         {9012, "1"}, {9013, "0"}});
}

void SettingsTest::ServeLogSettings() {
  Serve({{5004, "Yes"}, {5002, "gridkeeper.log"}, {5003, "50000"}, {4004, "No"}, {4001, "gridkeeper.dat"},
         {4002, "50000"}, {4003, "600"}});
}
// clang-format on

bool SettingsTest::Click(int rid, int id) { return xvtl_test_click(Ctl(rid, id)) != FALSE; }

bool SettingsTest::Retype(int rid, int id, const char* text) {
  xvt_vobj_set_title(Ctl(rid, id), "");
  return xvtl_test_type(Ctl(rid, id), text) != FALSE;
}

// FALSE asks for a single click, not a double click.
bool SettingsTest::Pick(int rid, int id, int row) { return xvtl_test_select_row(Ctl(rid, id), row, FALSE) != FALSE; }

bool SettingsTest::Enabled(int rid, int id) { return xvtl_test_is_enabled(Ctl(rid, id)) != FALSE; }

std::set<int> SettingsTest::Disabled(int rid, std::initializer_list<int> ids) {
  std::set<int> off;
  for (int id : ids) {
    if (!Enabled(rid, id)) off.insert(id);
  }
  return off;
}

}  // namespace settest
