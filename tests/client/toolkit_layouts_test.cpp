// The compiled-in layouts against the ids and kinds the client's dialogs
// address, and the menu bar against the commands' tags.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/toolkit/xvtl_res.h"

namespace {

using xvtl::CtlDef;
using xvtl::DlgDef;

// Answers the first control with this id, or nullptr if the layout has none. Ids are unique within
// a layout, which EveryLayoutIsWellFormed checks.
const CtlDef* Find(const DlgDef& d, int id) {
  for (int i = 0; i < d.nctls; ++i) {
    if (d.ctls[i].id == id) return &d.ctls[i];
  }
  return nullptr;
}

// One row names a dialog, one control kind and the ids that must have that kind; a dialog with
// several kinds takes several rows.
struct Want {
  int rid;
  WIN_TYPE kind;
  std::vector<int> ids;
};

constexpr WIN_TYPE PB = WC_PUSHBUTTON, CB = WC_CHECKBOX, RB = WC_RADIOBUTTON, ST = WC_TEXT,
                   ED = WC_EDIT, LB = WC_LBOX, DD = WC_LISTBUTTON, CE = WC_LISTEDIT;

// The row {7, PB, {1, 2}} demands that controls 1 and 2 of dialog 7 are push buttons. The table is
// a lower bound: a control that a layout has beyond these rows is not reported, so a newly
// addressed id has to be added here to be covered.
const std::vector<Want>& Wants() {
  static const std::vector<Want> w = {
      {7, LB, {3}}, {7, PB, {1, 2}},
      {20, ED, {3}}, {20, PB, {1, 2, 99}},
      {15, ST, {7}}, {15, PB, {1, 2, 3}},
      {21, ED, {6}}, {21, DD, {7}}, {21, ST, {5, 9}}, {21, PB, {1, 2, 3}},
      {10, CB, {5, 22}}, {10, ED, {14, 15, 18, 19, 25, 26, 31, 32, 37}},
      {10, RB, {16, 17, 20, 21, 27, 28, 33, 34}}, {10, DD, {24, 30, 39}},
      {10, ST, {6, 7, 11, 13, 8, 9, 10, 12, 23, 29, 38, 40}}, {10, PB, {1, 2}},
      {13, DD, {5, 6}}, {13, CB, {7}}, {13, PB, {1, 2}},
      {17, PB, {1}}, {17, ST, {2, 3}},
      {22, LB, {4}}, {22, CB, {6, 8, 10, 12, 14, 16, 18}},
      {22, PB, {1, 2, 7, 9, 11, 13, 15, 17, 19, 20}},
      {30, ST, {4}}, {30, LB, {10, 14}}, {30, PB, {1, 2, 11, 12, 13}}, {30, ED, {15, 16}},
      {23, ST, {4, 22}}, {23, RB, {6, 7, 8, 18, 19}}, {23, LB, {10, 14}},
      {23, PB, {1, 2, 11, 12, 13}}, {23, ED, {16, 17, 20}},
      {29, ST, {4}}, {29, LB, {8, 12}}, {29, PB, {1, 2, 9, 10, 11}}, {29, ED, {13, 15}},
      {26, ST, {9}}, {26, ED, {4, 6}}, {26, PB, {1, 2}},
      {25, ST, {7}}, {25, ED, {4}}, {25, PB, {1, 2}},
      {24, ST, {4}}, {24, LB, {7, 11}}, {24, PB, {1, 2, 8, 9, 10}}, {24, ED, {13, 15}},
      {27, LB, {6}}, {27, ED, {7, 13, 16, 18, 24}}, {27, PB, {1, 2, 8, 9, 10, 21}},
      {27, CB, {11, 14, 22}}, {27, ST, {12, 15, 17, 19, 23}}, {27, DD, {20}},
      {28, LB, {3}}, {28, ED, {4, 8, 9, 10}}, {28, PB, {1, 2, 5, 6, 7}},
      {9, CB, {17}}, {9, DD, {12, 13, 14, 15, 16}}, {9, ST, {3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {9, PB, {1, 2, 99}},
      {12, ST, {14, 15, 16, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 23}}, {12, DD, {17, 18, 19, 20}},
      {12, ED, {21, 22}}, {12, PB, {1, 2, 99}},
      {14, RB, {5, 6, 9, 10}}, {14, CE, {8, 12}}, {14, ED, {14}}, {14, DD, {16}}, {14, PB, {1, 2}},
      {31, RB, {3, 4, 8, 9}}, {31, CE, {5, 10}}, {31, ED, {6, 7, 11, 12, 13}}, {31, DD, {14}},
      {31, PB, {1, 2, 99}},
      {8, RB, {5, 6, 7, 8, 13, 14, 21, 22, 24, 25, 31, 32}}, {8, ED, {11, 12, 19, 20, 29, 30}},
      {8, DD, {17, 26}}, {8, ST, {9, 10, 15, 16, 18, 23, 27, 28}}, {8, PB, {1, 2}},
      {16, ST, {4, 29, 30, 31, 32}}, {16, CB, {7, 9, 11, 13, 17, 20, 23, 26}},
      {16, ED, {8, 10, 12, 14, 19, 22, 25, 28}}, {16, DD, {18, 21, 24, 27}}, {16, PB, {1, 2}},
      {11, CB, {13, 16}}, {11, ED, {14, 15, 17, 18, 19}}, {11, ST, {5, 6, 10, 7, 8, 9, 11, 12}},
      {11, PB, {1, 2, 99}},
      {18, LB, {4}}, {18, PB, {1, 2, 3, 5}}, {18, ST, {6, 7, 8}},
      {19, LB, {4}}, {19, PB, {1, 2, 3, 5}}, {19, ST, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  return w;
}

// Lookups use ASSERT because the pointer is followed right after, so the first missing layout or
// control ends the test. A wrong kind is only an EXPECT, so all of those show up in one run.
TEST(Layouts, EveryIdADialogAddressesExistsWithItsKind) {
  for (const Want& w : Wants()) {
    const DlgDef* d = xvtl::FindDialog(w.rid);
    ASSERT_NE(d, nullptr) << "layout " << w.rid;
    for (int id : w.ids) {
      const CtlDef* c = Find(*d, id);
      ASSERT_NE(c, nullptr) << "layout " << w.rid << " control " << id;
      EXPECT_EQ(c->kind, w.kind) << "layout " << w.rid << " control " << id;
    }
  }
}

TEST(Layouts, EveryLayoutIsWellFormed) {
  int n = 0;
  const DlgDef* const* all = xvtl::AllDialogs(&n);
  // Collects the resource ids over all layouts, while the set of control ids below starts afresh
  // for each dialog: ids may repeat between dialogs but not within one.
  std::set<int> rids;
  for (int i = 0; i < n; ++i) {
    const DlgDef& d = *all[i];
    SCOPED_TRACE(d.rid);
    // insert() answers false in second when the value was already there, which is how a duplicate
    // is noticed.
    EXPECT_TRUE(rids.insert(d.rid).second);
    std::set<int> ids;
    for (int k = 0; k < d.nctls; ++k) {
      const CtlDef& c = d.ctls[k];
      EXPECT_NE(c.id, 0);  // 0 means "no control" to the dialogs
      EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
      EXPECT_GE(c.x, 0);
      EXPECT_GE(c.y, 0);
      // Position plus size may equal the dialog's size but not pass it: a control at x 41 with
      // width 14 ends at 55 and needs a dialog at least 55 wide.
      EXPECT_LE(c.x + c.w, d.w) << "control " << c.id;
      EXPECT_LE(c.y + c.h, d.h) << "control " << c.id;
    }
    const CtlDef* ok = Find(d, 1);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->kind, WC_PUSHBUTTON);
    // Control 1 must be a push button as well as the default, so a layout cannot make another
    // button the default without failing here.
    EXPECT_EQ(d.default_button, 1);
    // Dialog 17 is the one layout allowed to lack button 2; its rows in Wants() list push button 1
    // alone.
    if (d.rid != 17) {
      const CtlDef* cancel = Find(d, 2);
      ASSERT_NE(cancel, nullptr);
      EXPECT_EQ(cancel->kind, WC_PUSHBUTTON);
    }
  }
  // Every dialog the client opens has its layout.
  for (int rid : {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                  29, 30, 31})
    EXPECT_TRUE(rids.count(rid)) << rid;
}

// In dialog 23 the radio buttons 6, 7 and 8 must start hidden, while its other two, 18 and 19,
// start visible. Controls 11 to 14 of that dialog are not checked for visibility here.
TEST(Layouts, NotifyTypeButtonsStartHiddenAndTheRestVisible) {
  const DlgDef* d = xvtl::FindDialog(23);
  ASSERT_NE(d, nullptr);
  for (int id : {6, 7, 8}) EXPECT_FALSE(Find(*d, id)->visible) << id;
  for (int id : {1, 2, 4, 10, 16, 17, 18, 19, 20, 22}) EXPECT_TRUE(Find(*d, id)->visible) << id;
}

TEST(Layouts, TheMenuBarCarriesEveryCommandOnce) {
  // The same id that RunApp in toolkit_support.cpp puts first in its XVT_CONFIG.
  const xvtl::MenuBarDef* bar = xvtl::FindMenuBar(1031);
  ASSERT_NE(bar, nullptr);
  // A multiset keeps repeated tags, so a command that appears twice raises the counts below; a
  // plain set would hide it.
  std::multiset<int> tags;
  std::map<int, std::string> titles;
  for (int m = 0; m < bar->nmenus; ++m) {
    for (int i = 0; i < bar->menus[m].nitems; ++i) {
      const xvtl::MenuItemDef& it = bar->menus[m].items[i];
      // Items with tag 0 carry no command and are left out of the count.
      if (it.tag == 0) continue;
      tags.insert(it.tag);
      // A repeated tag would leave only its last title here, but the count of exactly one per tag
      // already fails in that case.
      titles[it.tag] = it.title;
    }
  }
  const int want[] = {1001, 1003, 1033, 1035, 1036, 1040, 1041, 1043, 1045, 1046, 1047,
                      1049, 1050, 1052, 1054, 1056, 1058, 1059, 1060, 1061, 1063, 32009};
  // The total and the counts work together: 22 tags in all, with each of the 22 wanted ones
  // present once, leaves no room for an unlisted command. A new menu command therefore needs an
  // entry in want.
  EXPECT_EQ(tags.size(), sizeof want / sizeof want[0]);
  for (int t : want) EXPECT_EQ(tags.count(t), 1u) << t;
  // The toggled entries start with the titles the commands put back.
  EXPECT_EQ(titles[1036], "Shutdown Server Now...");
  EXPECT_EQ(titles[1059], "Initiate Run Time Calibration");
  EXPECT_EQ(titles[1063], "Put UPS on Bypass");
  // An id without a menu bar must give nullptr and not some other bar.
  EXPECT_EQ(xvtl::FindMenuBar(1032), nullptr);
}

}  // namespace
