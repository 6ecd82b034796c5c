// The log settings dialog and the log viewers on the in-memory toolkit:
// both openers of the settings, the enabling of their fields, and the
// viewers' paging through a stand-in log, their rows and headings, erasing
// and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/dialogs/listcontrols.h"
#include "client/dialogs/logdialogs.h"
#include "client/toolkit/xvtl_test.h"
#include "common/transact.h"
#include "tests/client/settings/settings_support.h"
#include "tests/client/toolkit_support.h"

namespace settest {
namespace {

using Steps = std::vector<std::function<bool()>>;

// The kRid constants serve twice: they go to the dialog's constructor or pick which viewer to
// build, and the helpers use them to find the open window and its controls.
constexpr int kLs = XVTConfigLogDialog::kRid;
constexpr int kEv = XVTEventLogDialog::kRid;
constexpr int kDl = XVTDataLogDialog::kRid;
// The two switches, 13 and 16, are in the list along with the fields they govern, so a switch that
// gets disabled by mistake also fails the comparison. The order does not matter, because the
// result is compared as a set.
constexpr std::initializer_list<int> kLsParts = {13, 14, 15, 5, 6, 10, 16, 17, 18, 19, 7, 8, 9, 11, 12};

// The part of the event actions dialog the log settings dialog relies on
// when it is opened from there: a group of staged records and plain items,
// in which a plain item is the current record of its own code.
class StagingParent : public XVTListBasedDialog {
 public:
  // The front end becomes the parent and no further list dialog stands behind this one. The tests
  // construct it without opening it; the group is held by the caller and must outlive it.
  StagingParent(UpdateObj* parent, TransactionGroup* group) : XVTListBasedDialog(parent, 22, group, nullptr) {}
  // Whatever is not staged is looked up in the parent, which is the front end here, so the log
  // settings opened over this dialog still show the server's value for such a code.
  int Get(int code, std::string& value) override { return GetParent()->Get(code, value); }
  int IsCurrentRecord(int code, TransactionItem* record) override { return record->GetCode() == code; }
  // A code that is already staged has its value replaced in place, so staging twice leaves one
  // item: 5002 "events.log" followed by 5002 "gk.log" gives just the latter. A new code is
  // appended, which fixes the order the tests compare.
  int Set(int code, const char* value) override {
    TransactionItem* record = nullptr;
    FindRecordItem(code, &record);
    if (record) {
      record->SetValue(value);
    } else {
      GetStagedGroup()->AddItem(new TransactionItem(TT_SET, code, value));
    }
    return 0;
  }
};

// The group as (code, value) of each item.
Group Items(TransactionGroup& group) {
  // The walk uses the group's own position, since NextItem takes no argument, so it must not be
  // nested in another walk of the same group. An item without a value is listed with an empty
  // string, as a std::string cannot be built from null.
  Group items;
  for (TransactionItem* item = group.FirstItem(); item; item = group.NextItem()) {
    items.emplace_back(item->GetCode(), item->GetValue() ? item->GetValue() : "");
  }
  return items;
}

// Without a group the dialog sends its changes to the server on OK; with a group and a parent list
// it stages them there. Both ways go through the one Run.
class LogSettings : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // The values must be served before a dialog is built, because the dialog reads them when it
    // opens.
    ServeLogSettings();
  }
  void Run(Steps steps, TransactionGroup* group = nullptr, XVTListBasedDialog* parent_list = nullptr) {
    RunDialog([&] { return new XVTConfigLogDialog(fe, kLs, group, parent_list); }, std::move(steps));
  }
};

