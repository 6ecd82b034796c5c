// The environment accessory: its contacts, temperature and humidity.
#include "ups/contacts.h"

#include <gtest/gtest.h>

#include "common/event.h"
#include "tests/ups/modelrig.h"

using gktest::Recorded;
using upstest::UpsRig;

namespace {

// Drives a SondarUps on a scripted communication controller and checks the events it sends and the
// items it answers. Build makes a new rig and accessory, loads the thresholds and starts recording
// into rig->out. The tests then publish readings on rig->comm or call Set and Get, and Contacts
// turns the recorded contact events into text lines for comparison. The accessory is built on a
// pointer to rig->comm, so it has to go before the rig does.
class AccessoryTest : public ::testing::Test {
 protected:
  void Build(const std::string& settings = "") {
    // Needed when a test calls Build in a loop: the old accessory still points to the controller
    // inside the old rig.
    acc.reset();
    rig.reset();
    std::string ini = std::string(gktest::TempInstall::kMinimalIni) + settings;
    rig = std::make_unique<UpsRig>(ini.c_str());
    upstest::ScriptSmartUps(rig->comm);
    acc = std::make_unique<SondarUps>(&owner, &rig->comm);
    // The status is 6 until ReloadThresholds has run, and ST_OK after it.
    EXPECT_EQ(acc->GetStatus(), 6);
    EXPECT_EQ(acc->ReloadThresholds(), ST_OK);
    EXPECT_EQ(acc->GetStatus(), ST_OK);
    // Recording starts last, so events sent while the accessory is set up do not show in the
    // tests.
    upstest::WatchAll(acc.get(), &rig->out);
  }
  void TearDown() override { acc.reset(); }
  std::string Contact(const Recorded& e) const {
    return e.value + " n=" + e.Attr(1008) + " default=" + e.Attr(1027) + " now=" + e.Attr(1007) +
           " desc=" + e.Attr(1009);
  }
  std::vector<std::string> Contacts() const {
    std::vector<std::string> out;
    for (const Recorded& e : rig->out.Events())
      if (e.code == uic::kContactEvent) out.push_back(Contact(e));
    return out;
  }

  // Members are destroyed in reverse order, so acc goes first, then the rig and the owner it was
  // given.
  UpdateObj owner;
  std::unique_ptr<UpsRig> rig;
  std::unique_ptr<SondarUps> acc;
};

}  // namespace

