// The dialog framework on the in-memory toolkit: Refresh, Apply, the base
// handling of a dialog's events, and the staging of records.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/dialogs/listcontrols.h"
#include "client/toolkit/xvtl_test.h"
#include "common/obj.h"
#include "common/transact.h"
#include "tests/client/dialogs/dialogs_support.h"

namespace dlgtest {
namespace {

// Gives the application the server values that the dialogs ask for. Item 89 is the list of choices
// for item 32, whose value 180 is one of them.
class Framework : public DialogTest {
 protected:
  Framework() {
    app.items[8001] = {0, "120"};
    app.items[32] = {0, "180"};
    app.items[89] = {0, "20,180,300"};
    app.items[9014] = {0, "Tone"};
  }
};

// Clicks a control of the rig dialog and tells whether the toolkit took the click, in the form a
// step has to return.
bool Press(int id) { return xvtl_test_click(DialogTest::Ctl(kRigRid, id)) != FALSE; }

TEST_F(Framework, RefreshAsksEachCodeOnceAndEveryControlOfACodeShowsIt) {
  XVTEditTextControl *a = nullptr, *b = nullptr;
  QSXComboBoxControl* combo = nullptr;
  app.get_group_status = 46;  // the answer's status is not looked at
  RunRig(
      [&](TestDialog& d) {
        a = new XVTEditTextControl(&d, kRigEdit, 8001, CF_SERVER, 0);
        b = new XVTEditTextControl(&d, kRigEdit2, 8001, CF_SERVER, 0);
        // This control needs two items, its own value and the list of choices, and both have to be
        // part of the same request.
        combo = new QSXComboBoxControl(&d, kRigDrop, 32, CF_SERVER, 89);
        const int ids[] = {kRigRadioA, kRigRadioB};
        d.AddControl(a);
        d.AddControl(b);
        d.AddControl(combo);
        d.AddControl(new XVTRadioButtonControl(&d, ids, 2, 9014, CF_SERVER, "Pulse,Tone"));
        d.AddControl(new XVTCheckBoxControl(&d, kRigCheck, 52, CF_LOCAL_INI));
        d.Refresh();
      },
      {[&] {
         EXPECT_EQ(Title(Ctl(kRigRid, kRigEdit)), "120");
         EXPECT_EQ(Title(Ctl(kRigRid, kRigEdit2)), "120");
         EXPECT_EQ(Title(Ctl(kRigRid, kRigDrop)), "180");
         EXPECT_TRUE(xvt_ctl_is_checked(Ctl(kRigRid, kRigRadioB)));
         return Press(kIdCancel);
       }});
  ASSERT_EQ(Asked().size(), 1u);
  // The codes come in the order in which the controls were added. 8001 appears once although two
  // fields show it, 89 follows the combo box's own 32, and the local item 52 is not asked for.
  EXPECT_EQ(Asked()[0], (std::vector<int>{8001, 32, 89, 9014}));
  EXPECT_TRUE(app.written.empty());
}

TEST_F(Framework, ADialogWithoutServerControlsAsksAndSendsNothing) {
  RunRig(
      [&](TestDialog& d) {
        d.AddControl(new XVTCheckBoxControl(&d, kRigCheck, 52, CF_LOCAL_INI));
        // Code 0 names no item, so this field takes no part in Refresh or Apply even though it
        // carries the server flag.
        d.AddControl(new XVTEditTextControl(&d, kRigEdit, 0, CF_SERVER, 0));
        EXPECT_EQ(d.Refresh(), ST_OK);
      },
      {[&] { return Press(kIdOk); }});
  EXPECT_TRUE(Asked().empty());
  EXPECT_TRUE(app.set_groups.empty());
  EXPECT_EQ(inst.ReadIni(), kIni);
}

TEST_F(Framework, ApplyWritesOnlyEnabledModifiedControlsAndPassesTheStatusOn) {
  XVTEditTextControl *typed = nullptr, *untouched = nullptr, *disabled = nullptr;
  XVTTextControl* shown = nullptr;
  XVTCheckBoxControl* local = nullptr;
  QSXTimeControl* time = nullptr;
  TestDialog* dialog = nullptr;
  int applied = -1;
  // An arbitrary status that no other step produces, so finding it in the result proves that it
  // came from the group that was sent.
  app.set_group_status = 7;
  RunRig(
      [&](TestDialog& d) {
        dialog = &d;
        // Each control stands for one case: changed, unchanged, changed but disabled, read-only,
        // local, and one that is changed by the program. Only the first and the last may end up in
        // the group sent to the server.
        typed = new XVTEditTextControl(&d, kRigEdit, 8001, CF_SERVER, 0);
        untouched = new XVTEditTextControl(&d, kRigCombo, 8002, CF_SERVER, 0);
        disabled = new XVTEditTextControl(&d, kRigEdit2, 8003, CF_SERVER, 0);
        shown = new XVTTextControl(&d, kRigStatic, 2001, CF_SERVER | CF_READ_ONLY);
        local = new XVTCheckBoxControl(&d, kRigCheck, 52, CF_LOCAL_INI);
        time = new QSXTimeControl(&d, kRigTime, 8011, CF_SERVER);
        for (XVTControl* c : std::vector<XVTControl*>{typed, untouched, disabled, shown, local, time}) {
          d.AddControl(c);
        }
        d.Refresh();
      },
      {[&] { return xvtl_test_type(Ctl(kRigRid, kRigEdit), "45") != FALSE; },
       [&] { return xvtl_test_type(Ctl(kRigRid, kRigEdit2), "9") != FALSE; },
       [&] { return Press(kRigCheck); },
       [&] {
         // The field was typed into before being disabled, so it is modified; being disabled must
         // outweigh that.
         disabled->Disable();
         // Sets the flag by force to show that a read-only control is not written even when it
         // counts as modified.
         shown->SetModified(true);
         // The click in the step before only marked the box as modified; this changes the value
         // that will be written to the ini.
         local->Toggle();
         time->SetValue("6:30 PM");  // checking PM is the time's own change
         applied = dialog->Apply();
         return Press(kIdCancel);
       }});
  EXPECT_EQ(applied, 7);
  ASSERT_EQ(app.set_groups.size(), 1u);
  // "45" was typed behind the "120" that Refresh had shown, which gives "12045". The time goes out
  // with a two-digit hour, so "6:30 PM" becomes "06:30 PM".
  EXPECT_EQ(app.set_groups[0], (Group{{8001, "12045"}, {8011, "06:30 PM"}}));
  // The local check box was written by the same Apply, but to the file, and it is missing from the
  // group above.
  EXPECT_TRUE(gktest::Contains(inst.ReadIni(), "Yes")) << inst.ReadIni();
}

TEST_F(Framework, TheStatusOfAnIniWriteIsAnsweredWhenNothingIsSent) {
  int applied = -1;
  TestDialog* dialog = nullptr;
  RunRig(
      [&](TestDialog& d) {
        dialog = &d;
        d.AddControl(new XVTEditTextControl(&d, kRigEdit, 9999, CF_LOCAL_INI, 0));  // not in the item table
      },
      {[&] { return xvtl_test_type(Ctl(kRigRid, kRigEdit), "x") != FALSE; },
       [&] {
         // The only change is to a local item, so there is no server status to return and the
         // failed ini write decides the result.
         applied = dialog->Apply();
         return Press(kIdCancel);
       }});
  EXPECT_EQ(applied, ST_NOT_IN_TABLE);
  EXPECT_TRUE(app.set_groups.empty());
}

TEST_F(Framework, RunCentresTheDialogAndReturnsOnceTheWindowManagerClosedIt) {
  RCT outer{0, 0, 0, 0}, client{0, 0, 0, 0};
  bool visible = false;
  long w = 0, h = 0;
  // The field is typed into before the window is closed, so there is an unsaved change that the
  // close has to discard.
  RunRig([&](TestDialog& d) { d.AddControl(new XVTEditTextControl(&d, kRigEdit, 8001, CF_SERVER, 0)); },
         {[&] {
            xvt_vobj_get_outer_rect(Dlg(kRigRid), &outer);
            xvt_vobj_get_client_rect(Dlg(kRigRid), &client);
            visible = xvtl_test_is_visible(Dlg(kRigRid));
            w = xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WIDTH);
            h = xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_HEIGHT);
            return xvtl_test_type(Ctl(kRigRid, kRigEdit), "7") != FALSE;
          },
          [&] { return xvtl_test_close(Dlg(kRigRid)) != FALSE; }});
  EXPECT_TRUE(visible);
  // The client size is centred on the screen. On a screen 1000 wide, a dialog 400 wide would run
  // from 300 to 700; the height works the same way.
  EXPECT_EQ(outer.left, (w - client.right) / 2);
  EXPECT_EQ(outer.top, (h - client.bottom) / 2);
  EXPECT_EQ(outer.right, (w + client.right) / 2);
  EXPECT_EQ(outer.bottom, (h + client.bottom) / 2);
  EXPECT_TRUE(app.written.empty());  // the close writes nothing
  EXPECT_EQ(XVTDialog(fe, 4242).Run(), ST_OPEN_FAILED);  // no such layout
}