// The served settings have event logging on and data logging off, so an untouched dialog disables
// just the data fields. One click on 16 frees them, and one on 13 disables the event fields as
// well. For the simple model the data switch itself is disabled too.
TEST_F(LogSettings, EachLogsFieldsFollowItsSwitchAndASimpleUpsHasNoDataLog) {
  struct Case {
    const char* model;
    std::vector<int> clicks;
    std::set<int> disabled;
  };
  const std::set<int> data_fields = {17, 18, 19, 7, 8, 9, 11, 12};
  std::set<int> simple = data_fields;
  simple.insert(16);
  std::set<int> none_logged = data_fields;
  none_logged.insert({14, 15, 5, 6, 10});
  const Case cases[] = {
      {kModelNewer, {}, data_fields},
      {kModelNewer, {16}, {}},
      {kModelNewer, {13}, none_logged},
      {kModelSimple, {}, simple},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + std::string(" after ") + std::to_string(c.clicks.size()) + " clicks");
    Ups(c.model);
    // This compares pointers, not text, so the case must hold the constant itself. Data logging is
    // served as on here to show that the model alone disables the fields: with it off they would
    // be disabled anyway.
    if (c.model == kModelSimple) Serve({{4004, "Yes"}});
    Steps steps;
    // The id is captured by value, because the loop variable is gone by the time the step runs.
    // The last step may hold the case by reference, as Run ends within the same iteration.
    for (int id : c.clicks) steps.push_back([id] { return Click(kLs, id); });
    steps.push_back([&] {
      EXPECT_EQ(Disabled(kLs, kLsParts), c.disabled);
      // Cancel ends each run, so the clicks on the switches must leave nothing written; the check
      // after the loop covers all the cases together.
      return Click(kLs, kIdCancel);
    });
    Run(steps);
  }
  EXPECT_TRUE(app.written.empty());
}

// The dialog is taken through a refused OK and then an accepted one. The "0" typed into field 19
// is below the lowest value of 1, so the first OK gives a note, sends nothing and leaves the
// dialog open for the correction to "60".
TEST_F(LogSettings, FromTheMenuOkWritesTheServerOnlyWithValidNumbers) {
  Ups(kModelNewer);
  int notes = 0;
  Run({[&] { return Click(kLs, 16); }, [&] { return Retype(kLs, 19, "0"); },
       [&] {
         // The count is taken just before OK, so that Notes(notes) returns the messages of this
         // click and none from earlier steps.
         notes = xvtl_test_note_count();
         return Click(kLs, kIdOk);
       },
       [&] {
         EXPECT_EQ(Notes(notes), (std::vector<std::string>{"Value must be between 1 and 2147483647"}));
         EXPECT_TRUE(app.set_groups.empty());
         return Retype(kLs, 19, "60");
       },
       [&] { return Click(kLs, 13); },  // event logging off: its fields stay unwritten
       [&] { return Click(kLs, kIdOk); }});
  // One group proves that the refused OK sent nothing. The assertion also stops the test before
  // set_groups[0] is read from an empty vector. The two switches and the corrected number are sent
  // as changed; untouched fields such as the event log name are absent.
  ASSERT_EQ(app.set_groups.size(), 1u);
  EXPECT_EQ(app.set_groups[0], (Group{{5004, "No"}, {4004, "Yes"}, {4003, "60"}}));
}

TEST_F(LogSettings, ALogNameTheServerRefusesIsNamedAndKeepsTheDialogOpen) {
  Ups(kModelNewer);
  // Error indexes count from 1: the group sent holds 5002 alone, so index 1 names the event log
  // file name. The dialog needs both the status and the index to choose its message and the field
  // to focus.
  app.on_set_group = [](TransactionGroup* group) {
    group->SetErrorIndex(1);
    return 35;
  };
  int notes = 0;
  Run({[&] { return Retype(kLs, 14, "gkshut.sh"); },
       [&] {
         notes = xvtl_test_note_count();
         return Click(kLs, kIdOk);
       },
       [&] {
         EXPECT_EQ(Notes(notes), (std::vector<std::string>{"The server did not accept the event log file name."}));
         EXPECT_EQ(xvtl_test_focus_window(), Ctl(kLs, 14));
         return Click(kLs, kIdCancel);
       }});
  // The refused group is still recorded, since it did reach the server, and the Cancel that
  // follows adds no second one.
  EXPECT_EQ(app.set_groups, (std::vector<Group>{{{5002, "gkshut.sh"}}}));
}

TEST_F(LogSettings, FromTheEventActionsDialogItStagesItsValuesAndSendsNothing) {
  Ups(kModelNewer);
  // The group is declared before the parent dialog that keeps a pointer to it, so it is destroyed
  // after that dialog.
  TransactionGroup group(TT_RECORD_SET);
  group.AddItem(new TransactionItem(TT_SET, 5002, "events.log"));
  StagingParent actions(fe, &group);
  Run({[&] {
         // A value staged before wins over the server's.
         EXPECT_EQ(Title(Ctl(kLs, 14)), "events.log");
         // Code 5003 is not staged yet, so its value comes through StagingParent::Get from the
         // front end, while 5002 beside it comes from the group.
         EXPECT_EQ(Title(Ctl(kLs, 15)), "50000");
         return Retype(kLs, 14, "gk.log");
       },
       [&] { return Retype(kLs, 15, "60000"); }, [&] { return Click(kLs, kIdOk); }},
      &group, &actions);
  EXPECT_TRUE(app.set_groups.empty());
  // 5002 keeps its place because its item was changed in place, and 5003 follows because OK
  // appended it. A duplicate 5002 would show up here as a third item.
  EXPECT_EQ(Items(group), (Group{{5002, "gk.log"}, {5003, "60000"}}));
}

