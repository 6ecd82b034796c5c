// The message centre on the in-memory toolkit: the two lines it draws and
// where, the separator, and what a lost server does to it.
#include <gtest/gtest.h>

#include <string>

#include "client/msgcentre.h"
#include "common/event.h"
#include "tests/client/panes/panes_support.h"

namespace {

using gktest::Ops;
using gktest::PaletteColor;
using gktest::PaneRoot;
using gktest::Texts;
using gktest::WithRoot;

const char kTwoLines[] = "100200 01/02/27 12:00:00 Older event\n100300 01/02/27 12:01:00 Newer event\n";

TEST(MessageCentre, DrawsTheTwoLinesWithASeparatorBetweenThem) {
  WithRoot([](PaneRoot& root) {
    auto* mc = root.Adopt(new MessageCenterWindow(&root, PaneRect{400, 10, 432, 500}, root.GetWindow()));
    const int lh = mc->GetLineHeight();
    xvtl_test_draw_reset();
    root.Deliver(5007, kTwoLines);
    std::vector<XVTL_DRAW_OP> texts = Ops(mc->GetWindow(), XVTL_OP_TEXT);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_STREQ(texts[0].text, "01/02/27 12:00:00 Older event");  // the older on top
    EXPECT_EQ(texts[0].x, mc->GetCharWidth() / 2);  // clear of the frame
    EXPECT_EQ(texts[1].x, texts[0].x);
    EXPECT_EQ(texts[0].y, lh - mc->GetDescent());
    EXPECT_STREQ(texts[1].text, "01/02/27 12:01:00 Newer event");
    EXPECT_EQ(texts[1].y, lh + 3 + lh - mc->GetDescent());
    std::vector<XVTL_DRAW_OP> lines = Ops(mc->GetWindow(), XVTL_OP_LINE);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].from.v, lh + 1);
    EXPECT_EQ(lines[0].from.h, -1);
    EXPECT_EQ(lines[0].to.h, 490 + 5);
    EXPECT_EQ(lines[0].color, PaletteColor(LIGHTSHADOWCOLOR));
    EXPECT_EQ(lines[1].from.v, lh + 2);
    EXPECT_EQ(lines[1].color, PaletteColor(DARKSHADOWCOLOR));

    // A value of one character changes nothing.
    Event one(5007, "x");
    EXPECT_EQ(mc->Update(&one), 69);
    EXPECT_STREQ(mc->GetText(), kTwoLines);
  });
}

TEST(MessageCentre, NothingIsShownFromTheServersLossUntilItCommunicatesAgain) {
  WithRoot([](PaneRoot& root) {
    auto* mc = root.Adopt(new MessageCenterWindow(&root, PaneRect{400, 10, 432, 500}, root.GetWindow()));
    root.Deliver(5007, kTwoLines);
    xvtl_test_draw_reset();
    root.Deliver(207, "381");
    EXPECT_TRUE(Texts(mc->GetWindow()).empty());
    EXPECT_EQ(Ops(mc->GetWindow(), XVTL_OP_LINE).size(), 2u);  // the separator stays
    EXPECT_EQ(mc->GetText(), nullptr);
    root.Deliver(207, "301");  // the UPS's own loss is not the server's
    root.Deliver(5007, "100500 01/02/27 12:05:00 While away\n100600 01/02/27 12:06:00 Still away\n");
    EXPECT_TRUE(Texts(mc->GetWindow()).empty());
    root.Deliver(207, "302");
    EXPECT_EQ(Texts(mc->GetWindow()),
              (std::vector<std::string>{"01/02/27 12:05:00 While away", "01/02/27 12:06:00 Still away"}));
  });
}

}  // namespace