TEST_F(Framework, TabbingThroughFieldsAndAnEditableComboThenOkSendsNothing) {
  // Without a value to show, an editable combo box that wrongly marked itself as modified would be
  // harder to tell from an empty one.
  app.items[2028] = {0, "/dev/ttyS9"};
  RunRig(
      [&](TestDialog& d) {
        d.AddControl(new XVTEditTextControl(&d, kRigEdit, 8001, CF_SERVER, 0));
        d.AddControl(new QSXEditComboBoxControl(&d, kRigCombo, 2028, CF_SERVER, 0));
        d.Refresh();
      },
      {[&] { return xvtl_test_focus(Ctl(kRigRid, kRigEdit)) != FALSE; },
       [&] { return xvtl_test_focus(Ctl(kRigRid, kRigCombo)) != FALSE; },
       [&] { return xvtl_test_key(Dlg(kRigRid), XVTL_KEY_TAB) != FALSE; },
       [&] {
         // The text must survive the focus passing through the combo box, and OK must then find
         // nothing modified. A changed flag here would send the device name back to the server
         // although nobody edited it.
         EXPECT_EQ(Title(Ctl(kRigRid, kRigCombo)), "/dev/ttyS9");
         return Press(kIdOk);
       }});
  EXPECT_TRUE(app.set_groups.empty());
}