TEST_F(LogSettings, TheFactoryOpensTheStagingDialogForTheEventActionsDialog) {
  Ups(kModelNewer);
  TransactionGroup group(TT_RECORD_SET);
  StagingParent actions(fe, &group);
  bool ran = false;
  gktest::RunApp([&](WINDOW) {
    // The script must exist before ShowLogSettings is called, because that call runs the dialog
    // and returns once it has closed. Done is read straight afterwards and tells whether the steps
    // were carried out.
    gktest::NoteAnsweringScript script({[&] { return Retype(kLs, 15, "70000"); }, [&] { return Click(kLs, kIdOk); }});
    fe->ShowLogSettings(&group, &actions);
    ran = script.Done();
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(app.set_groups.empty());
  // The group started empty, so it shows that OK stages the one changed field and not the values
  // that were merely displayed.
  EXPECT_EQ(Items(group), (Group{{5003, "70000"}}));
}

// ---- Viewers --------------------------------------------------------------------

class Viewer : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    Ups(kModelNewer);
  }
  // Serves `log` for the contents code; the viewer of `rid` runs the steps.
  void Run(int rid, FakeLog& log, Steps steps) {
    // Any rid other than kEv is taken for the data log viewer, here and in the lambda that builds
    // the dialog.
    int code = rid == kEv ? XVTEventLogDialog::kContents : XVTDataLogDialog::kContents;
    // The log's pages from the log; every other request from the table.
    app.on_get_group = [this, &log, code](TransactionGroup* group) {
      if (group->FindItem(code)) return log.Answer(group, code);
      // The qualified name calls StubApp's own GetGroup, past any override, so that the request is
      // answered from the table and does not come back into this hook.
      return app.StubApp::GetGroup(group);
    };
    RunDialog(
        [&]() -> XVTDialog* {
          if (rid == kEv) return new XVTEventLogDialog(fe);
          return new XVTDataLogDialog(fe);
        },
        std::move(steps));
  }
  // Both ends are included and the step is the five lines of one request: Starts(0, 35) gives 0,
  // 5, 10 and so on to 35, eight requests in all.
  static std::vector<int> Starts(int from, int to) {
    std::vector<int> starts;
    for (int s = from; s <= to; s += 5) starts.push_back(s);
    return starts;
  }
};

