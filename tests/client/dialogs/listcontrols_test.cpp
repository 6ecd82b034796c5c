// List, combo, time and chooser controls on the in-memory toolkit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/dialogs/listcontrols.h"
#include "client/toolkit/xvtl_test.h"
#include "common/event.h"
#include "tests/client/dialogs/dialogs_support.h"

namespace dlgtest {
namespace {

// Drives list, combo, time and chooser controls on an in-memory toolkit and compares what a
// control reports with what the toolkit's windows show. A test hands RunRig a function that builds
// controls on a dialog, then a list of steps that run against the open dialog. Deliver plays the
// server by sending a coded value through the dialog, while the toolkit's test calls play the user
// by clicking, typing or picking rows. Control pointers live in the test body and are captured by
// reference, because the build function sets them and later steps use them.
std::string SelectedText(WINDOW list) {
  char buf[256] = "";
  if (!xvt_list_get_first_sel(list, buf, sizeof buf)) return "(none)";
  return buf;
}

// Rows of the control: value, display and index.
std::vector<std::string> Rows(QSXListBoxControl* c) {
  // NextRow takes no position, so the control itself keeps the place in the walk; nothing inside
  // the loop may start another one. A row without a translation repeats its value, as in
  // "beta/beta/0".
  std::vector<std::string> out;
  for (QSXListObj* r = c->FirstRow(); r; r = c->NextRow()) {
    out.push_back(std::string(r->GetText()) + "/" + r->GetAltText() + "/" + std::to_string(r->GetIndex()));
  }
  return out;
}

void Deliver(XVTDialog* d, int code, const char* value) {
  // The event lives on this stack frame only, so a receiver must copy what it wants to keep. The
  // qualified call picks the UpdateObj version without virtual dispatch.
  Event ev(code, value);
  d->UpdateObj::Update(&ev);
}

// Turns the toolkit's result into the bool a step returns, so a step can end with this call.
bool Cancel() { return xvtl_test_click(DialogTest::Ctl(kRigRid, kIdCancel)) != FALSE; }

class Lists : public DialogTest {};

TEST_F(Lists, TranslationsWorkBothWaysAndATranslatedRowCanBeSelectedByItsValue) {
  QSXListBoxControl* list = nullptr;
  RunRig([&](TestDialog& d) { list = d.Keep(new QSXListBoxControl(&d, kRigList, 0, CF_SERVER)); },
         {[&] {
            EXPECT_EQ(list->AddTranslation("L", "Low"), ST_OK);
            EXPECT_EQ(list->AddTranslation("M", "Medium"), ST_OK);
            // The lookup ignores case and works in both directions; text that matches neither side
            // comes back unchanged.
            EXPECT_EQ(list->Translate("l"), "Low");
            EXPECT_EQ(list->Translate("Medium"), "M");
            EXPECT_EQ(list->Translate("X"), "X");
            // The second argument says whether the new row becomes the selection, so only "M" ends
            // up selected.
            list->AddItem("L", false);
            list->AddItem("X", false);
            list->AddItem("M", true);
            EXPECT_EQ(ListRows(Ctl(kRigRid, kRigList)), (std::vector<std::string>{"Low", "X", "Medium"}));
            EXPECT_EQ(SelectedText(Ctl(kRigRid, kRigList)), "Medium");
            std::string v;
            EXPECT_EQ(list->GetSelectedValue(v), ST_OK);
            EXPECT_EQ(v, "M");
            EXPECT_EQ(list->SelectItem("L"), ST_OK);
            EXPECT_EQ(list->GetSelectedText(v), ST_OK);
            EXPECT_EQ(v, "Low");
            EXPECT_EQ(list->SelectItem("Low"), QSXListBoxControl::kNotFound);  // rows are found by value
            // Starts at 2 because "L" and "M" already hold two places. The loop fills the table
            // exactly, which makes "Z" the first pair to be refused.
            for (int i = 2; i < QSXListBoxControl::kMaxTranslations; ++i) {
              EXPECT_EQ(list->AddTranslation(std::to_string(i).c_str(), "more"), ST_OK);
            }
            EXPECT_EQ(list->AddTranslation("Z", "Zed"), QSXListBoxControl::kNotFound);
            EXPECT_EQ(list->Translate("Z"), "Z");
            return Cancel();
          }});
}

// The control stores an index in its rows while the toolkit numbers its own by position. Removing
// row 0 must therefore renumber both rows behind it: beta goes from 1 to 0 and gamma from 2 to 1.
TEST_F(Lists, RemovingTheFirstOfThreeRowsKeepsTheIndexesInStepWithTheToolkit) {
  QSXListBoxControl* list = nullptr;
  RunRig([&](TestDialog& d) { list = d.Keep(new QSXListBoxControl(&d, kRigList, 0, CF_SERVER)); },
         {[&] {
            for (const char* v : {"alpha", "beta", "gamma"}) list->AddItem(v, false);
            EXPECT_EQ(list->RemoveItem("ALPHA"), ST_OK);
            EXPECT_EQ(Rows(list), (std::vector<std::string>{"beta/beta/0", "gamma/gamma/1"}));
            EXPECT_EQ(ListRows(Ctl(kRigRid, kRigList)), (std::vector<std::string>{"beta", "gamma"}));
            EXPECT_EQ(list->SelectIndex(1), ST_OK);
            EXPECT_EQ(list->GetSelectedRow()->GetText(), std::string("gamma"));
            // Two rows are left, so 2 is one past the end. A bad index gives ST_NO_VALUE, whereas
            // an unknown value gives kNotFound.
            EXPECT_EQ(list->SelectIndex(2), ST_NO_VALUE);
            EXPECT_EQ(list->RemoveItem("delta"), QSXListBoxControl::kNotFound);
            // Removes gamma, which also shows that the failed SelectIndex and RemoveItem calls
            // above left the selection alone.
            list->RemoveSelectedItem();
            EXPECT_EQ(Rows(list), (std::vector<std::string>{"beta/beta/0"}));
            list->Clear();
            // A preset text shows that a failed read does not write to its output argument.
            std::string v = "untouched";
            EXPECT_EQ(list->GetSelectedValue(v), ST_NO_VALUE);
            EXPECT_EQ(v, "untouched");
            EXPECT_EQ(list->Accept(), ST_NO_VALUE);
            EXPECT_EQ(list->SelectLast(), ST_NO_VALUE);
            return Cancel();
          }});
}

TEST_F(Lists, AComboBoxEndsWithItsValueSelectedWhicheverEventComesFirst) {
  QSXComboBoxControl* list_first = nullptr;
  QSXComboBoxControl* value_first = nullptr;
  TestDialog* dialog = nullptr;
  RunRig(
      [&](TestDialog& d) {
        dialog = &d;
        // The third argument is the event code that carries the value and the fifth the code that
        // carries the list: here 32 and 89.
        list_first = d.Keep(new QSXComboBoxControl(&d, kRigDrop, 32, CF_SERVER, 89));
        value_first = d.Keep(new QSXComboBoxControl(&d, kRigList, 33, CF_SERVER, 90));
      },
      {[&] {
         Deliver(dialog, 89, "20,180,,300,");  // empty elements add nothing
         Deliver(dialog, 32, "180");
         // This value comes before its rows exist, so the control has to hold on to it until event
         // 90 fills the list.
         Deliver(dialog, 33, "300");
         Deliver(dialog, 90, "20,180,300");
         EXPECT_EQ(ListRows(Ctl(kRigRid, kRigDrop)), (std::vector<std::string>{"20", "180", "300"}));
         EXPECT_EQ(Title(Ctl(kRigRid, kRigDrop)), "180");
         EXPECT_EQ(SelectedText(Ctl(kRigRid, kRigList)), "300");
         std::string v;
         value_first->GetValue(v);
         EXPECT_EQ(v, "300");
         // Values and lists that come from the server do not count as changes, in either order.
         EXPECT_FALSE(list_first->IsModified());
         EXPECT_FALSE(value_first->IsModified());
         // A user's pick is a change.
         xvtl_test_select_row(Ctl(kRigRid, kRigDrop), 2, FALSE);
         EXPECT_TRUE(list_first->IsModified());
         list_first->GetValue(v);
         EXPECT_EQ(v, "300");
         return Cancel();
       }});
}

TEST_F(Lists, TheWeekdayComboOffersTheSevenDaysOnceAndSelectsTheServersDay) {
  QSXWeekdayComboBoxControl* day = nullptr;
  TestDialog* dialog = nullptr;
  RunRig(
      [&](TestDialog& d) {
        dialog = &d;
        // No list code is passed here; the seven rows come from the control itself.
        day = d.Keep(new QSXWeekdayComboBoxControl(&d, kRigDrop, 8008, CF_SERVER));
      },
      {[&] {
         Deliver(dialog, 8008, "Friday");
         // Matching ignores case, and a second value must not add the days again.
         Deliver(dialog, 8008, "sunday");
         EXPECT_EQ(ListRows(Ctl(kRigRid, kRigDrop)), (std::vector<std::string>{"Monday", "Tuesday", "Wednesday",
                                                                            "Thursday", "Friday", "Saturday",
                                                                            "Sunday"}));
         EXPECT_EQ(Title(Ctl(kRigRid, kRigDrop)), "Sunday");
         // An unknown day is neither added nor selected, so the previous selection stays. The
         // editable combo differs: it adds an unknown value as a row.
         Deliver(dialog, 8008, "Someday");
         EXPECT_EQ(Title(Ctl(kRigRid, kRigDrop)), "Sunday");
         EXPECT_EQ(day->RowCount(), 7);
         return Cancel();
       }});
}

TEST_F(Lists, AnEditableComboTakesAnyValueAndChecksItsLength) {
  QSXEditComboBoxControl* port = nullptr;
  TestDialog* dialog = nullptr;
  RunRig(
      [&](TestDialog& d) {
        dialog = &d;
        port = d.Keep(new QSXEditComboBoxControl(&d, kRigCombo, 2028, CF_SERVER, 2029));
        // Translations are set before any list arrives, so that "1,2" can be shown as names.
        port->AddTranslation("1", "COM Port");
        port->AddTranslation("2", "Artic Card");
      },
      {[&] {
         Deliver(dialog, 2029, "1,2");
         Deliver(dialog, 2028, "/dev/ttyX9");
         // The list's values are shown as their translations; the value is
         // added as a row of its own and shown in the field.
         EXPECT_EQ(ListRows(Ctl(kRigRid, kRigCombo)),
                   (std::vector<std::string>{"COM Port", "Artic Card", "/dev/ttyX9"}));
         EXPECT_EQ(Title(Ctl(kRigRid, kRigCombo)), "/dev/ttyX9");
         // "2" matches an existing row by its value, so the row count stays at 3 and the field
         // shows the translation.
         Deliver(dialog, 2028, "2");
         EXPECT_EQ(Title(Ctl(kRigRid, kRigCombo)), "Artic Card");
         EXPECT_EQ(port->RowCount(), 3);
         std::string v;
         port->GetValue(v);
         EXPECT_EQ(v, "2");
         EXPECT_FALSE(port->IsModified());
         // The value "2" has 1 character and the shown "Artic Card" has exactly 10, so the limit
         // holds for both.
         EXPECT_EQ(port->CheckLength(10), 1);
         port->SetValue("/dev/a-rather-long-port-name");
         // Taken before the call so that Notes returns only the messages raised after this point.
         int before = xvtl_test_note_count();
         EXPECT_EQ(port->CheckLength(10), 0);
         EXPECT_EQ(Notes(before), std::vector<std::string>{"String may not exceed 10 characters."});
         int first = -1, last = -1;
         xvtl_test_text_sel(Ctl(kRigRid, kRigCombo), &first, &last, nullptr);
         // The range 0 to 28 spans the whole text, so the rejected entry is left fully selected.
         EXPECT_EQ(first, 0);
         EXPECT_EQ(last, 28);
         port->Disable();
         // The same 28 characters pass now, because a disabled control is not checked.
         EXPECT_EQ(port->CheckLength(10), 1);
         return Cancel();
       }});
}

TEST_F(Lists, TimeControlForms) {
  struct Case {
    const char* start;   // the value shown first (NULL: nothing)
    const char* value;   // then this one
    const char* hour;    // the fields afterwards
    const char* minute;
    const char* result;  // GetValue
  };
  // Hour, minute and AM/PM are taken over separately, so a refused part keeps its old content
  // while the others change. After "7:05 PM", the text "13:00 AM" leaves hour 7, sets minute 00
  // and switches to AM, giving "07:00 AM".
  const Case cases[] = {
      {nullptr, "7:05 PM", "7", "05", "07:05 PM"},
      {nullptr, "12:00 am", "12", "00", "12:00 AM"},
      {"7:05 PM", "10:30", "10", "30", "10:30 PM"},   // no AM/PM part: the buttons stay
      {"7:05 PM", "13:00 AM", "7", "00", "07:00 AM"},  // an hour the field refuses
      {"7:05 PM", "9:60 PM", "9", "05", "09:05 PM"},   // a minute the field refuses
      {nullptr, "", "", "", "01:00 AM"},               // empty: hour 1, minute 0, AM
  };
  QSXTimeControl* time = nullptr;
  TestDialog* dialog = nullptr;
  RunRig(
      [&](TestDialog& d) { dialog = &d; },
      {[&] {
         for (const Case& c : cases) {
           SCOPED_TRACE(c.value);
           // A new control per case starts without state from the one before. The toolkit's fields
           // outlive it, so they are cleared by hand: hour, minute, then the AM and PM buttons at
           // offsets 0 to 3.
           time = new QSXTimeControl(dialog, kRigTime, 8011, CF_SERVER);
           xvt_vobj_set_title(Ctl(kRigRid, kRigTime), "");
           xvt_vobj_set_title(Ctl(kRigRid, kRigTime + 1), "");
           xvt_ctl_set_checked(Ctl(kRigRid, kRigTime + 2), FALSE);
           xvt_ctl_set_checked(Ctl(kRigRid, kRigTime + 3), FALSE);
           if (c.start) time->SetValue(c.start);
           time->SetValue(c.value);
           EXPECT_EQ(Title(Ctl(kRigRid, kRigTime)), c.hour);
           EXPECT_EQ(Title(Ctl(kRigRid, kRigTime + 1)), c.minute);
           std::string v;
           time->GetValue(v);
           EXPECT_EQ(v, c.result);
           // This control was not handed to Keep, so the test deletes it before the next one is
           // built on the same fields.
           delete time;
         }
         return true;
       },
       [&] {
         // Kept by the dialog this time, since the following steps still use it.
         time = dialog->Keep(new QSXTimeControl(dialog, kRigTime, 8011, CF_SERVER));
         time->SetValue("5:00 PM");
         // Clears the flag so that a later IsModified can only come from the typing.
         time->SetModified(false);
         // Two backspaces remove "00" before "45" goes in; the next step checks the result.
         return xvtl_test_type(Ctl(kRigRid, kRigTime + 1), "\b\b45") != FALSE;
       },
       [&] {
         EXPECT_TRUE(time->IsModified());  // the minute field changed
         std::string v;
         time->GetValue(v);
         EXPECT_EQ(v, "05:45 PM");
         time->CheckAmPm(kRigTime + 2);
         time->GetValue(v);
         EXPECT_EQ(v, "05:45 AM");
         // Asks whether an id belongs to one of the two buttons, not whether it is checked: AM is
         // the checked one here.
         EXPECT_TRUE(time->IsAmPm(kRigTime + 3));
         EXPECT_FALSE(time->IsAmPm(kRigTime + 1));
         time->Disable();
         for (int i = 0; i < 4; ++i) EXPECT_FALSE(xvtl_test_is_enabled(Ctl(kRigRid, kRigTime + i)));
         EXPECT_EQ(time->Accept(), 1);  // disabled fields accept
         time->Enable();
         // Writing the title directly gets 13 into the field, which SetValue would refuse. The
         // control must be enabled first, as a disabled one accepts anything.
         xvt_vobj_set_title(Ctl(kRigRid, kRigTime), "13");
         int before = xvtl_test_note_count();
         EXPECT_EQ(time->Accept(), 0);
         EXPECT_EQ(Notes(before), std::vector<std::string>{"Value must be between 1 and 12"});
         return Cancel();
       }});
}

class Chooser : public DialogTest {
 protected:
  // Supplies the names for item 10004 before a test builds its chooser, which reads its available
  // list under that code.
  Chooser() { app.items[10004] = {0, "ann,bob,cid,dee"}; }
};

TEST_F(Chooser, KnownNamesMoveBetweenTheListsAndAnUnknownNameIsDropped) {
  QSXListChooserControl* chooser = nullptr;
  RunRig(
      [&](TestDialog& d) { chooser = d.Keep(new QSXListChooserControl(&d, kRigChooser, 10005, 10004, CF_SERVER, 10201)); },
      {[&] {
         // "zed" is not among the available names and is dropped. "bob" and "dee" move over, which
         // leaves "ann" and "cid".
         chooser->SetValue("bob,zed,dee");
         std::string v;
         chooser->GetValue(v);
         EXPECT_EQ(v, "bob,dee");
         // Offsets from kRigChooser: 0 is the chosen list, 1 add, 2 remove, 3 edit and 4 the
         // available list.
         EXPECT_EQ(ListRows(Ctl(kRigRid, kRigChooser + 4)), (std::vector<std::string>{"ann", "cid"}));
         EXPECT_EQ(SelectedText(Ctl(kRigRid, kRigChooser)), "bob");
         EXPECT_EQ(SelectedText(Ctl(kRigRid, kRigChooser + 4)), "ann");
         EXPECT_TRUE(xvtl_test_is_enabled(Ctl(kRigRid, kRigChooser + 1)));
         EXPECT_TRUE(xvtl_test_is_enabled(Ctl(kRigRid, kRigChooser + 2)));
         // The same names placed again give the same lists.
         chooser->SetValue("bob,zed,dee");
         chooser->GetValue(v);
         EXPECT_EQ(v, "bob,dee");
         EXPECT_EQ(chooser->Available()->RowCount(), 2);
         EXPECT_FALSE(chooser->IsModified());
         return true;
       },
       [&] { return xvtl_test_click(Ctl(kRigRid, kRigChooser + 2)) != FALSE; },  // remove bob
       [&] {
         std::string v;
         chooser->GetValue(v);
         EXPECT_EQ(v, "dee");
         EXPECT_TRUE(chooser->IsModified());
         EXPECT_EQ(SelectedText(Ctl(kRigRid, kRigChooser)), "dee");  // the same index again
         // A removed name goes to the end of the available list, not back to its former place.
         EXPECT_EQ(ListRows(Ctl(kRigRid, kRigChooser + 4)), (std::vector<std::string>{"ann", "cid", "bob"}));
         return xvtl_test_click(Ctl(kRigRid, kRigChooser + 2)) != FALSE;  // remove dee
       },
       [&] {
         std::string v;
         chooser->GetValue(v);
         EXPECT_EQ(v, "");
         // Nothing chosen is left to remove.
         EXPECT_FALSE(xvtl_test_is_enabled(Ctl(kRigRid, kRigChooser + 2)));
         EXPECT_TRUE(xvtl_test_is_enabled(Ctl(kRigRid, kRigChooser + 1)));
         // The available rows are now ann, cid, bob, dee, so index 3 is "dee".
         return xvtl_test_select_row(Ctl(kRigRid, kRigChooser + 4), 3, FALSE) != FALSE;  // dee
       },
       [&] { return xvtl_test_click(Ctl(kRigRid, kRigChooser + 1)) != FALSE; },  // add dee
       [&] {
         std::string v;
         chooser->GetValue(v);
         EXPECT_EQ(v, "dee");
         EXPECT_EQ(SelectedText(Ctl(kRigRid, kRigChooser + 4)), "bob");  // the last row, index 3 gone
         chooser->Disable();
         // UpdateButtons must not switch buttons back on while the control is disabled, even
         // though both lists have rows.
         chooser->UpdateButtons();
         for (int i = 0; i < 5; ++i) EXPECT_FALSE(xvtl_test_is_enabled(Ctl(kRigRid, kRigChooser + i))) << i;
         chooser->Enable();
         EXPECT_TRUE(xvtl_test_is_enabled(Ctl(kRigRid, kRigChooser + 1)));
         EXPECT_TRUE(xvtl_test_is_enabled(Ctl(kRigRid, kRigChooser + 3)));
         return xvtl_test_click(Ctl(kRigRid, kRigChooser + 3)) != FALSE;  // edit
       },
       [&] { return Cancel(); }},
      [&](TestDialog&, EVENT* ev) {
        // Passes the chooser's own events on to it; without this the add, remove and edit clicks
        // would have no effect.
        if (chooser->HasControlId(ev->v.ctl.id)) chooser->OnControlEvent(ev);
        // This test brings its own event handler, so it closes the dialog on Cancel itself.
        if (ev->v.ctl.id == kIdCancel) xvt_vobj_destroy(Dlg(kRigRid));
      });
  // The edit click sent "Hit" once, and the add and remove clicks sent nothing under this code.
  EXPECT_EQ(SetsOf(10201), std::vector<std::string>{"Hit"});
}

TEST_F(Chooser, NoOrderOfEventsEmptiesTheChosenList) {
  // The chosen names arrive before anything asked for the available list,
  // then the available list is read again (its notice), and again after a
  // name went from it.
  QSXListChooserControl* chooser = nullptr;
  TestDialog* dialog = nullptr;
  RunRig(
      [&](TestDialog& d) {
        dialog = &d;
        chooser = d.Keep(new QSXListChooserControl(&d, kRigChooser, 10005, 10004, CF_SERVER, 0));
      },
      {[&] {
         // The chosen names keep the order they were delivered in, not the order of the available
         // list.
         Deliver(dialog, 10005, "cid,ann");
         std::string v;
         chooser->GetValue(v);
         EXPECT_EQ(v, "cid,ann");
         // Reading the available list again must keep the chosen names and must not offer them a
         // second time.
         chooser->ReloadAvailable();
         chooser->GetValue(v);
         EXPECT_EQ(v, "cid,ann");
         EXPECT_EQ(ListRows(Ctl(kRigRid, kRigChooser + 4)), (std::vector<std::string>{"bob", "dee"}));
         // With "cid" gone from the source, the reload drops it from the chosen list too, and that
         // loss counts as a change.
         app.items[10004] = {0, "ann,bob,dee"};
         chooser->ReloadAvailable();
         chooser->GetValue(v);
         EXPECT_EQ(v, "ann");  // cid is no user any more
         EXPECT_TRUE(chooser->IsModified());
         return Cancel();
       }});
}

}  // namespace
}  // namespace dlgtest