TEST_F(AccessoryTest, ContactEvents) {
  struct Row {
    const char* name;
    const char* settings;
    std::vector<const char*> positions;
    std::vector<std::string> events;
  };
  // The first digit is a set of bits, 1, 2, 4 and 8 for contacts 1 to 4, and a set bit means
  // closed: "50" is 4 + 1, contacts 3 and 1. Event 1201 reports a contact away from its default,
  // 1202 its return. With default Closed, the first "80" therefore sends nothing, "00" sends 1201
  // and the second "80" sends 1202.
  const Row rows[] = {
      {"contact 2 closes and opens", "\n[ContactSensor2]\n Enabled = Yes\n", {"20", "00"},
       {"1201 n=2 default=Open now=Closed desc=Contact 2", "1202 n=2 default=Open now=Opened desc=Contact 2"}},
      {"a disabled contact says nothing", "", {"20", "00", "F0"}, {}},
      {"the lower digit is no contact", "\n[ContactSensor1]\n Enabled = Yes\n", {"0F", "01"}, {}},
      {"default closed", "\n[ContactSensor4]\n Enabled = YES\n DefaultState = Closed\n Description = Door\n",
       {"80", "00", "80"},
       {"1201 n=4 default=Closed now=Opened desc=Door", "1202 n=4 default=Closed now=Closed desc=Door"}},
      {"two at once", "\n[ContactSensor1]\n Enabled = Yes\n[ContactSensor3]\n Enabled = Yes\n", {"50"},
       {"1201 n=1 default=Open now=Closed desc=Contact 1", "1201 n=3 default=Open now=Closed desc=Contact 3"}},
      {"garbage is ignored", "\n[ContactSensor1]\n Enabled = Yes\n", {"NA", "1"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Build(row.settings);
    for (const char* p : row.positions) rig->comm.Publish(uic::kContactPositions, p);
    EXPECT_EQ(Contacts(), row.events);
  }
}

TEST_F(AccessoryTest, EnablingAContactReportsItsStateAtOnce) {
  Build();
  rig->comm.Publish(uic::kContactPositions, "20");
  EXPECT_TRUE(Contacts().empty());
  // The position of a disabled contact is still remembered: "20" sent no event above, yet enabling
  // contact 2 reports it closed without a new reading.
  EXPECT_EQ(acc->Set(1023, "Yes"), ST_OK);
  EXPECT_EQ(Contacts(), (std::vector<std::string>{"1201 n=2 default=Open now=Closed desc=Contact 2"}));
  std::string v;
  acc->Get(1030, v);
  EXPECT_EQ(v, "Fault");
  acc->Get(1029, v);
  EXPECT_EQ(v, "Normal");
}

TEST_F(AccessoryTest, ChangingTheDefaultReportsTheContact) {
  Build("\n[ContactSensor3]\n Enabled = Yes\n");
  rig->comm.Publish(uic::kContactPositions, "40");
  // Drops the 1201 that "40" caused while the default was still Open.
  rig->out.Clear();
  EXPECT_EQ(acc->Set(1016, "Closed"), ST_OK);
  EXPECT_EQ(Contacts(), (std::vector<std::string>{"1202 n=3 default=Closed now=Closed desc=Contact 3"}));
  EXPECT_EQ(acc->Set(1016, "closed"), ST_OK);  // no change of default: nothing
  EXPECT_EQ(Contacts().size(), 1u);
  EXPECT_EQ(acc->Set(1016, "Ajar"), ST_INVALID);
  std::string v;
  acc->Get(1016, v);
  // The text is kept as it was written, although case does not count in the comparison, and the
  // refused "Ajar" has not replaced it.
  EXPECT_EQ(v, "closed");
  EXPECT_EQ(acc->Set(1020, "Server room"), ST_OK);
  acc->Get(1020, v);
  EXPECT_EQ(v, "Server room");
  EXPECT_EQ(acc->Set(1020, "a\nb"), ST_INVALID);
}

TEST_F(AccessoryTest, TemperatureAndHumidity) {
  Build();
  EXPECT_EQ(acc->Set(1011, "YES"), ST_OK);  // temperature high limit enabled
  EXPECT_EQ(acc->Set(1004, "30"), ST_OK);
  EXPECT_EQ(acc->Set(1012, "1"), ST_OK);    // humidity low limit enabled
  // With the limit at 30, 31.00 sends a marked event and then the plain one, and 29.00 does the
  // same for the return to normal. 150.0 and 00.00 send nothing and do not disturb the high state.
  for (const char* t : {"25.50", "31.00", "150.0", "00.00", "29.00"}) rig->comm.Publish(1001, t);
  for (const char* h : {"045.0", "015.0"}) rig->comm.Publish(1002, h);
  std::vector<std::string> marks;
  for (const Recorded& e : rig->out.Events()) {
    std::string m = std::to_string(e.code) + "=" + e.value;
    if (e.HasAttr(330)) m += " high";
    if (e.HasAttr(331)) m += " low";
    if (e.HasAttr(332)) m += " normal";
    marks.push_back(m);
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"1001=25.50", "1001=31.00 high", "1001=31.00", "1001=29.00 normal",
                                             "1001=29.00", "1002=045.0", "1002=015.0 low", "1002=015.0"}));
  std::string v;
  acc->Get(1004, v);
  // Get answers with two decimals, while the configuration keeps the text as it was set.
  EXPECT_EQ(v, "30.00");
  EXPECT_EQ(rig->Cfg("AmbientTemperatureSensor", "HighThresholdValue"), "30");
  acc->Get(1028, v);
  EXPECT_EQ(v, "4Ax");
  // An unknown item gets a different status from Get than from Set.
  EXPECT_EQ(acc->Get(1500, v), ST_INVALID);
  EXPECT_EQ(acc->Set(1500, "1"), UPS_NOT_SUPPORTED);
}

TEST(ScheduleConflictTest, NeverAConflict) {
  Event e(409, 409);
  EXPECT_EQ(ScheduleManager::CheckConflict(&e, 0), ST_OK);
  ScheduleManager::EndCheck();
}
