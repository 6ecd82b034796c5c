// The line filter between the raw line signals and the model: a decision
// table, and its watch of the line quality during a run-time calibration.
#include <gtest/gtest.h>

#include "common/event.h"
#include "tests/ups/modelrig.h"
#include "ups/sensors.h"

using upstest::UpsRig;

namespace {

// Stands in for the model that owns the filter: its class, its flags word,
// and the events it forwards to the filter.
class OwnerStub : public UpdateObj {
 public:
  int ClassId() const override { return class_id; }
  int Get(int code, std::string& value) override {
    if (code != uic::kUpsState) return ST_NO_NODE;
    value = std::to_string(flags);
    return ST_OK;
  }
  void Post(int code, int value) {
    Event e(code, value);
    UpdateObj::Update(&e);
  }
  int class_id = 93;
  unsigned flags = 0;
};

}  // namespace

TEST(LineFilterTest, DecisionTable) {
  struct Row {
    const char* name;
    int code;
    const char* text;
    const char* before;        // the filter's state before
    int owner_class;
    unsigned owner_flags;      // item 210 of the owner
    std::vector<int> owner_events;  // events the owner forwards first (code * 1000 + value)
    const char* cause;         // item 3, nullptr: no answer
    std::vector<const char*> quality;  // successive answers for item 211 (empty: no answer)
    int status;
  };
  const Row rows[] = {
      {"failure passes", 202, "311", "312", 93, 0, {}, "353", {"317"}, ST_OK},
      {"spike on a good line", 202, "311", "312", 93, 0, {}, "354", {"317"}, ST_INVALID},
      {"spike, line good on the second look", 202, "311", "312", 93, 0, {}, "354", {"316", "317"}, ST_INVALID},
      {"spike on a poor line", 202, "311", "312", 93, 0, {}, "354", {"316", "316"}, ST_OK},
      {"spike, no line quality", 202, "311", "312", 93, 0, {}, "354", {}, ST_OK},
      {"other cause on a good line", 202, "311", "312", 93, 0, {}, "356", {"317"}, ST_OK},
      {"no cause", 202, "311", "312", 93, 0, {}, nullptr, {"317"}, ST_OK},
      {"simple signalling skips the cause", 202, "311", "312", 4, 0, {}, "354", {"317"}, ST_OK},
      {"simulated failure skips the cause", 202, "311", "312", 93, 0, {405405}, "354", {"317"}, ST_OK},
      {"lights test", 202, "311", "312", 93, 0x80, {}, "353", {"317"}, ST_INVALID},
      {"self-test", 202, "311", "312", 93, 0, {208335}, "353", {"317"}, UPS_SELFTEST_RUNNING},
      {"self-test ended", 202, "311", "312", 93, 0, {208335, 208336}, "353", {"317"}, ST_OK},
      {"unchanged failure", 202, "311", "311", 93, 0, {}, "353", {"317"}, ST_UNCHANGED},
      {"return on a good line", 202, "312", "311", 93, 0, {}, "353", {"317"}, ST_OK},
      {"return on a poor line", 202, "312", "311", 93, 0, {}, "353", {"316"}, ST_INVALID},
      {"return, no line quality", 202, "312", "311", 93, 0, {}, "353", {}, ST_OK},
      {"unchanged return", 202, "312", "312", 93, 0, {}, "353", {"317"}, ST_UNCHANGED},
      {"simple signalling's low battery", 202, "307", "312", 4, 0, {}, "353", {}, ST_INVALID},
      {"another code", 211, "317", "312", 93, 0, {}, "353", {}, ST_NO_NODE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UpsRig rig;
    OwnerStub owner;
    owner.class_id = row.owner_class;
    owner.flags = row.owner_flags;
    UtilityLineConditionSensor filter(&owner, &rig.comm);
    for (int e : row.owner_events) owner.Post(e / 1000, e % 1000);
    filter.SetInitialState(std::atoi(row.before));
    if (row.cause) rig.comm.Reply(uic::kTransferCause, row.cause);
    for (const char* q : row.quality) rig.comm.ReplyOnce(uic::kLineQuality, q, UPS_EVENTS_POSTED);
    EXPECT_EQ(filter.Validate(row.code, row.text), row.status);
  }
}

TEST(LineFilterTest, PassesChangesToTheModel) {
  UpsRig rig;
  OwnerStub owner;
  UtilityLineConditionSensor filter(&owner, &rig.comm);
  filter.Register(uic::kLineCondition, &rig.out);
  rig.comm.Reply(uic::kTransferCause, "353");
  rig.comm.Reply(uic::kLineQuality, "317", UPS_EVENTS_POSTED);
  for (const char* v : {"312", "311", "311", "312", "312"}) rig.comm.Publish(uic::kLineCondition, v);
  EXPECT_EQ(rig.out.Lines(), (std::vector<std::string>{"202=311", "202=312"}));
}

TEST(LineFilterTest, DuringACalibrationTheLineQualityDecides) {
  UpsRig rig;
  OwnerStub owner;
  UtilityLineConditionSensor filter(&owner, &rig.comm);
  filter.Register(uic::kLineCondition, &rig.out);
  EXPECT_TRUE(rig.comm.IsWatched(uic::kLineCondition));

  owner.Post(uic::kCalibration, uvc::kCalibrating);
  EXPECT_TRUE(filter.Calibrating());
  // The line signals stay watched (the status byte's poll depends on it) but
  // do not count.
  EXPECT_TRUE(rig.comm.IsWatched(uic::kLineCondition));
  EXPECT_TRUE(rig.comm.IsWatched(uic::kLineQuality));
  rig.comm.Publish(uic::kLineCondition, "311");
  EXPECT_EQ(rig.out.Count(), 0u);

  // One poor reading between good ones is noise; two in a row are a failure.
  for (const char* q : {"316", "317", "316", "316", "316", "317", "317"}) rig.comm.Publish(uic::kLineQuality, q);
  EXPECT_EQ(rig.out.Lines(), (std::vector<std::string>{"202=311", "202=312"}));

  owner.Post(uic::kCalibration, uvc::kCalibrationFinished);
  EXPECT_FALSE(filter.Calibrating());
  EXPECT_TRUE(rig.comm.IsWatched(uic::kLineCondition));
  EXPECT_FALSE(rig.comm.IsWatched(uic::kLineQuality));
  // Outside a calibration the line quality events are not the filter's.
  rig.out.Clear();
  rig.comm.Publish(uic::kLineQuality, "316");
  EXPECT_EQ(rig.out.Count(), 0u);
}
