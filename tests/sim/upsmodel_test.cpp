// The simulator's state machine, exercised through the in-process line.
#include <gtest/gtest.h>

#include "tests/sim/simline.h"
#include "tests/sim/upsmodel.h"
#include "ups/identity.h"

namespace {

using upssim::SimLine;
using upssim::UpsModel;

// Returns the text of one read, alerts included when they arrive ahead of or within the reply, so
// a pending "!" shows up as "!10\n". The read status is dropped; a test that must prove silence
// calls Read itself and expects 11.
std::string Ask(SimLine& line, const std::string& command, int timeout = 250) {
  line.Write(command);
  std::string reply;
  line.Read(&reply, timeout);
  return reply;
}

// `reply` includes the closing line feed, and `command` is a string so that doubled commands such
// as "ZZ" fit beside single bytes.
struct AnswerCase {
  const char* profile;
  std::string command;
  std::string reply;
};

TEST(UpsModel, AnswersTheCommandTableForms) {
  const AnswerCase cases[] = {
      {"basic", "Y", "SM\n"},       {"basic", "y", std::string(kUpsIdentityText) + "\n"},
      {"basic", "V", "6QD\n"},      {"older", "V", "3BD\n"},
      {"bypass", "V", "0QM\n"},     {"newer", "V", "8WD\n"},
      {"basic", "Q", "08\n"},       {"basic", "f", "100.0\n"},
      {"basic", "j", "0045:\n"},    {"basic", "B", "27.50\n"},
      {"basic", "F", "60.00\n"},    {"basic", "L", "120.0\n"},
      {"basic", "X", "NO\n"},       {"basic", "9", "FF\n"},
      {"basic", "u", "132\n"},      {"bypass", "^", "INV\n"},
      {"basic", "^", "NA\n"},       {"bypass", ">", "001\n"},
      {"basic", "\x01", "GK SIM 1400\n"}, {"basic", "?", "NA\n"},
      {"basic", "ZZ", "OK\n"},      {"basic", "KK", "OK\n"},
  };
  // Each row gets its own model because commands change state: after "ZZ" the UPS no longer
  // answers, which would fail the rows behind it. Drift is switched off so that the measurements
  // keep their exact starting values, such as 120.0 for "L".
  for (const auto& c : cases) {
    UpsModel model(c.profile);
    model.Control("drift off", 0, nullptr);
    SimLine line(&model);
    EXPECT_EQ(Ask(line, c.command), c.reply) << c.profile << " " << c.command;
  }
}

TEST(UpsModel, AccessoryAbsentIsSilentAndPresentAnswers) {
  UpsModel model;
  SimLine line(&model);
  std::string reply;
  line.Write("t");
  EXPECT_EQ(line.Read(&reply, 400), 11);
  line.Control("accessory on");
  EXPECT_EQ(Ask(line, "t", 400), "25.50\n");
  EXPECT_EQ(Ask(line, "v", 300), "4Ax\n");
}

// Alerts raised between queries queue up on the line and come out in front of the next reply, in
// the order of the events. The status byte is a hex sum of bits: 10 on battery, then 10 + 40 = 50
// with the low battery added.
TEST(UpsModel, AlertWaitsForTheNextReplyAndLineFailSetsTheStatusByte) {
  UpsModel model;
  SimLine line(&model);
  ASSERT_EQ(Ask(line, "Q"), "08\n");
  EXPECT_EQ(line.Control("line fail"), "ok");
  EXPECT_EQ(Ask(line, "Q"), "!10\n");
  EXPECT_EQ(line.Control("lowbatt on"), "ok");
  EXPECT_EQ(Ask(line, "Q"), "%50\n");
  line.Control("lowbatt off");
  line.Control("line back");
  EXPECT_EQ(Ask(line, "Q"), "+$08\n");
}

// Muting drops output but not state changes. The failure during the mute still sets status 10, yet
// its "!" is lost for good instead of being held until "unmute".
TEST(UpsModel, MutedItSendsNothingAtAllAndRepeatsNothingAfter) {
  UpsModel model;
  SimLine line(&model);
  line.Control("mute");
  line.Control("line fail");
  line.Write("Y");
  std::string reply;
  EXPECT_EQ(line.Read(&reply, 300), 11);
  line.Control("unmute");
  EXPECT_EQ(line.TakeUnread(), "");
  EXPECT_EQ(Ask(line, "Q"), "10\n") << "the failure's alert went nowhere";
}

TEST(UpsModel, AnEventCanBePlacedAroundAReply) {
  struct Case {
    const char* when;
    std::string reply, behind;
  } cases[] = {
      {"before", "!08\n", ""},
      {"inside", "0!8\n", ""},
      {"after", "08\n", "!"},
  };
  // Wherever the alert lands, the reply to the triggering "Q" still carries the old status 08; the
  // failure shows only in the next query's 10. In the "after" case the read ends at the line feed,
  // leaving "!" unread.
  for (const Case& c : cases) {
    UpsModel model;
    model.Control("drift off", 0, nullptr);
    SimLine line(&model);
    EXPECT_EQ(line.Control(std::string("when Q ") + c.when + " line fail"), "ok");
    // A trigger is tied to its command byte, so "Y" must pass without setting off the one planted
    // on "Q".
    EXPECT_EQ(Ask(line, "Y"), "SM\n") << "only the status byte's reply";
    EXPECT_EQ(Ask(line, "Q"), c.reply) << c.when;
    EXPECT_EQ(line.TakeUnread(), c.behind) << c.when;
    EXPECT_EQ(Ask(line, "Q"), "10\n") << c.when;
  }
}

TEST(UpsModel, TheBatteryRunsDownWarnsAndRunsOut) {
  UpsModel model;
  model.Control("drift off", 0, nullptr);
  SimLine line(&model);
  ASSERT_EQ(line.Control("battery runtime 300"), "ok");
  ASSERT_EQ(model.ChoiceValue('q'), "02");  // the warning: two minutes
  line.Control("line fail");
  EXPECT_EQ(line.TakeUnread(), "!");
  // A 300 s battery reaches the 120 s warning after 180 s on battery. At 179 s about 121 s remain,
  // which "j" reports as 2 whole minutes, and no warning may have come yet.
  line.Idle(179000);
  EXPECT_EQ(line.TakeUnread(), "");
  EXPECT_EQ(Ask(line, "j"), "0002:\n");
  line.Idle(1000);
  EXPECT_EQ(line.TakeUnread(), "%") << "at 120 s left";
  EXPECT_EQ(model.StatusByte() & 0x40, 0x40);
  EXPECT_NEAR(model.RunTimeLeft(), 120.0, 0.2);
  // 179 + 1 + 119 s makes 299 s on battery, just short of the 300 s run time; the next 1.1 s carry
  // it past the end.
  line.Idle(119000);
  EXPECT_FALSE(model.BatteryEmpty());
  line.Idle(1100);
  EXPECT_TRUE(model.BatteryEmpty());
  // Control commands still answer once the charge is gone; only the serial side falls silent.
  EXPECT_EQ(line.Control("get battery").rfind("ok left=0.00 charge=0.00 low=1 empty=1", 0), 0u);
  line.Write("Y");
  std::string reply;
  EXPECT_EQ(line.Read(&reply, 300), 11) << "no output, no answer";
}

TEST(UpsModel, TheLineBackRechargesAndEndsTheWarning) {
  UpsModel model;
  model.Control("drift off", 0, nullptr);
  SimLine line(&model);
  line.Control("battery runtime 300");
  line.Control("battery recharge 600");
  line.Control("battery charge 30");  // 90 s left: below the warning
  line.Control("line fail");
  line.Idle(10);
  EXPECT_EQ(line.TakeUnread(), "!%");
  line.Control("line back");
  // Only "$" may appear here. The low-battery state follows the charge, not the line, so "+" has
  // to wait until the run time is back up to the warning time.
  EXPECT_EQ(line.TakeUnread(), "$");
  EXPECT_EQ(model.StatusByte() & 0x40, 0x40) << "discharged, on line";
  // From 90 to 120 s of run time: a tenth of the charge, a tenth of 600 s.
  line.Idle(61000);
  EXPECT_EQ(line.TakeUnread(), "+");
  EXPECT_EQ(model.StatusByte() & 0x40, 0);
}

// The list is 129, 132, 135, 138 and the model starts at 132, so three steps go 135, 138 and round
// to 129. '-' acts on the setting queried last, hence the "u" before each one.
TEST(UpsModel, ChoiceStepsThroughItsAllowedValuesAndWraps) {
  UpsModel model;
  SimLine line(&model);
  EXPECT_EQ(Ask(line, "u"), "132\n");
  EXPECT_EQ(Ask(line, "-"), "OK\n");
  EXPECT_EQ(Ask(line, "u"), "135\n");
  Ask(line, "-");
  Ask(line, "u");
  Ask(line, "-");
  EXPECT_EQ(Ask(line, "u"), "129\n");
  EXPECT_EQ(model.ChoiceValue('u'), "129");
}

TEST(UpsModel, TextWriteAfterATextQuery) {
  UpsModel model;
  SimLine line(&model);
  EXPECT_EQ(Ask(line, "c"), "UPS_SIM1\n");
  // '-' is followed by exactly eight characters, three spaces and "ROOM4"; the leading spaces are
  // part of the stored text and come back in the reply.
  EXPECT_EQ(Ask(line, "-   ROOM4", 1250), "OK\n");
  EXPECT_EQ(Ask(line, "c"), "   ROOM4\n");
  EXPECT_EQ(model.Text('c'), "   ROOM4");
  // '-' with nothing to act on is refused.
  Ask(line, "Q");
  EXPECT_EQ(Ask(line, "-"), "NA\n");
}

// An entry reads command, selector, number of values, width, then the values run together.
// "uD43129132135138" is 'u' for voltage letter D, 4 values of 3 characters; "w442020508NO" is 'w'
// for every voltage, 4 values of 2: 02, 05, 08, NO.
TEST(UpsModel, AllowedValuesReportHasDoubledSeparators) {
  UpsModel model;
  std::string report = model.AllowedValuesReport();
  EXPECT_EQ(report.rfind("##uD43129132135138##lD43097100103106", 0), 0u) << report;
  EXPECT_NE(report.find("##k4410TLN##"), std::string::npos) << report;
  EXPECT_EQ(report.find("##w"), std::string::npos) << "only the bypass model has it";
  EXPECT_NE(UpsModel("bypass").AllowedValuesReport().find("##w442020508NO"), std::string::npos);
  EXPECT_LT(report.size(), 500u);
}

TEST(UpsModel, SelfTestResultComesAfterTheTest) {
  UpsModel model;
  SimLine line(&model);
  // This sets the result of the next test, not the current one. "X" keeps saying NO until "W" has
  // started a test and its default 2000 ms have passed, which the 2500 ms idle covers.
  line.Control("selftest BT");
  EXPECT_EQ(Ask(line, "X"), "NO\n");
  EXPECT_EQ(Ask(line, "W"), "OK\n");
  EXPECT_EQ(Ask(line, "X"), "NO\n");
  line.Idle(2500);
  EXPECT_EQ(Ask(line, "X"), "BT\n");
}

TEST(UpsModel, LoneUSimulatesAFailureAndUUSTurnsOffOnBattery) {
  UpsModel model;
  SimLine line(&model);
  EXPECT_EQ(Ask(line, "U"), "OK\n");
  line.Idle(300);
  EXPECT_EQ(Ask(line, "Q"), "!10\n");
  // Longer than the default 3000 ms of a simulated failure, so the line has returned by itself
  // before the next query.
  line.Idle(3500);
  EXPECT_EQ(Ask(line, "Q"), "$08\n");
  // Unpaced, as the turn-off tool writes it.
  line.Write("UUS", 1, 70);
  std::string reply;
  line.Read(&reply, 250);
  EXPECT_EQ(reply, "NA\n");
  EXPECT_EQ(model.Commands().back(), "UUS");
  // Written a character a second: the first 'U' is answered as a lone one,
  // the 'S' undoes the failure it started and decides.
  line.Control("line fail");
  Ask(line, "Q");
  line.Write("UUS", 1000, 70);
  std::string last;
  while (line.Read(&last, 250) == 0) reply = last;
  // The paced 'U' draws its own answer, so several replies are drained above and the verdict rests
  // on the model's command record and status bit.
  EXPECT_EQ(model.Commands().back(), "UUS");
  EXPECT_EQ(model.StatusByte() & 0x02, 0x02) << "on battery: the shutdown is taken";
}

TEST(UpsModel, CalibrationTogglesBitOne) {
  UpsModel model;
  SimLine line(&model);
  EXPECT_EQ(Ask(line, "D"), "OK\n");
  EXPECT_EQ(model.StatusByte() & 0x01, 0x01);
  EXPECT_EQ(Ask(line, "D"), "OK\n");
  EXPECT_EQ(model.StatusByte() & 0x01, 0);
}

TEST(UpsModel, FaultsShapeTheReply) {
  struct Case {
    const char* fault;
    int status;
    std::string reply;
  } cases[] = {
      {"fault Y silence", 11, ""},
      {"fault Y na", 0, "NA\n"},
      {"fault Y short", 0, "S\n"},
      {"fault Y long", 0, "SM0\n"},
      {"fault Y garbage", 0, "QZ9.XQ\n"},
      {"fault Y delay 500", 11, ""},
      {"fault Y lf", 0, "\n"},
      {"fault Y withalert !", 0, "SM\n"},
      {"mute", 11, ""},
  };
  // A 500 ms delay looks like silence because the read gives up after 250 ms. With "lf" the read
  // ends at the stray line feed, and with "withalert" the alert stays behind the reply, so neither
  // shows the rest here.
  for (const auto& c : cases) {
    UpsModel model;
    SimLine line(&model);
    ASSERT_EQ(line.Control(c.fault), "ok") << c.fault;
    line.Write("Y");
    std::string reply;
    EXPECT_EQ(line.Read(&reply, 250), c.status) << c.fault;
    EXPECT_EQ(reply, c.reply) << c.fault;
  }
}

TEST(UpsModel, AlertSentWithTheReplyWaitsBehindIt) {
  UpsModel model;
  SimLine line(&model);
  line.Control("fault Q withalert ! once");
  EXPECT_EQ(Ask(line, "Q"), "08\n");
  EXPECT_EQ(line.TakeUnread(), "!");
  // The fault only puts a character on the line; unlike "line fail" it leaves the status at 08.
  EXPECT_EQ(Ask(line, "Q"), "08\n");
}

TEST(UpsModel, ControlRefusesWhatItDoesNotKnow) {
  UpsModel model;
  // Covers an empty line, an unknown word, and known commands with a bad argument; 999 is not
  // among the allowed values of 'u'.
  for (const char* bad : {"", "frobnicate", "line sideways", "lowbatt maybe", "fault Y sizzle",
                          "choice u 999", "selftest XX", "reg Z 10"}) {
    EXPECT_EQ(model.Control(bad, 0, nullptr).rfind("error:", 0), 0u) << bad;
  }
}

TEST(UpsModel, TurnOffSilencesUntilPowerOn) {
  UpsModel model;
  SimLine line(&model);
  // The "OK" has to get out before the silence begins.
  EXPECT_EQ(Ask(line, "ZZ"), "OK\n");
  std::string reply;
  line.Write("Y");
  EXPECT_EQ(line.Read(&reply, 250), 11);
  line.Control("power on");
  EXPECT_EQ(Ask(line, "Y"), "SM\n");
}

}  // namespace
