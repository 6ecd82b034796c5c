// Every compiled-in dialog laid out on the back end's own font: labels fit
// their cells, nothing overlaps, nothing lies in a frame's title row or
// below a frame's edge, and the button row has its separator and a free gap
// above it. Each dialog is also saved as a picture under
// <build>/screenshots/<backend>/ to be looked at.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/toolkit/xvtl_res.h"
#include "tests/client/toolkit_support.h"

namespace {

using gktest::OpenDialog;
using gktest::RunApp;
using gktest::Script;

class LayoutCheck : public ::testing::Test {
 protected:
  // A fatal ASSERT here keeps the test body from running, so without a display each test fails
  // once with the reason and does not go on into xvt_app_create.
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(gktest::EnsureDisplay(&why)) << why;
  }
};

// The comparisons are strict, so rectangles that only share an edge do not overlap: a right edge
// at 10 against a left edge at 10 gives 10 < 10, which is false.
bool Overlap(const RCT& a, const RCT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Equal edges count as inside, so a control may reach exactly to the border of its container.
bool Inside(const RCT& in, const RCT& out) {
  return in.left >= out.left && in.right <= out.right && in.top >= out.top && in.bottom <= out.bottom;
}

std::string Name(const xvtl::CtlDef& c) {
  return "control " + std::to_string(c.id) + (c.text && *c.text ? std::string(" \"") + c.text + "\"" : "");
}

// What the dialogs put into their controls, so that the pictures look used.
void Fill(WINDOW dlg, const xvtl::DlgDef& def) {
  for (int i = 0; i < def.nctls; ++i) {
    const xvtl::CtlDef& c = def.ctls[i];
    WINDOW w = xvt_win_get_ctl(dlg, c.id);
    switch (c.kind) {
      case WC_EDIT:
        // Narrow fields get the shorter number so that the sample value has a chance to fit the
        // cells they have.
        xvt_vobj_set_title(w, c.w <= 4 ? "12" : "120");
        break;
      case WC_TEXT:
        // Only texts that are empty in the layout are filled. Problems() decides what to measure
        // from the layout's own text, so these sample values never count as labels that are too
        // wide.
        if (!*c.text) xvt_vobj_set_title(w, "Value from the server");
        break;
      case WC_LBOX:
        for (const char* t : {"First row of the list", "Second row", "Third row"}) xvt_list_add(w, -1, t);
        xvt_list_set_sel(w, 0, TRUE);
        break;
      case WC_LISTBUTTON:
      case WC_LISTEDIT:
        for (const char* t : {"180", "300", "600"}) xvt_list_add(w, -1, t);
        xvt_list_set_sel(w, 1, TRUE);
        break;
      case WC_CHECKBOX:
      case WC_RADIOBUTTON:
        // The state alternates by position in the control table, with no regard to radio groups,
        // so the picture shows both states.
        xvt_ctl_set_checked(w, i % 2 == 0);
        break;
      default:
        break;
    }
  }
}

// The layout's problems on this back end, one per line.
std::string Problems(WINDOW dlg, const xvtl::DlgDef& def) {
  std::ostringstream out;
  RCT client;
  xvt_vobj_get_client_rect(dlg, &client);
  int leading = 0, ascent = 0, descent = 0;
  xvt_dwin_get_font_metrics(xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WINDOW), &leading, &ascent, &descent);
  // The line height of the task window's font is the sum of its three metrics. The result is used
  // below only when it is not negative.
  int sep = xvtl::SeparatorY(def, leading + ascent + descent);
  // Indexed like def.ctls. The first loop fills every entry before the second loop compares
  // controls with each other.
  std::vector<RCT> rects(def.nctls);
  for (int i = 0; i < def.nctls; ++i) {
    const xvtl::CtlDef& c = def.ctls[i];
    WINDOW w = xvt_win_get_ctl(dlg, c.id);
    xvt_vobj_get_outer_rect(w, &rects[i]);
    const RCT& r = rects[i];
    if (!Inside(r, client)) out << Name(c) << " is not inside the dialog\n";
    int nw = 0, nh = 0;
    // Edits and lists are left out even if the layout gives them text, because these checks are
    // about fixed labels.
    bool labelled = c.text && *c.text &&
                    (c.kind == WC_TEXT || c.kind == WC_PUSHBUTTON || c.kind == WC_CHECKBOX ||
                     c.kind == WC_RADIOBUTTON || c.kind == WC_GROUPBOX);
    if (labelled && xvtl_test_natural_size(w, &nw, &nh)) {
      if (nw > r.right - r.left) out << Name(c) << " needs " << nw << " px wide, has " << r.right - r.left << "\n";
      // A frame is compared by width only, since its natural height is used below as the height of
      // its title row and not of the whole box.
      if (c.kind != WC_GROUPBOX && nh > r.bottom - r.top)
        out << Name(c) << " needs " << nh << " px high, has " << r.bottom - r.top << "\n";
    }
    // Above the row a control must end at least 4 px before the separator, and a button must start
    // at least 6 px after it. With the separator at 200, a bottom of 196 passes and 197 is
    // reported; a top of 206 passes and 205 is reported.
    if (sep >= 0 && !xvtl::InButtonRow(def, c) && r.bottom > sep - 4)
      out << Name(c) << " reaches the separator above the button row\n";
    if (sep >= 0 && xvtl::InButtonRow(def, c) && r.top < sep + 6)
      out << Name(c) << " is not clear below the separator\n";
  }
  for (int i = 0; i < def.nctls; ++i) {
    const xvtl::CtlDef& a = def.ctls[i];
    if (a.kind == WC_GROUPBOX) {
      // Stays 0 if no natural size is delivered; the title rectangle then has no height and no
      // control can be reported as lying in it.
      int title_h = 0;
      xvtl_test_natural_size(xvt_win_get_ctl(dlg, a.id), nullptr, &title_h);
      RCT title = rects[i];
      title.bottom = static_cast<short>(title.top + title_h);
      for (int k = 0; k < def.nctls; ++k) {
        if (k == i || !Overlap(rects[k], rects[i])) continue;
        // Controls apart from the frame were skipped above, so what is left must lie wholly
        // inside. Another frame is reported even when fully nested. The chain gives at most one
        // line per pair, the first problem that applies.
        if (!Inside(rects[k], rects[i]) || def.ctls[k].kind == WC_GROUPBOX)
          out << Name(def.ctls[k]) << " crosses the edge of frame " << a.id << "\n";
        else if (Overlap(rects[k], title))
          out << Name(def.ctls[k]) << " lies in the title row of frame " << a.id << "\n";
        else if (rects[k].bottom > rects[i].bottom - 4)
          out << Name(def.ctls[k]) << " touches the bottom of frame " << a.id << "\n";
      }
      continue;
    }
    // Starting at i + 1 reports each pair once. Frames are skipped as partners because their own
    // pass compares them with every control.
    for (int k = i + 1; k < def.nctls; ++k) {
      if (def.ctls[k].kind != WC_GROUPBOX && Overlap(rects[i], rects[k]))
        out << Name(a) << " overlaps " << Name(def.ctls[k]) << "\n";
    }
  }
  return out.str();
}

