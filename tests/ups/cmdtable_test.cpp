// The command table row by row, and its time-outs under different factors.
#include <gtest/gtest.h>

#include "ups/cmdtable.h"
#include "ups/simpleproto.h"
#include "ups/tellwire.h"

namespace {

// Holds the expected command table as data and compares a TellwireProtocol with it. CheckTable
// builds the protocol for one timeout factor, counts the codes that have a parameter, then looks
// up each row and compares command text, timeout, kind, pollable flag and reply length. The later
// tests pin what that loop leaves open: timeouts as literal numbers, the texts TimeoutFactorFrom
// turns into 5.0, the class that serves some codes, and a factor that comes from the
// configuration.
struct Expect {
  int code;
  const char* command;
  int n;  // -1: fixed 50 ms
  int kind, pollable, length;  // length -1: not a smart parameter
};

// code, command, N, kind, pollable, reply length.
const Expect kTable[] = {
    {1, ">", 60, 0, 1, 3},      {2, "<", 60, 0, 1, 3},      {3, "G", 40, 0, 0, 1},
    {4, "V", 60, 0, 0, 3},      {5, "g", 60, 0, 0, 3},      {6, "f", 80, 0, 1, 5},
    {7, "8", 50, 0, 1, 2},      {8, "7", 50, 0, 1, 2},      {9, "j", 80, 0, 1, 5},
    {10, "y", 100, 0, 0, 8},    {11, "B", 80, 0, 1, 5},     {12, "C", 80, 0, 1, 5},
    {13, "F", 80, 0, 1, 5},     {14, "L", 80, 0, 1, 5},     {15, "M", 80, 0, 1, 5},
    {16, "N", 80, 0, 1, 5},     {17, "O", 80, 0, 1, 5},     {18, "P", 80, 0, 1, 5},
    {20, "-", 50, 5, 0, 0},     {21, "c", 250, 4, 0, 8},    {22, "n", 250, 4, 0, 0},
    {23, "m", 250, 4, 0, 8},    {24, "x", 250, 4, 0, 8},    {25, "u", 60, 5, 0, 3},
    {26, "l", 60, 5, 0, 3},     {27, "e", 50, 5, 0, 2},     {28, "o", 60, 5, 0, 3},
    {29, "s", 40, 5, 0, 1},     {30, "q", 50, 5, 0, 2},     {31, "k", 40, 5, 0, 1},
    {32, "p", 60, 5, 0, 3},     {33, "r", 60, 5, 0, 3},     {35, "E", 60, 5, 0, 3},
    {41, "X", 50, 0, 1, 2},     {101, "~", 50, 0, 1, 2},    {106, "-", -1, 0, 0, 2},
    {116, "'", 50, 0, 1, 2},    {124, "\x1A", 2000, 0, 0, 0}, {128, "w", 50, 5, 1, 2},
    {129, "\x12", 125, 0, 1, 4}, {131, "\x01", 1000, 0, 0, 0}, {136, "b", 100, 0, 0, 0},
    {201, "Q", 50, 0, 1, 2},    {202, "Q", 50, 0, 1, 2},    {203, "Q", 50, 0, 1, 2},
    {205, "Q", 50, 0, 1, 2},    {206, "Q", 50, 0, 1, 2},    {209, "Q", 50, 0, 1, 2},
    {210, "Q", 50, 0, 1, 2},    {211, "9", 60, 0, 1, 0},    {213, "Q", 50, 0, 1, 2},
    {214, "'", 50, 0, 1, 2},    {217, "'", 50, 0, 1, 2},    {220, "^", 50, 7, 1, 2},
    {401, "Y", 50, 0, 0, 2},    {402, "A", 50, 7, 0, 2},    {403, "K", 50, 6, 0, 2},
    {404, "UUS", 50, 0, 0, 2},  {405, "U", 50, 7, 0, 2},    {406, "Z", 50, 6, 0, 2},
    {407, "@", 50, 0, 0, 2},    {408, "D", 50, 7, 0, 2},    {409, "W", 50, 0, 0, 2},
    {1001, "t", 80, 0, 1, 5},   {1002, "h", 80, 0, 1, 5},   {1007, "i", 50, 0, 1, 2},
    {1028, "v", 60, 0, 0, 3},   {7001, "", 250, 0, 0, -1},  {7003, "", 250, 0, 0, -1},
};

// The count and the row loop work as a pair: 69 codes in use, and each of the 69 different codes
// in kTable found, leaves no room for an entry the rows do not list.
void CheckTable(double factor, const char* label) {
  TellwireProtocol p(factor);
  int rows = 0;
  // A code without a row, such as 0 or 19, has to give null here, or the count goes past 69.
  for (int code = 0; code < PROTOCOL_TABLE_SIZE; ++code)
    if (p.GetParam(code)) ++rows;
  EXPECT_EQ(rows, 69) << label;
  EXPECT_EQ(sizeof kTable / sizeof kTable[0], 69u);
  for (const auto& e : kTable) {
    PollParam* param = p.GetParam(e.code);
    // Leaves CheckTable at once, since param is used below; the calling test still goes on to its
    // next factor.
    ASSERT_NE(param, nullptr) << e.code;
    EXPECT_STREQ(param->CommandText(), e.command) << e.code;
    // The cast cuts the fraction off: 0.33 * 60 is 19.8 and gives 19, where rounding would give
    // 20.
    int timeout = e.n < 0 ? 50 : static_cast<int>(factor * e.n);
    EXPECT_EQ(param->GetTimeout(), timeout) << label << " " << e.code;
    EXPECT_EQ(param->GetKind(), e.kind) << e.code;
    EXPECT_EQ(param->IsPollable(), e.pollable) << e.code;
    // The cast gives null for a parameter of another class, so 7001 and 7003 compare as -1, while
    // 0 stands for a smart parameter with reply length 0.
    auto* smart = dynamic_cast<SmartPollParam*>(param);
    EXPECT_EQ(smart ? smart->GetReplyLength() : -1, e.length) << e.code;
  }
}

TEST(CommandTable, EveryRowForSeveralFactors) {
  CheckTable(5.0, "5.0");
  CheckTable(2.5, "2.5");
  CheckTable(0.33, "0.33");
}

// Literal results, independent of the formula in CheckTable: 2.5 * 60 is 150 and 2.5 * 1000 is
// 2500, while item 106 stays at 50 under both factors.
TEST(CommandTable, TimeoutScaling) {
  TellwireProtocol p25(2.5);
  EXPECT_EQ(p25.GetParam(1)->GetTimeout(), 150);
  EXPECT_EQ(p25.GetParam(131)->GetTimeout(), 2500);
  EXPECT_EQ(p25.GetParam(106)->GetTimeout(), 50);
  TellwireProtocol p033(0.33);
  EXPECT_EQ(p033.GetParam(3)->GetTimeout(), 13);  // 13.2 truncated
  EXPECT_EQ(p033.GetParam(106)->GetTimeout(), 50);
  TellwireProtocol missing(TimeoutFactorFrom(nullptr));
  EXPECT_EQ(missing.GetParam(124)->GetTimeout(), 10000);
}

// Blanks around a number are accepted, but text after it spoils the whole: "2.5x" gives 5.0, not
// 2.5.
TEST(CommandTable, FactorTextsThatAreNotAPositiveNumberCountAsMissing) {
  struct Case {
    const char* text;
    double factor;
  } cases[] = {{nullptr, 5.0}, {"2.5", 2.5},  {"0.33", 0.33},   {" 1.5 ", 1.5}, {"1e1", 10.0},
               {"", 5.0},      {"abc", 5.0},  {"NoDefault", 5.0}, {"0", 5.0},   {"-2", 5.0},
               {"2.5x", 5.0},  {"inf", 5.0},  {"nan", 5.0},     {"1e999", 5.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(TimeoutFactorFrom(c.text), c.factor) << (c.text ? c.text : "NULL");
}

TEST(CommandTable, ReplacesTheSimpleEntries) {
  TellwireProtocol p(5.0);
  for (int code : {201, 202, 401, 404, 406}) {
    EXPECT_EQ(dynamic_cast<SimplePollParam*>(p.GetParam(code)), nullptr) << code;
    // This cast also fails for a missing entry, which the null check above would let pass.
    EXPECT_NE(dynamic_cast<SmartPollParam*>(p.GetParam(code)), nullptr) << code;
  }
  EXPECT_STREQ(p.GetParam(202)->CommandText(), "Q");
}

}  // namespace

#include "common/config.h"
#include "tests/support/tempinstall.h"

namespace {

TEST(CommandTable, FactorIsReadFromTheConfiguration) {
  struct Case {
    const char* line;  // the [Ups] line, or nullptr for none
    // Item 1 has N = 60, so a factor of 0.33 gives 19 and the fallback factor 5.0 gives 300.
    int item1_ms;
  } cases[] = {{" TimeoutFactor = 2.5\n", 150}, {" TimeoutFactor = 0.33\n", 19},
               {nullptr, 300},                  {" TimeoutFactor = fast\n", 300},
               {" TimeoutFactor = -1\n", 300},  {" TimeoutFactor =\n", 300}};
  for (const auto& c : cases) {
    // [Ups] has to stay the last section of this text, because the line under test is appended to
    // it.
    std::string ini = "[Ups]\n PortName = /dev/null\n";
    if (c.line) ini += c.line;
    gktest::TempInstall inst(ini.c_str());
    IniConfigManager config(inst.IniPath().c_str());
    // No factor is passed, so the configuration above has to be in place before this object is
    // built.
    TellwireProtocol p;
    EXPECT_EQ(p.GetParam(1)->GetTimeout(), c.item1_ms) << (c.line ? c.line : "no key");
    EXPECT_EQ(p.GetParam(106)->GetTimeout(), 50);
  }
}

}  // namespace
