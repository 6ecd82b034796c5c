// The dialogs on the Motif toolkit under a private X server: real keys typed
// into a number field and into the password field, the controls' index
// mapping on the Motif lists, and a picture of every dialog.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/dialogs/connectdialogs.h"
#include "client/dialogs/displaydialogs.h"
#include "client/dialogs/listcontrols.h"
#include "client/dialogs/shutdowndialogs.h"
#include "client/toolkit/xvtl_test.h"
#include "comm/unixsrvbindery.h"
#include "tests/client/dialogs/dialogs_support.h"
#include "tests/client/toolkit_support.h"

namespace dlgtest {
namespace {

// Looks the control up at the moment of the call, so the dialog must be open by then. The result
// doubles as a step's answer: a click that could not be made leaves the step unfinished.
bool Click(int rid, int id) { return xvtl_test_click(DialogTest::Ctl(rid, id)) != FALSE; }

bool Snap(int rid, const char* name) {
  return xvtl_test_capture_png(DialogTest::Dlg(rid), gktest::ScreenshotPath(name).c_str()) != FALSE;
}

// The pixels of a control's rectangle within its dialog's picture.
std::vector<uint32_t> Pixels(int rid, int id) {
  int w = 0, h = 0;
  uint32_t* px = nullptr;
  std::vector<uint32_t> out;
  // A failed capture gives an empty vector. Two empty vectors compare equal, so a caller must
  // check that it got pixels before comparing two pictures.
  if (!xvtl_test_capture(DialogTest::Dlg(rid), &w, &h, &px)) return out;
  RCT dlg{0, 0, 0, 0}, ctl{0, 0, 0, 0};
  xvt_vobj_get_outer_rect(DialogTest::Dlg(rid), &dlg);
  xvt_vobj_get_outer_rect(DialogTest::Ctl(rid, id), &ctl);
  // A control's rectangle is in the dialog's client coordinates; the
  // picture holds the whole dialog, which on this display has no frame.
  for (int y = ctl.top; y < ctl.bottom && y < h; ++y) {
    // The picture is stored row by row, so pixel (3, 2) of a picture 100 wide is px[203]. Both
    // loops also stop at the picture's edge, which keeps the index inside the buffer when a
    // control reaches past it.
    for (int x = ctl.left; x < ctl.right && x < w; ++x) out.push_back(px[y * w + x]);
  }
  // The toolkit allocated the picture, so it goes back through the toolkit's own free once the
  // pixels are copied.
  xvtl_test_free(px);
  return out;
}

class Motif : public DialogTest {};

TEST_F(Motif, RealKeysIntoANumberFieldLoseTheLetterAndShowingChangesNothing) {
  XVTIntegerControl* number = nullptr;
  XVTCheckBoxControl* box = nullptr;
  // These counters and the control pointers are captured by reference; they outlive the steps
  // because RunRig returns after the dialog has closed.
  int controls = 0, beeps = 0;
  RunRig(
      [&](TestDialog& d) {
        // Keep passes ownership to the dialog, so `number` and `box` must not be used once RunRig
        // is back.
        number = d.Keep(new XVTIntegerControl(&d, kRigEdit, 0, CF_SERVER, 0, 9999, 4));
        box = d.Keep(new XVTCheckBoxControl(&d, kRigCheck, 0, CF_SERVER));
      },
      {[&] {
         number->SetText("77");
         box->SetValue("YES");
         // The sync comes before the check so that an event caused by the two setters has had its
         // chance to be counted.
         xvtl_test_sync();
         EXPECT_EQ(controls, 0);  // showing values raises nothing
         EXPECT_FALSE(number->IsModified());
         // Empties the field past the bound control, so that "77" does not mix with the keys. The
         // beep count is taken just before typing, because the next step checks the difference and
         // not the total.
         xvt_vobj_set_title(Ctl(kRigRid, kRigEdit), "");
         beeps = xvtl_test_beep_count();
         return xvtl_test_type(Ctl(kRigRid, kRigEdit), "12a3") != FALSE;
       },
       [&] {
         // Of "12a3" the letter is dropped with a single beep and the digits stay, which leaves
         // the caret at 3, behind the last digit.
         EXPECT_EQ(Title(Ctl(kRigRid, kRigEdit)), "123");
         EXPECT_EQ(xvtl_test_beep_count(), beeps + 1);
         int caret = -1;
         xvtl_test_text_sel(Ctl(kRigRid, kRigEdit), nullptr, nullptr, &caret);
         EXPECT_EQ(caret, 3);
         EXPECT_TRUE(number->IsModified());
         return Click(kRigRid, kRigCheck);
       },
       [&] {
         EXPECT_TRUE(box->IsChecked());  // a click alone does not toggle it
         EXPECT_TRUE(box->IsModified());
         EXPECT_TRUE(Snap(kRigRid, "dialogs-bound-controls"));
         return Click(kRigRid, kIdCancel);
       }},
      [&](TestDialog&, EVENT* ev) {
        // A handler given to RunRig replaces the rig's own OK and Cancel handling, so this one has
        // to destroy the dialog itself or the modal run would not end.
        ++controls;
        if (ev->v.ctl.id == kIdCancel) xvt_vobj_destroy(Dlg(kRigRid));
      });
}

TEST_F(Motif, ListRowsAndSelectionsMapOntoTheMotifLists) {
  QSXListBoxControl* list = nullptr;
  QSXComboBoxControl* drop = nullptr;
  QSXEditComboBoxControl* edit = nullptr;
  RunRig(
      [&](TestDialog& d) {
        list = d.Keep(new QSXListBoxControl(&d, kRigList, 0, CF_SERVER));
        drop = d.Keep(new QSXComboBoxControl(&d, kRigDrop, 0, CF_SERVER, 0));
        edit = d.Keep(new QSXEditComboBoxControl(&d, kRigCombo, 0, CF_SERVER, 0));
      },
      {[&] {
         for (const char* v : {"first", "second", "third"}) {
           list->AddItem(v, false);
           drop->AddItem(v, false);
         }
         // Row indexes start at 0 on this interface: SelectFirst must show up as index 0 in the
         // toolkit's list.
         EXPECT_EQ(list->SelectFirst(), ST_OK);
         EXPECT_EQ(xvt_list_get_sel_index(Ctl(kRigRid, kRigList)), 0);
         EXPECT_EQ(drop->SelectLast(), ST_OK);
         EXPECT_EQ(Title(Ctl(kRigRid, kRigDrop)), "third");
         // Removing a row moves the later ones up, so row 1 of the list is "third" from here on.
         // The drop-down keeps its three rows, where row 1 is "second"; the next two steps rely on
         // that difference.
         list->RemoveItem("first");
         EXPECT_EQ(ListRows(Ctl(kRigRid, kRigList)), (std::vector<std::string>{"second", "third"}));
         // "1" is shown under its translated text while "2" has none. The last step picks row 1
         // and must read back the plain value "2".
         edit->AddTranslation("1", "COM Port");
         edit->SetList("1,2");
         edit->SetValue("1");
         EXPECT_EQ(Title(Ctl(kRigRid, kRigCombo)), "COM Port");
         return xvtl_test_select_row(Ctl(kRigRid, kRigList), 1, FALSE) != FALSE;
       },
       [&] {
         std::string v;
         EXPECT_EQ(list->GetSelectedValue(v), ST_OK);
         EXPECT_EQ(v, "third");
         EXPECT_TRUE(list->IsModified());
         return xvtl_test_select_row(Ctl(kRigRid, kRigDrop), 1, FALSE) != FALSE;
       },
       [&] {
         std::string v;
         drop->GetValue(v);
         EXPECT_EQ(v, "second");
         return xvtl_test_select_row(Ctl(kRigRid, kRigCombo), 1, FALSE) != FALSE;
       },
       [&] {
         std::string v;
         edit->GetValue(v);
         EXPECT_EQ(v, "2");
         EXPECT_TRUE(edit->IsModified());
         return Click(kRigRid, kIdCancel);
       }});
}

TEST_F(Motif, ThePasswordFieldShowsOnlyStarsWhileRealKeysAreTyped) {
  const char* typed = "Pa55w0rd";
  std::vector<std::string> titles;
  std::vector<uint32_t> masked, clear, stars;
  RunDialog([&] { return new XVTGetPasswordDialog(fe); },
            {[&] {
               // One key at a time, with a sync before the title is read, so that the state after
               // every single key is recorded. A whole word typed at once would show just the
               // final state.
               for (size_t i = 0; typed[i]; ++i) {
                 xvtl_test_type(Ctl(20, 3), std::string(1, typed[i]).c_str());
                 xvtl_test_sync();
                 titles.push_back(Title(Ctl(20, 3)));
                 if (i == 3) {
                   EXPECT_TRUE(Snap(20, "dialogs-password-typing"));
                 }
               }
               // The field as shown, without the caret, against the same
               // field showing stars and showing the typed text.
               xvt_scr_set_focus_vobj(Ctl(20, 2));
               xvtl_test_sync();
               masked = Pixels(20, 3);
               EXPECT_TRUE(Snap(20, "dialog-20-password"));
               // Writes the reference pictures straight into the same field, so position, size and
               // font are equal and the text is the sole difference. Eight stars are needed for
               // the eight typed characters.
               xvt_vobj_set_title(Ctl(20, 3), std::string(std::strlen(typed), '*').c_str());
               xvtl_test_sync();
               stars = Pixels(20, 3);
               xvt_vobj_set_title(Ctl(20, 3), typed);
               xvtl_test_sync();
               clear = Pixels(20, 3);
               // The field is left holding stars when OK is clicked, yet the typed text must be
               // reported: what is sent comes from the dialog's own copy, not from the title.
               xvt_vobj_set_title(Ctl(20, 3), std::string(std::strlen(typed), '*').c_str());
               return Click(20, kIdOk);
             }});
  ASSERT_EQ(titles.size(), std::strlen(typed));
  // After i + 1 keys the title holds i + 1 stars, so the third entry is "***".
  for (size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(titles[i], std::string(i + 1, '*'));
  // Without this check two failed captures would pass as equal. The comparison with the clear text
  // then shows that the pictures can tell stars from letters at all.
  ASSERT_FALSE(masked.empty());
  EXPECT_EQ(masked, stars);
  EXPECT_NE(masked, clear);
  // A prompt accounts for one empty write; OK adds the typed text after it.
  EXPECT_EQ(SetsOf(7028), (std::vector<std::string>{"", typed}));
  EXPECT_TRUE(fe->IsPasswordEntered());
}

TEST_F(Motif, TheWindowManagersCloseEndsThePasswordPromptAsCancel) {
  // Set to TRUE beforehand, so that the false answer expected at the end has to come from the
  // close and not from a state that was there already.
  fe->Set(40006, "TRUE");
  RunDialog([&] { return new XVTGetPasswordDialog(fe); },
            {[&] { return xvtl_test_type(Ctl(20, 3), "abc") != FALSE; },
             [&] { return xvtl_test_close(Dlg(20)) != FALSE; }});
  EXPECT_FALSE(fe->IsPasswordEntered());
  EXPECT_EQ(SetsOf(7028), std::vector<std::string>{""});
}

// ---- A picture of every dialog ------------------------------------------------------

class Pictures : public DialogTest {
 protected:
  // The two items are replaced after ServeShutdownItems, which stores "No" and "Monday" for them;
  // the other order would undo the change. With 8010 at "Yes" the weekly part of the schedule
  // starts out enabled, and the schedule test can picture it both on and off.
  Pictures() {
    ServeShutdownItems();
    app.items[8010] = {0, "Yes"};
    app.items[8013] = {0, "Wednesday"};
    fe->SetModelId("GQ");
  }
};

TEST_F(Pictures, ServerSelection) {
  // The servers are in place before the dialog is built, so its first picture already shows them
  // instead of the searching row.
  app.servers.Append(new BinderyEntry("  ups-host (Gridkeeper GQ 1400 On Line)", "127.0.0.1"));
  app.servers.Append(new BinderyEntry("! backroom (Gridkeeper GD 700 On Battery)", "127.0.0.1"));
  app.servers.Append(new BinderyEntry("! attic (No UPS Found - Check Cable)", "127.0.0.1"));
  RunDialog([&] { return new XVTSelectServerDialog(fe); },
            {[&] {
               EXPECT_TRUE(Snap(7, "dialog-7-select-server"));
               return Click(7, kIdCancel);
             }});
}

TEST_F(Pictures, ServerSelectionWhileSearching) {
  RunDialog([&] { return new XVTSelectServerDialog(fe); },
            {[&] {
               EXPECT_TRUE(Snap(7, "dialog-7-searching"));
               return Click(7, kIdCancel);
             }});
}

TEST_F(Pictures, ShutdownDialogsAndTheCentring) {
  // The sizes are copied out inside the step, because the window no longer exists when they are
  // compared.
  RCT outer{0, 0, 0, 0}, client{0, 0, 0, 0};
  long w = 0, h = 0;
  RunDialog([&] { return new XVTInitShutdownDialog(fe); },
            {[&] {
               EXPECT_TRUE(Snap(15, "dialog-15-init-shutdown"));
               xvt_vobj_get_outer_rect(Dlg(15), &outer);
               xvt_vobj_get_client_rect(Dlg(15), &client);
               w = xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WIDTH);
               h = xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_HEIGHT);
               // This click brings up dialog 21, where the next step goes on. No step closes 15
               // afterwards, yet the run expects no modal dialog to be left.
               return Click(15, XVTInitShutdownDialog::kIdShutDownNow);
             },
             [&] {
               EXPECT_TRUE(Snap(21, "dialog-21-shutdown-parameters"));
               return Click(21, kIdCancel);
             }});
  // Half of the space that remains goes to the left, in whole pixels: a client width of 480 on a
  // screen of 1280 puts the left edge at 400.
  EXPECT_EQ(outer.left, (w - client.right) / 2);
  EXPECT_EQ(outer.top, (h - client.bottom) / 2);
  EXPECT_TRUE(app.written.empty());
  // The fixed turn-off delay of a UPS that may not be programmed.
  fe->SetModelId("GD");
  RunDialog([&] { return new XVTShutdownParametersDialog(fe); },
            {[&] {
               EXPECT_TRUE(Snap(21, "dialog-21-fixed-turn-off-delay"));
               return Click(21, kIdCancel);
             }});
}

TEST_F(Pictures, ScheduleWithAnAmPmClick) {
  // The schedule is served with a daily shutdown at "5:00 PM". Clicking AM must clear PM as well,
  // and OK then sends the time with a two-digit hour, as "05:00 AM".
  RunDialog([&] { return new XVTShutdownScheduleDialog(fe); },
            {[&] { return Click(10, 16); },  // daily shutdown AM
             [&] {
               EXPECT_TRUE(xvt_ctl_is_checked(Ctl(10, 16)));
               EXPECT_FALSE(xvt_ctl_is_checked(Ctl(10, 17)));
               EXPECT_TRUE(Snap(10, "dialog-10-schedule"));
               return Click(10, 22);  // weekly off
             },
             [&] {
               EXPECT_TRUE(Snap(10, "dialog-10-schedule-weekly-off"));
               return Click(10, kIdOk);
             }});
  // Stops the test here if no group arrived, since the loop below indexes the first one.
  ASSERT_EQ(app.set_groups.size(), 1u);
  bool morning = false;
  for (const auto& item : app.set_groups[0]) morning |= item == std::make_pair(8011, std::string("05:00 AM"));
  EXPECT_TRUE(morning);
  EXPECT_EQ(SetsOf(8409), std::vector<std::string>{""});
}

TEST_F(Pictures, DisplaySettingsAndAbout) {
  inst.WriteIni("[UserInterface]\nTemperatureUnits=Celsius\nBARGRAPHType=Run Time Remaining\nSoundEffects=Yes\n");
  // The file is rewritten after the fixture has set up `config`, so what it holds is released for
  // the new values to be read when the dialog opens.
  config.ReleaseComponents();
  RunDialog([&] { return new XVTScreenCharDialog(fe); },
            {[&] {
               EXPECT_TRUE(Snap(13, "dialog-13-display-settings"));
               return Click(13, kIdCancel);
             }});
  RunDialog([&] { return new XVTAboutBox(fe); },
            {[&] {
               EXPECT_TRUE(Snap(17, "dialog-17-about"));
               return Click(17, kIdOk);
             }});
}

}  // namespace
}  // namespace dlgtest