// ---- Staging -----------------------------------------------------------------------

// A top-level list dialog over a group of records keyed by class: the record
// of class 3 is current; fields written by a sub-dialog land in it.
class ClassesDialog : public XVTListBasedDialog {
 public:
  // The null last argument makes this the top of the chain: its Apply sends the whole group to the
  // server, while a dialog opened from it passes its changes up to here.
  ClassesDialog(UpdateObj* parent, TransactionGroup* group) : XVTListBasedDialog(parent, 22, group, nullptr) {}
  // Chooses the current record by its code alone; the sub-dialog reads and changes the fields of
  // that record.
  int IsCurrentRecord(int, TransactionItem* record) override { return record->GetCode() == 20003; }
  // Supplies a field that the current record lacks. An unknown code still answers ST_OK, with the
  // text "NoDefault", which the sub-dialog shows as an empty field.
  int Get(int code, std::string& value) override {
    auto it = defaults.find(code);
    value = it == defaults.end() ? "NoDefault" : it->second;
    return ST_OK;
  }
  // Has three outcomes: a field that exists is overwritten, as 10015 is below; a record without
  // the field gains it, as with 10018; and with no record the value is dropped. The answer is
  // ST_OK each time.
  int Set(int code, const char* value) override {
    TransactionItem* record = nullptr;
    if (Attribute* field = FindRecordItem(code, &record)) {
      field->SetValue(value);
    } else if (record) {
      record->AddAttribute(code, value);
    }
    return ST_OK;
  }
  std::map<int, std::string> defaults;
};