TEST_F(LayoutCheck, EveryDialogFitsItsLabelsAndKeepsItsRowsApart) {
  int n = 0;
  const xvtl::DlgDef* const* all = xvtl::AllDialogs(&n);
  ASSERT_EQ(n, 25);
  for (int d = 0; d < n; ++d) {
    const xvtl::DlgDef& def = *all[d];
    SCOPED_TRACE(def.rid);
    std::string problems;
    // Set only by the step that also measures. If that step never got to run, problems would still
    // be empty and look like a pass, so the check on saved is what shows that the dialog was
    // really examined.
    bool saved = false;
    RunApp([&](WINDOW) {
      // The script has to be in place before OpenDialog, which opens a modal dialog: the step runs
      // from the idle time of that dialog's loop. It measures and takes the picture first and
      // destroys the dialog last.
      Script script({[&] {
        WINDOW dlg = xvtl_test_find_dialog(def.rid);
        if (!dlg) return false;
        problems = Problems(dlg, def);
        saved = xvtl_test_capture_png(dlg, gktest::ScreenshotPath("dialog_" + std::to_string(def.rid)).c_str());
        xvt_vobj_destroy(dlg);
        return true;
      }});
      OpenDialog(def.rid, [&](WINDOW dlg) { Fill(dlg, def); });
    });
    EXPECT_EQ(problems, "") << "dialog " << def.rid << " \"" << def.title << "\"";
    EXPECT_TRUE(saved);
  }
}

TEST_F(LayoutCheck, QuestionsShowTheirTextAndButtons) {
  struct Box {
    const char* name;
    const char* b1;
    const char* b2;
    const char* b3;
    const char* text;
  };
  const Box boxes[] = {
      {"question_erase", "Cancel", "Erase", nullptr,
       "This will erase the entire event log.  You will not be able to recover it."},
      {"question_revert", "This One", "All", "Cancel", "Revert the actions of this event or of all events?"},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.name);
    bool saved = false;
    RunApp([&](WINDOW) {
      Script script({[&] {
        WINDOW box = xvtl_test_top_note();
        if (!box) return false;
        saved = xvtl_test_capture_png(box, gktest::ScreenshotPath(b.name).c_str());
        // Answers with 0, the value xvt_dm_post_ask must then return below. If the box does not
        // accept the answer, the step is asked again and the picture is taken anew.
        return xvtl_test_answer(box, 0) != FALSE;
      }});
      // The text goes through "%s" so that it is never read as a format itself.
      EXPECT_EQ(xvt_dm_post_ask(b.b1, b.b2, b.b3, "%s", b.text), 0);
    });
    EXPECT_TRUE(saved);
  }
}

}  // namespace
