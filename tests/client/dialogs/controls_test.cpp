// The control framework on the in-memory toolkit: validation by class,
// limits, text and mode; typing that is undone; check boxes and radio
// groups; the controls bound to the local ini.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/dialogs/controls.h"
#include "client/toolkit/xvtl_test.h"
#include "tests/client/dialogs/dialogs_support.h"

namespace dlgtest {
namespace {

enum class Kind { kEdit, kFiltered, kDate, kNumber, kInteger };

// One call of IsValid and its expected outcome. Only the number and integer kinds use min and max,
// and the date kind also ignores max_length, having a limit of its own.
struct Row {
  Kind kind;
  double min, max;
  int max_length;
  const char* text;  // NULL: no text
  int mode;
  bool valid;
  const char* message;  // "" when nothing is posted
};

// Builds the control class for the row's kind, always on the same edit field and with item code 0.
// The caller owns the result; it is not added to the dialog. For the integer kind the double
// limits are cut to whole numbers.
std::unique_ptr<XVTEditTextControl> Make(XVTDialog* d, const Row& r) {
  switch (r.kind) {
    case Kind::kEdit:
      return std::make_unique<XVTEditTextControl>(d, kRigEdit, 0, CF_SERVER, r.max_length);
    case Kind::kFiltered:
      return std::make_unique<XVTFilteredControl>(d, kRigEdit, 0, CF_SERVER, "abc", "x", r.max_length);
    case Kind::kDate:
      return std::make_unique<XVTDateControl>(d, kRigEdit, 0, CF_SERVER);
    case Kind::kNumber:
      return std::make_unique<XVTNumberControl>(d, kRigEdit, 0, CF_SERVER, r.min, r.max, r.max_length);
    case Kind::kInteger:
      return std::make_unique<XVTIntegerControl>(d, kRigEdit, 0, CF_SERVER, static_cast<int32_t>(r.min),
                                                 static_cast<int32_t>(r.max), r.max_length);
  }
  return nullptr;
}

class Controls : public DialogTest {};

TEST_F(Controls, ValidationByClassLimitsTextAndMode) {
  // With a maximum length of 0, these 128 characters are accepted, so 0 means no limit. The string
  // must outlive the rows, which keep only a pointer to its text.
  const std::string long128(128, '7');
  // The integer range 10 to 5 acts as 10 to 10, so 10 passes while 5 and 11 fail. "12/31/99" uses
  // exactly the 8 characters a date may have, while "12/31/1999" has 10.
  const Row rows[] = {
      // The sign: no '-' with a minimum of 0 or more; a '-' first with a
      // negative maximum; one sign, first.
      {Kind::kNumber, 0, 100, 0, "-0", VM_TYPING, false, ""},
      {Kind::kNumber, -10, -1, 0, "5", VM_TYPING, false, ""},
      {Kind::kNumber, -10, -1, 0, "-5", VM_TYPING, true, ""},
      {Kind::kNumber, 0, 100, 0, "5-", VM_TYPING, false, ""},
      {Kind::kNumber, 0, 100, 0, "+5", VM_SHOW, true, ""},
      {Kind::kNumber, -100, 100, 0, "+-5", VM_TYPING, false, ""},
      {Kind::kNumber, 0, 100, 0, "1.2.3", VM_TYPING, false, ""},
      {Kind::kNumber, 0, 100, 0, "1.25", VM_SHOW, true, ""},
      // Typing checks the form only; shown values and OK check the range.
      {Kind::kNumber, 0, 100, 0, "200", VM_TYPING, true, ""},
      {Kind::kNumber, 0, 100, 0, "200", VM_SHOW, false, ""},
      {Kind::kNumber, 0, 100, 0, "200", VM_SILENT, false, ""},
      // On OK the refusal says why; the empty text counts as 0.
      {Kind::kNumber, 1, 10, 0, "", VM_ON_OK, false, "Value must be between 1.000000 and 10.000000"},
      {Kind::kNumber, 0, 100, 0, "1.2.3", VM_ON_OK, false, "1.2.3 Is Not A Valid Number"},
      {Kind::kNumber, 0, 100, 0, "abc", VM_ON_OK, false, ""},
      {Kind::kNumber, 0, 100, 3, "1000", VM_ON_OK, false, ""},
      // The integer field never posts the not-a-number message.
      {Kind::kInteger, 1, 10, 0, "", VM_ON_OK, false, "Value must be between 1 and 10"},
      {Kind::kInteger, 0, 100, 0, "--5", VM_ON_OK, false, "Value must be between 0 and 100"},
      {Kind::kInteger, 0, 100, 0, "1.5", VM_TYPING, false, ""},
      {Kind::kInteger, 0, 9999, 4, "9999", VM_ON_OK, true, ""},
      // A maximum below the minimum becomes the minimum.
      {Kind::kInteger, 10, 5, 0, "10", VM_SHOW, true, ""},
      {Kind::kInteger, 10, 5, 0, "5", VM_SHOW, false, ""},
      {Kind::kInteger, 10, 5, 0, "11", VM_SHOW, false, ""},
      // Dates: digits and '/', at most 8.
      {Kind::kDate, 0, 0, 0, "12/31/99", VM_ON_OK, true, ""},
      {Kind::kDate, 0, 0, 0, "12/31/1999", VM_ON_OK, false, ""},
      {Kind::kDate, 0, 0, 0, "12-31-99", VM_TYPING, false, ""},
      // Plain and filtered fields.
      {Kind::kEdit, 0, 0, 0, long128.c_str(), VM_SHOW, true, ""},
      {Kind::kEdit, 0, 0, 5, "123456", VM_TYPING, false, ""},
      {Kind::kEdit, 0, 0, 5, nullptr, VM_TYPING, true, ""},
      {Kind::kFiltered, 0, 0, 0, "cab", VM_ON_OK, true, ""},
      {Kind::kFiltered, 0, 0, 0, "abx", VM_ON_OK, false, ""},
      {Kind::kFiltered, 0, 0, 0, "abd", VM_TYPING, false, ""},
  };
  TestDialog* dialog = nullptr;
  // The first function receives the dialog while it is being set up and only keeps its address;
  // the steps in the list then work on the live dialog.
  RunRig([&](TestDialog& d) { dialog = &d; },
         {[&] {
            for (const Row& r : rows) {
              SCOPED_TRACE(std::string(r.text ? r.text : "(null)") + " mode " + std::to_string(r.mode));
              // Each row gets a new control, freed at the end of the pass, so no kept text or flag
              // carries over into the next row.
              auto c = Make(dialog, r);
              // Notes pile up across rows; counting them first limits the comparison to those
              // posted by this one call.
              int before = xvtl_test_note_count();
              EXPECT_EQ(c->IsValid(r.text, r.mode), r.valid);
              std::vector<std::string> posted = Notes(before);
              if (*r.message) {
                EXPECT_EQ(posted, std::vector<std::string>{r.message});
              } else {
                // The message is evaluated only when the expectation fails, so front() is never
                // called on an empty vector.
                EXPECT_TRUE(posted.empty()) << posted.front();
              }
            }
            return true;
          },
          [] { return xvtl_test_click(Ctl(kRigRid, kIdCancel)) != FALSE; }});
}

TEST_F(Controls, TypingThatBreaksTheRulesIsUndoneWithABeepAndTheCaretAtTheEnd) {
  XVTNumberControl* number = nullptr;
  int beeps = 0;
  // Range 0 to 100 with at most 4 characters. The text reaches "1234" below, far above 100,
  // because typing checks the form and the length but leaves the range until later.
  RunRig([&](TestDialog& d) { number = d.Keep(new XVTNumberControl(&d, kRigEdit, 0, CF_SERVER, 0, 100, 4)); },
         {[&] {
            // The count is taken before any typing, so the later checks measure only the beeps
            // that this field causes.
            beeps = xvtl_test_beep_count();
            return xvtl_test_type(Ctl(kRigRid, kRigEdit), "12") != FALSE;
          },
          [&] {
            EXPECT_TRUE(number->IsModified());
            EXPECT_EQ(xvtl_test_beep_count(), beeps);
            // A letter, a sign where the minimum is 0, a fifth character.
            for (const char* bad : {"x", "-", "345"}) {
              // "x" and "-" are refused outright and leave "12". Of "345", the 3 and the 4 are
              // accepted and only the 5 is undone, giving "1234"; that is why just the first two
              // characters are compared here.
              xvtl_test_type(Ctl(kRigRid, kRigEdit), bad);
              EXPECT_EQ(Title(Ctl(kRigRid, kRigEdit)).substr(0, 2), "12") << bad;
            }
            EXPECT_EQ(Title(Ctl(kRigRid, kRigEdit)), "1234");
            EXPECT_EQ(number->GetLastGoodText(), "1234");
            int first = -1, last = -1, caret = -1;
            xvtl_test_text_sel(Ctl(kRigRid, kRigEdit), &first, &last, &caret);
            // Undoing the 5 puts the old text back, which could have moved the caret. It has to
            // stand behind the fourth character with nothing selected, or the next key would land
            // in the wrong place.
            EXPECT_EQ(first, 4);
            EXPECT_EQ(last, 4);
            EXPECT_EQ(caret, 4);
            // One beep for each refused character: the "x", the "-" and the 5. The accepted 3 and
            // 4 add none.
            EXPECT_EQ(xvtl_test_beep_count(), beeps + 3);
            return xvtl_test_click(Ctl(kRigRid, kIdCancel)) != FALSE;
          }});
}

TEST_F(Controls, ShowingAValueIsNoChangeAndAFieldRefusesAnInvalidOne) {
  XVTIntegerControl* delay = nullptr;
  XVTEditTextControl* plain = nullptr;
  RunRig(
      [&](TestDialog& d) {
        // Both fields are filled by the program below, not by the user, which is the difference
        // this test is about: such a value must not count as an edit.
        delay = d.Keep(new XVTIntegerControl(&d, kRigEdit, 0, CF_SERVER, 0, 9999, 4));
        plain = d.Keep(new XVTEditTextControl(&d, kRigEdit2, 0, CF_SERVER, 0));
      },
      {[&] {
         delay->SetText("30");
         delay->SetText("12000");  // out of range: the field keeps 30
         plain->SetValue("anything");
         EXPECT_EQ(Title(Ctl(kRigRid, kRigEdit)), "30");
         EXPECT_EQ(delay->GetLastGoodText(), "30");
         EXPECT_EQ(Title(Ctl(kRigRid, kRigEdit2)), "anything");
         // The modified flag decides what Apply writes. If showing a value set it, pressing OK on
         // an untouched dialog would send back everything it displays.
         EXPECT_FALSE(delay->IsModified());
         EXPECT_FALSE(plain->IsModified());
         // Tabbing through the fields changes nothing either.
         xvtl_test_focus(Ctl(kRigRid, kRigEdit));
         // Moving the focus makes the fields handle leave and enter events; these must not set the
         // flag either.
         xvtl_test_key(Dlg(kRigRid), XVTL_KEY_TAB);
         xvtl_test_key(Dlg(kRigRid), XVTL_KEY_TAB);
         EXPECT_FALSE(delay->IsModified());
         EXPECT_FALSE(plain->IsModified());
         return xvtl_test_click(Ctl(kRigRid, kIdCancel)) != FALSE;
       }});
}

TEST_F(Controls, AFieldThatFailsOnOkSelectsItsWholeTextUnlessItIsDisabled) {
  XVTIntegerControl* hour = nullptr;
  // Hours 1 to 12 in at most 2 characters. "13" can still be typed, since its form and length are
  // fine, so the range error appears only at Accept.
  RunRig([&](TestDialog& d) { hour = d.Keep(new XVTIntegerControl(&d, kRigEdit, 0, CF_SERVER, 1, 12, 2)); },
         {[&] { return xvtl_test_type(Ctl(kRigRid, kRigEdit), "13") != FALSE; },
          [&] {
            int before = xvtl_test_note_count();
            // The 0 does not by itself tell a refusal from a success, as a check box that writes
            // its value answers 0 too. The posted note and the selection show that this was a
            // refusal.
            EXPECT_EQ(hour->Accept(), 0);
            EXPECT_EQ(Notes(before), std::vector<std::string>{"Value must be between 1 and 12"});
            int first = -1, last = -1;
            xvtl_test_text_sel(Ctl(kRigRid, kRigEdit), &first, &last, nullptr);
            // The selection runs from 0 to 2 and so covers both characters of "13"; the next key
            // typed replaces the bad value.
            EXPECT_EQ(first, 0);
            EXPECT_EQ(last, 2);
            // A disabled field is passed over: Accept now answers 1 with the same out-of-range
            // entry, so a field that the user cannot reach does not block the dialog.
            hour->Disable();
            EXPECT_EQ(hour->Accept(), 1);
            EXPECT_FALSE(xvtl_test_is_enabled(Ctl(kRigRid, kRigEdit)));
            return xvtl_test_click(Ctl(kRigRid, kIdCancel)) != FALSE;
          }});
}

TEST_F(Controls, CheckBoxValuesAndAClickThatTheDialogTurnsIntoAToggle) {
  XVTCheckBoxControl* box = nullptr;
  RunRig([&](TestDialog& d) { box = d.Keep(new XVTCheckBoxControl(&d, kRigCheck, 8012, CF_SERVER)); },
         {[&] {
            struct Case {
              const char* text;
              bool checked;
            };
            // "Yes" counts in any case, and so do "1" and "01". Other words and numbers, the empty
            // text and a null pointer all mean unchecked; "2" and "TRUE" are not taken as yes.
            const Case cases[] = {{"Yes", true}, {"yes", true}, {"YES", true}, {"1", true},   {"01", true},
                                  {"2", false},  {"on", false}, {"TRUE", false}, {"NO", false}, {"0", false},
                                  {"", false},   {nullptr, false}};
            for (const Case& c : cases) {
              // The box is first put in the opposite state, so a SetValue that did nothing would
              // fail the check instead of passing by luck.
              if (c.checked) {
                box->Uncheck();
              } else {
                box->Check();
              }
              box->SetValue(c.text);
              EXPECT_EQ(box->IsChecked(), c.checked) << (c.text ? c.text : "(null)");
            }
            // None of the Check, Uncheck and SetValue calls above counts as a change by the user.
            EXPECT_FALSE(box->IsModified());
            std::string v;
            box->GetValue(v);
            // The last case, the null pointer, left the box unchecked. GetValue spells this "No",
            // whereas Accept sends the lower-case form checked at the end.
            EXPECT_EQ(v, "No");
            // The toolkit does not toggle on a click; the control only
            // notes the change.
            EXPECT_TRUE(xvtl_test_click(Ctl(kRigRid, kRigCheck)));
            EXPECT_FALSE(box->IsChecked());
            EXPECT_TRUE(box->IsModified());
            box->Toggle();
            EXPECT_TRUE(box->IsChecked());
            // The box is checked at this point, so this sends "yes"; after the next Toggle the
            // second Accept sends "no".
            EXPECT_EQ(box->Accept(), 0);
            box->Toggle();
            EXPECT_EQ(box->Accept(), 0);
            return xvtl_test_click(Ctl(kRigRid, kIdCancel)) != FALSE;
          }});
  EXPECT_EQ(SetsOf(8012), (std::vector<std::string>{"yes", "no"}));
}

TEST_F(Controls, RadioGroupChecksTheMatchingChoiceAndIgnoresOthers) {
  XVTRadioButtonControl* radio = nullptr;
  RunRig(
      [&](TestDialog& d) {
        // The ids pair with the comma-separated choices by position, so kRigRadioB stands for
        // "Tone" and kRigRadioC for "Both". The two lists must keep the same order and length.
        const int ids[] = {kRigRadioA, kRigRadioB, kRigRadioC};
        radio = d.Keep(new XVTRadioButtonControl(&d, ids, 3, 9014, CF_SERVER, "Pulse,Tone,Both"));
      },
      {[&] {
         std::string v;
         radio->GetValue(v);
         EXPECT_EQ(v, "Pulse");  // nothing checked: the first choice
         // GetValue falls back to the first choice, so only the -1 shows that no button is
         // checked.
         EXPECT_EQ(radio->GetCheckedIndex(), -1);
         EXPECT_EQ(radio->GetCheckedId(), -1);
         // A value that is not among the choices leaves the group as it was, and leaves the
         // modified flag clear.
         radio->SetValue("Dial");
         EXPECT_EQ(radio->GetCheckedIndex(), -1);
         EXPECT_FALSE(radio->IsModified());
         // Matching ignores case. Unlike the check box, this group marks itself modified when
         // SetValue checks a button.
         radio->SetValue("tone");
         EXPECT_EQ(radio->GetCheckedId(), kRigRadioB);
         EXPECT_TRUE(radio->IsModified());
         // Clearing the flag first lets the next lines show that an unknown value neither moves
         // the check mark nor sets the flag again.
         radio->SetModified(false);
         radio->SetValue("nothing of the kind");
         EXPECT_EQ(radio->GetCheckedId(), kRigRadioB);
         EXPECT_FALSE(radio->IsModified());
         radio->CheckButton(kRigRadioC);
         // Checking one button has to clear the one checked before, as the value is taken from the
         // checked button.
         EXPECT_FALSE(xvt_ctl_is_checked(Ctl(kRigRid, kRigRadioB)));
         radio->GetValue(v);
         EXPECT_EQ(v, "Both");
         radio->Disable();
         // The group is one control over three windows, so disabling it has to reach each of them.
         for (int id : {kRigRadioA, kRigRadioB, kRigRadioC}) EXPECT_FALSE(xvtl_test_is_enabled(Ctl(kRigRid, id)));
         EXPECT_FALSE(radio->IsEnabled());
         return xvtl_test_click(Ctl(kRigRid, kIdCancel)) != FALSE;
       }});
}

TEST_F(Controls, ReadOnlyAndUnboundControlsNeverWrite) {
  XVTTextControl* shown = nullptr;
  XVTTextControl* loose = nullptr;
  RunRig(
      [&](TestDialog& d) {
        // One control is bound to the server but read-only; the other has no flags and so belongs
        // to no source. Items 51 and 52 are real ini items, so a stray write to the file would
        // show up in the comparison at the end.
        shown = d.Keep(new XVTTextControl(&d, kRigStatic, 51, CF_SERVER | CF_READ_ONLY));
        loose = d.Keep(new XVTTextControl(&d, kRigEdit, 52, 0));
      },
      {[&] {
         shown->SetText("Celsius");
         loose->SetText("yes");
         // Refusing to write is not an error: Accept answers ST_OK, so such controls can sit in a
         // dialog without making its Apply fail.
         EXPECT_EQ(shown->Accept(), ST_OK);
         EXPECT_EQ(loose->Accept(), ST_OK);
         return xvtl_test_click(Ctl(kRigRid, kIdCancel)) != FALSE;
       }});
  EXPECT_TRUE(app.written.empty());
  EXPECT_EQ(inst.ReadIni(), kIni);
}

// Puts known values into the ini before any control exists, because the controls bound to it read
// their items while they are being constructed.
class LocalControls : public DialogTest {
 protected:
  LocalControls()
      : DialogTest(
            "[UserInterface]\n"
            " SoundEffects = Yes\n"
            " TemperatureUnits = Celsius\n") {}
};

TEST_F(LocalControls, IniItemsAreReadAtConstructionAndWrittenByApply) {
  XVTCheckBoxControl* sound = nullptr;
  XVTTextControl* units = nullptr;
  RunRig(
      [&](TestDialog& d) {
        sound = new XVTCheckBoxControl(&d, kRigCheck, 52, CF_LOCAL_INI);
        units = new XVTEditTextControl(&d, kRigEdit, 51, CF_LOCAL_INI, 0);
        // Both controls are added to the dialog so that its OK button applies them.
        d.AddControl(sound);
        d.AddControl(units);
        std::string v;
        // The qualified name bypasses the edit field's own GetValue and so returns the text kept
        // in the base class, not what the window shows.
        units->XVTControl::GetValue(v);  // the kept text, read from the ini
        EXPECT_EQ(v, "Celsius");
      },
      {[&] {
         EXPECT_TRUE(sound->IsChecked());  // shown at once
         // The edit field has read its item but does not show it yet, unlike the check box.
         EXPECT_EQ(Title(Ctl(kRigRid, kRigEdit)), "");
         // Both calls are needed: the click marks the box as modified and Toggle changes its
         // state. Without the mark, OK would not write the new value.
         xvtl_test_click(Ctl(kRigRid, kRigCheck));
         sound->Toggle();
         return xvtl_test_click(Ctl(kRigRid, kIdOk)) != FALSE;
       }});
  EXPECT_EQ(Ini(52), "No");
  // The edit field was never modified, so OK leaves its item alone. Writing it regardless would
  // have replaced "Celsius" with the empty text on display.
  EXPECT_EQ(Ini(51), "Celsius");
  // Items of the local ini go to the file only; nothing is sent to the server.
  EXPECT_TRUE(app.set_groups.empty());
}

}  // namespace
}  // namespace dlgtest