// A dialog that a list dialog opens: it edits the list dialog's current
// record.
class RecordDialog : public XVTListBasedDialog {
 public:
  // Works on the very group of the list dialog, not on a copy, and names that dialog as both its
  // parent and its list owner.
  RecordDialog(ClassesDialog* top, std::function<void(RecordDialog&)> on_create)
      : XVTListBasedDialog(top, kRigRid, top->GetStagedGroup(), top), on_create_(std::move(on_create)) {}
  long HandleEvent(WINDOW win, EVENT* ev) override {
    XVTListBasedDialog::HandleEvent(win, ev);
    // The controls can be made only once the window exists, and Refresh can fill only controls
    // that have been added, hence this order.
    if (ev->type == E_CREATE) {
      on_create_(*this);
      Refresh();
    } else if (ev->type == E_CONTROL && ev->v.ctl.id == kIdOk) {
      // Apply comes before the destroy because it takes the new texts from controls that live in
      // this window.
      Apply();
      xvt_vobj_destroy(win);
    }
    return 0;
  }

 private:
  std::function<void(RecordDialog&)> on_create_;
};

TEST_F(Framework, ASubDialogShowsTheCurrentRecordAndStagesItsChangesIntoIt) {
  TransactionGroup group(TT_RECORD_SET);
  auto* other = new TransactionItem(TT_RECORD_SET, 20002, "");
  // The same field code as in the current record, so a change staged into the wrong record would
  // be noticed.
  other->AddAttribute(10015, "other class");
  group.AddItem(other);
  auto* current = new TransactionItem(TT_RECORD_SET, 20003, "the key");
  current->AddAttribute(10015, "Line failure");
  current->AddAttribute(10016, "30");
  group.AddItem(current);
  ClassesDialog classes(fe, &group);
  // Only 10017 gets a default. 10018 has neither a default nor a field in the record, which covers
  // the empty case.
  classes.defaults[10017] = "60";
  RunDialog(
      [&] {
        return new RecordDialog(&classes, [](RecordDialog& d) {
          d.AddControl(new XVTEditTextControl(&d, kRigEdit, 10015, CF_SERVER, 0));
          d.AddControl(new XVTEditTextControl(&d, kRigEdit2, 10016, CF_SERVER, 0));
          d.AddControl(new XVTEditTextControl(&d, kRigTime, 10017, CF_SERVER, 0));
          d.AddControl(new XVTEditTextControl(&d, kRigTime + 1, 10018, CF_SERVER, 0));
          // The code is that of the record itself, not of one of its fields, so the control shows
          // the record's own value, "the key".
          d.AddControl(new XVTTextControl(&d, kRigStatic, 20003, CF_SERVER | CF_READ_ONLY));
        });
      },
      {[&] {
         EXPECT_EQ(Title(Ctl(kRigRid, kRigEdit)), "Line failure");
         EXPECT_EQ(Title(Ctl(kRigRid, kRigEdit2)), "30");
         EXPECT_EQ(Title(Ctl(kRigRid, kRigTime)), "60");      // from the list dialog
         EXPECT_EQ(Title(Ctl(kRigRid, kRigTime + 1)), "");    // its "NoDefault"
         EXPECT_EQ(Title(Ctl(kRigRid, kRigStatic)), "the key");
         return xvtl_test_type(Ctl(kRigRid, kRigEdit), "!") != FALSE;
       },
       [&] { return xvtl_test_type(Ctl(kRigRid, kRigTime + 1), "5") != FALSE; },
       [&] { return Press(kIdOk); }});
  // The sub-dialog's OK only changed the record in memory.
  EXPECT_TRUE(app.written.empty());
  // The values came from the group and the list dialog; the server was not asked for them.
  EXPECT_TRUE(Asked().empty());
  EXPECT_STREQ(current->GetAttribute(10015), "Line failure!");
  EXPECT_STREQ(current->GetAttribute(10016), "30");
  EXPECT_STREQ(current->GetAttribute(10018), "5");
  // The field showed the default "60" but was not edited, so the default is not copied into the
  // record.
  EXPECT_EQ(current->GetAttribute(10017), nullptr);
  EXPECT_STREQ(other->GetAttribute(10015), "other class");
  // The top-level dialog sends the whole group.
  EXPECT_EQ(classes.Apply(), ST_OK);
  ASSERT_EQ(app.set_groups.size(), 1u);
  // Both records are sent, the unchanged one too.
  EXPECT_EQ(app.set_groups[0], (Group{{20002, ""}, {20003, "the key"}}));
}

}  // namespace
}  // namespace dlgtest
