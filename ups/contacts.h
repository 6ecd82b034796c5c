// The accessory's four dry contacts and the schedule-conflict check.
#ifndef GK_UPS_CONTACTS_H
#define GK_UPS_CONTACTS_H

#include <ctime>
#include <string>

#include "ups/device.h"
#include "ups/sensors.h"

// Watches the contact positions (item 1007) and raises 1102 whenever an
// enabled contact moves into or out of its configured default state.
class SUpsContactManager : public Device {
 public:
  SUpsContactManager(Ups* owner, UpdateObj* comm);
  ~SUpsContactManager() override;
  int ClassId() const override { return 163; }
  int Update(Event* event) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;

  void ReportContact(int n, int bits);
  void DefaultStateChanged(int n, const std::string& text);
  int LastContactBits() const { return last_bits_; }
  int DefaultClosedMask() const { return default_closed_mask_; }

 private:
  SUpsContactSensor* sensor_ = nullptr;
  int last_bits_ = 0;
  int default_closed_mask_ = 0;
};

// The hook the self-test and calibration managers consult before arming
// their timers. No conflict is ever reported.
class ScheduleManager {
 public:
  // 0 (no conflict) or 40.
  static int CheckConflict(Event* event, time_t when);
  static void EndCheck();
};

#endif