// Reading ends at a request that finds no line, not at a short page. With 31 lines the request at
// 30 finds one line, and 35 is still asked for; with exactly 5 lines a second request at 5 is
// needed to find the end.
TEST_F(Viewer, ItPagesThroughTheWholeLogAndReleasesItOnClose) {
  struct Case {
    int lines;
    std::vector<int> asked;
  };
  const Case cases[] = {
      {0, {0}},
      {5, {0, 5}},
      {31, Starts(0, 35)},  // the second fetch ends at its second request
      {60, Starts(0, 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    FakeLog log = FakeLog::EventLog(c.lines);
    // The application object is shared by the cases, so the sets of the previous viewer must go
    // before the releases of this one are counted.
    app.sets.clear();
    Run(kEv, log, {[&] {
          std::vector<std::string> rows = Rows(kEv, 4);
          EXPECT_EQ(rows.size(), static_cast<size_t>(c.lines));
          if (!rows.empty()) {
            EXPECT_EQ(rows.front(), "Date     Time     Event");
            // The viewer drops the first seven characters of a line, the id and its blank. In the
            // log line the minutes and seconds therefore stand at 19 to 23, and in the row the
            // date, a blank, the time and a blank make up the first 18 characters.
            EXPECT_EQ(rows.back().substr(0, 18), "01/02/03 12:" + log.lines.back().substr(19, 5) + " ");
            // The newest line is selected, so it is in view.
            EXPECT_EQ(xvt_list_get_sel_index(Ctl(kEv, 4)), c.lines - 1);
          }
          // 5006 must not be set while the viewer is open; the check after the run then finds it
          // set once, with "1", by the closing.
          EXPECT_EQ(app.SetsOf(5006), std::vector<std::string>{});
          return Click(kEv, kIdOk);
        }});
    EXPECT_EQ(log.asked, c.asked);
    EXPECT_EQ(app.SetsOf(5006), (std::vector<std::string>{"1"}));
  }
}

TEST_F(Viewer, AFailedRequestEndsTheReadingWithWhatWasReadAndANote) {
  FakeLog log = FakeLog::EventLog(60);
  // The requests at 0 to 30 succeed, seven of five lines, which makes the 35 rows expected below.
  // The one at 35 fails and is not repeated, so it is the last start recorded.
  log.fail_at = 35;
  Run(kEv, log, {[&] {
        EXPECT_EQ(Rows(kEv, 4).size(), 35u);
        EXPECT_EQ(Notes(), (std::vector<std::string>{"The whole event log could not be read from the server."}));
        // The window is closed here instead of clicking OK, so the test also shows that this way
        // out sets 5006, even after a failed reading.
        return xvtl_test_close(Dlg(kEv)) != FALSE;
      }});
  EXPECT_EQ(log.asked, Starts(0, 35));
  EXPECT_EQ(app.SetsOf(5006), (std::vector<std::string>{"1"}));
}

TEST_F(Viewer, DataLinesShowTheirFieldsFiveBlanksApart) {
  FakeLog log;
  // Each comma becomes five blanks and empty fields are kept. After "031.0" two separators and two
  // fields of five blanks give 20 blanks; the line ",," has three empty fields and two separators,
  // hence a row of 10 blanks.
  log.lines = {"01/02/03,12:00:00,118.0,122.0,230.0,27.30,50.00,040.0,031.0,     ,     ", ",,"};
  Run(kDl, log, {[&] {
        EXPECT_EQ(Rows(kDl, 4),
                  (std::vector<std::string>{"01/02/03     12:00:00     118.0     122.0     230.0     27.30     "
                                            "50.00     040.0     031.0" +
                                                std::string(20, ' '),
                                            "          "}));
        return Click(kDl, kIdOk);
      }});
  EXPECT_EQ(app.SetsOf(4006), (std::vector<std::string>{"1"}));
}

// A viewer whose text is four pixels a character wide.
template <typename Base>
class TenPixelViewer : public Base {
 public:
  explicit TenPixelViewer(UpdateObj* parent) : Base(parent) {}
  // A negative length means the whole string up to its terminator. "Time" with -1 measures 16
  // pixels, so the expected heading positions can be worked out in whole numbers without a real
  // font.
  int MeasureText(const char* text, int length) override {
    return 4 * (length < 0 ? static_cast<int>(std::strlen(text)) : length);
  }
};

TEST_F(Viewer, TheHeadingsStartWhereTheirColumnsDo) {
  struct Case {
    int rid;
    std::vector<int> headings;
    // The counts are the widths of the preceding fields plus their gaps. In the event log the date
    // and one blank make 9, and the time and one blank make 18. In the data log the gap is five: 8
    // + 5 = 13, 13 + 8 + 5 = 26, then 10 more for each field of five characters.
    std::vector<int> chars_before;  // of the row, before each column
  };
  const Case cases[] = {
      {kEv, {6, 7, 8}, {0, 9, 18}},
      {kDl, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {0, 13, 26, 36, 46, 56, 66, 76, 86, 96, 106}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rid);
    FakeLog log = FakeLog::EventLog(3);
    // The code is taken from the request, so one hook serves both viewers. Event log lines do for
    // the data viewer as well, because the headings are compared with the counts above and not
    // with the rows' text.
    app.on_get_group = [&log](TransactionGroup* group) { return log.Answer(group, group->FirstItem()->GetCode()); };
    RunDialog(
        [&]() -> XVTDialog* {
          if (c.rid == kEv) return new TenPixelViewer<XVTEventLogDialog>(fe);
          return new TenPixelViewer<XVTDataLogDialog>(fe);
        },
        {[&] {
          RCT list{0, 0, 0, 0};
          xvt_vobj_get_outer_rect(Ctl(c.rid, 4), &list);
          PNT origin{0, 0};
          EXPECT_TRUE(xvtl_list_get_text_origin(Ctl(c.rid, 4), &origin));
          for (size_t i = 0; i < c.headings.size(); ++i) {
            RCT r{0, 0, 0, 0};
            xvt_vobj_get_outer_rect(Ctl(c.rid, c.headings[i]), &r);
            // The text origin is relative to the list, so the list's left edge is added to it. The
            // third event heading, with 18 characters before it, must start 72 pixels to the right
            // of the origin.
            EXPECT_EQ(r.left, list.left + origin.h + 4 * c.chars_before[i]) << c.headings[i];
            // It ends before the next column does.
            int next = i + 1 < c.headings.size() ? list.left + origin.h + 4 * c.chars_before[i + 1] : list.right;
            EXPECT_LE(r.right, next);
            EXPECT_LE(r.bottom, list.top);
          }
          return Click(c.rid, kIdOk);
        }});
  }
}

// The rows may go only after the server has confirmed the erase: Cancel sends nothing, and a
// status of 46 leaves all 12 rows in place with an error message.
TEST_F(Viewer, EraseAsksAndEmptiesTheListOnlyWhenTheLogWasErased) {
  struct Case {
    int answer;  // 0 Cancel, 1 Erase
    int erase_status;
    bool erased;
  };
  const Case cases[] = {{0, 0, false}, {1, 0, true}, {1, 46, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.answer) + "/" + std::to_string(c.erase_status));
    FakeLog log = FakeLog::EventLog(12);
    app.on_get_group = [&log](TransactionGroup* group) { return log.Answer(group, 5005); };
    app.sets.clear();
    int erase_sets = 0;
    std::string question;
    // The steps answer the question and the error box themselves, as the choice of the button is
    // what the cases vary.
    dlgtest::RunModal([&] { return new XVTEventLogDialog(fe); },
                      {[&] { return Click(kEv, 5); },
                       [&] {
                         WINDOW note = xvtl_test_top_note();
                         if (note == NULL_WIN) return false;
                         char text[256] = "";
                         int kind = 0;
                         xvtl_test_note_text(note, &kind, text, sizeof text);
                         EXPECT_EQ(kind, 3);
                         question = text;
                         char button[32] = "";
                         // The label of button 1 is checked because the answer is given by index:
                         // if the buttons changed places, an answer of 1 would no longer mean
                         // Erase.
                         xvtl_test_note_button(note, 1, button, sizeof button);
                         EXPECT_STREQ(button, "Erase");
                         // Just 5313 gets the case's status; other codes, such as the 5006 set at
                         // closing, still succeed.
                         app.on_set = [&](int code, const char*) { return code == 5313 ? c.erase_status : 0; };
                         return xvtl_test_answer(note, c.answer) != FALSE;
                       },
                       [&] {
                         // The error box of a failed erase.
                         WINDOW note = xvtl_test_top_note();
                         // A box is up only if the erase failed, so having none counts as success
                         // for the other two cases.
                         return note == NULL_WIN || xvtl_test_answer(note, 0) != FALSE;
                       },
                       [&] {
                         EXPECT_EQ(Rows(kEv, 4).size(), c.erased ? 0u : 12u);
                         erase_sets = static_cast<int>(app.SetsOf(5313).size());
                         return Click(kEv, kIdOk);
                       }},
                      true);
    EXPECT_EQ(question, "This will erase the entire event log.  You will not be able to recover it.");
    // The answer doubles as the expected count: Cancel is 0 and sends no erase, Erase is 1 and
    // sends one, whether or not the server carries it out.
    EXPECT_EQ(erase_sets, c.answer);
    if (c.erase_status) {
      EXPECT_EQ(Notes().back(), "The event log could not be erased.");
    }
  }
}

TEST_F(Viewer, TheSettingsButtonOpensTheLogSettingsFromTheServer) {
  FakeLog log = FakeLog::EventLog(3);
  Serve({{5002, "gridkeeper.log"}});
  Run(kEv, log,
      {[&] { return Click(kEv, 3); },
       [&] {
         // The settings dialog opens on top of the viewer, so it has to be cancelled before the
         // viewer's own OK can be clicked in the next step.
         if (!Open(kLs)) return false;
         EXPECT_EQ(Title(Ctl(kLs, 14)), "gridkeeper.log");
         return Click(kLs, kIdCancel);
       },
       [&] { return Click(kEv, kIdOk); }});
  // Opening and closing the settings must not count as closing the viewer: 5006 is set once for
  // the whole run.
  EXPECT_EQ(app.SetsOf(5006), (std::vector<std::string>{"1"}));
}

}  // namespace
}  // namespace settest
