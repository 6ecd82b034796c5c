// The rig of the UPS-object tests: a temporary installation with the real
// configuration manager, the injected clock with the timer service, a
// scripted communication controller, and an observer recording what the
// object under test forwards.
#ifndef GK_TESTS_UPS_MODELRIG_H
#define GK_TESTS_UPS_MODELRIG_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakecomm.h"
#include "tests/support/recorder.h"
#include "tests/support/reset.h"
#include "tests/support/runtime.h"
#include "tests/support/tempinstall.h"
#include "ups/firmware.h"
#include "ups/identity.h"
#include "ups/sensorenv.h"

namespace upstest {

// Answers a smart UPS gives at start-up and on the polls, scripted on `comm`
// for firmware text `firmware`.
inline void ScriptSmartUps(gktest::FakeComm& comm, const std::string& firmware = "6QD") {
  const std::pair<int, const char*> replies[] = {
      {1, "001"},      {2, "000"},        {3, "353"},        {5, "024"},       {6, "100.0"},
      {7, "0"},        {8, "0"},          {9, "2700"},       {10, kUpsIdentityText},
      {11, "27.50"},   {12, "035.0"},     {13, "60.00"},     {14, "120.0"},    {15, "121.0"},
      {16, "119.0"},   {17, "120.0"},     {18, "035.0"},     {21, "UPS_IDEN"}, {22, "GK0000001"},
      {23, "01/01/25"}, {24, "01/01/26"}, {25, "132"},       {26, "103"},      {27, "00"},
      {28, "115"},     {29, "H"},         {30, "02"},        {31, "0"},        {32, "020"},
      {33, "000"},     {35, "336"},       {41, "313"},       {101, "0"},       {116, "0"},
      {128, "02"},     {129, "1234"},     {131, "GK SIM 1400"}, {136, "113.4.D"}, {203, "306"},
      {211, "317"},    {1028, "4Ax"},     {1001, "25.50"},   {1002, "045.0"},  {1007, "00"},
  };
  for (const auto& r : replies) comm.Reply(r.first, r.second);
  comm.Reply(4, firmware);
}

// "code=value" of the recorded events of `code`, in order.
inline std::vector<std::string> LinesOf(const gktest::Recorder& r, int code) {
  std::vector<std::string> out;
  for (const gktest::Recorded& e : r.Events())
    if (e.code == code) out.push_back(std::to_string(e.code) + "=" + e.value);
  return out;
}
// The last recorded event of `code` (with `value` when given); NULL for none.
inline const gktest::Recorded* LastOf(const gktest::Recorder& r, int code, const char* value = nullptr) {
  const gktest::Recorded* found = nullptr;
  for (const gktest::Recorded& e : r.Events())
    if (e.code == code && (!value || e.value == value)) found = &e;
  return found;
}

// Per-test process state: configuration, clock, timers.
class UpsRig {
 public:
  explicit UpsRig(const char* ini = gktest::TempInstall::kMinimalIni)
      : install(ini), config(std::make_unique<IniConfigManager>(install.IniPath().c_str())) {
    gktest::ResetProcessCounters();
    FirmwareRevSensor::ResetSignallingCache();
    upsenv::SetPauseHook([this](int s) { pauses.push_back(s); });
  }
  ~UpsRig() {
    upsenv::SetPauseHook(nullptr);
    FirmwareRevSensor::ResetSignallingCache();
  }
  // Drops the in-memory copy of the configuration, as the running daemon does.
  void FileMode() { config->ReleaseComponents(); }
  // `n` seconds pass; each fires at most one due timer.
  void Tick(int n = 1) { runtime.Tick(n); }
  std::string Cfg(const char* section, const char* key) {
    std::string v;
    config->GetValue(section, key, v);
    return v;
  }

  gktest::TempInstall install;
  std::unique_ptr<IniConfigManager> config;
  // 2027-01-04 12:00:00 UTC, a Monday.
  gktest::FakeClock clock{1799064000};
  gktest::TestRuntime runtime{clock};
  gktest::FakeComm comm;
  gktest::Recorder out;
  std::vector<int> pauses;
};

// The UPS codes the application subscribes to, and the internal ones.
inline const std::vector<int>& WatchedCodes() {
  static const std::vector<int> codes = {202, 201, 212, 9,   328, 8401, 203, 18,  207, 41,  209,  16,   15,
                                         220, 214, 217, 221, 206, 208,  402, 405, 205, 1001, 1002, 1102};
  return codes;
}
inline void WatchAll(UpdateObj* target, UpdateObj* observer) {
  for (int c : WatchedCodes()) target->Register(c, observer);
}

}  // namespace upstest

#endif
