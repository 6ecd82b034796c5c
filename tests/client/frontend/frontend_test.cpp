// The front end on the in-memory toolkit with a stand-in application: its
// pure rules, start-up, the gateway, the password loop, its reactions to the
// connection and the UPS state, and the end of the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/frontend.h"
#include "client/toolkit/xvtl_test.h"
#include "common/event.h"
#include "common/clock.h"
#include "common/procmgr.h"
#include "common/utils.h"
#include "tests/client/frontend/frontend_support.h"
#include "tests/support/tasks.h"

namespace {

using gktest::FrontEndTest;

// The first character picks the group: Q gives 7015, the digits 0 and 5 give 7018. For G and 2 the
// second character decides, with the border between P (7016) and Q (7017); a lower-case a sorts
// after both, so 2a is 7017. A lone G counts as 7016, and no model at all as 0.
TEST(UpsFamilyTest, FollowsTheFirstTwoCharactersOfTheModel) {
  struct Case {
    const char* model;
    int family;
  } cases[] = {
      {nullptr, 0}, {"", 0},       {"QD", 7015}, {"Q", 7015},   {"0A", 7018}, {"5Z", 7018},
      {"GP", 7016}, {"GQ", 7017},  {"GZ", 7017}, {"G", 7016},   {"2a", 7017}, {"GA", 7016},
  };
  for (const Case& c : cases) EXPECT_EQ(UpsFamilyOf(c.model), c.family) << (c.model ? c.model : "(none)");
}

// Three numbers make red * 65536 + green * 256 + blue, without a range check: 300 gives 0x012C0000
// and spills into the top byte. Names match in any case and carry a top byte of their own, so
// "white" is 0x0BFFFFFF and differs from what 255,255,255 would give. Fewer than three numbers
// fall back to red.
TEST(ParseColorTest, NumbersOrStandardNamesElseRed) {
  const COLOR red = 0x01FF0000u;
  struct Case {
    const char* text;
    COLOR color;
  } cases[] = {
      {"0,128,128", 0x00008080u},
      {"204,204,204", 0x00CCCCCCu},
      {"300,0,0", 300u * 65536u},  // numbers are taken as they are read
      {"white", 0x0BFFFFFFu},
      {"LightGray", 0x0AC0C0C0u},
      {"DARKGRAY", 0x08404040u},
      {"Black", 0x07000000u},
      {" Red", red},               // a leading blank is no name
      {"Purple", red},
      {"", red},
      {"1,2", red},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseColor(c.text), c.color) << '"' << c.text << '"';
}

// The wanted rectangles are top, left, bottom, right. Cells of 8 x 17 make 576 x 408, so left is
// (1280 - 576) / 2 = 352 and top (1024 - 408) / 2 = 308. On the small screen the last edges are
// 299 and 599, one less than the screen's size.
TEST(MainWindowRectTest, CentredOnTheScreenAndKeptOnIt) {
  struct Case {
    int cw, lh, w, h;
    PaneRect want;
  } cases[] = {
      // 72 x 24 cells of 9 x 14: 648 x 336.
      {9, 14, 1280, 1024, {344, 316, 680, 964}},
      {8, 17, 1280, 1024, {308, 352, 716, 928}},
      // A screen smaller than the window: the window is cut to the screen.
      {9, 14, 600, 300, {0, 0, 299, 599}},
  };
  for (const Case& c : cases) {
    PaneRect r = MainWindowRect(c.cw, c.lh, c.w, c.h);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.bottom, c.want.bottom);
    EXPECT_EQ(r.right, c.want.right);
  }
}

TEST_F(FrontEndTest, LoadColorsReadsTheLocalIniAndDefaults) {
  WriteIni(std::string(kIni) + " WINDOWCOLOR = 0,128,128\n ErrorCOLOR =  Red\n LABELCOLOR = nonsense\n");
  // Lives on the stack and is not put into `app.fe`, since the application deletes what stands
  // there. No toolkit run is needed to load the colours.
  FrontEnd fe(&app, 0, nullptr);
  EXPECT_EQ(fe.GetPaletteColor(INDICATORCOLOR), COLOR_YELLOW);  // before loading
  fe.LoadColors();
  EXPECT_EQ(fe.GetPaletteColor(WINDOWCOLOR), 0x00008080u);
  EXPECT_EQ(fe.GetPaletteColor(ErrorCOLOR), 0x01FF0000u);     // the ini reader drops the blanks
  EXPECT_EQ(fe.GetPaletteColor(LABELCOLOR), 0x01FF0000u);     // not a colour: red
  EXPECT_EQ(fe.GetPaletteColor(TICKCOLOR), 0x00008080u);      // default "0,128,128"
  EXPECT_EQ(fe.GetPaletteColor(LIGHTSHADOWCOLOR), 0x00E0E0E0u);
  EXPECT_EQ(fe.GetPaletteColor(STATUSPANECOLOR), 0x0BFFFFFFu);
}

TEST_F(FrontEndTest, StartUpWithoutNetworkSizesTheMainWindowAndConnectsToThisHost) {
  Run({[&] {
    FrontEnd* fe = app.fe;
    WINDOW main = Main();
    EXPECT_NE(main, NULL_WIN);
    EXPECT_TRUE(xvtl_test_is_visible(main));
    EXPECT_NE(fe->GetPollTimer(), 0);
    // 72 x 24 cells of the window's own font, centred on the screen.
    int leading = 0, ascent = 0, descent = 0;
    xvt_dwin_get_font_metrics(main, &leading, &ascent, &descent);
    const int cw = xvt_dwin_get_text_width(main, "XXXX", 4) / 4, lh = leading + ascent + descent;
    RCT client, outer;
    xvt_vobj_get_client_rect(main, &client);
    EXPECT_EQ(client.right, 72 * cw);
    EXPECT_EQ(client.bottom, 24 * lh);
    xvt_vobj_get_outer_rect(main, &outer);
    const int sw = xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WIDTH), sh = xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_HEIGHT);
    // The cells alone are centred: the sum uses the client size, not the size with the frame.
    EXPECT_EQ(outer.left, (sw - 72 * cw) / 2);
    EXPECT_EQ(outer.top, (sh - 24 * lh) / 2);
    char title[64] = "";
    xvt_vobj_get_title(main, title, sizeof title);
    EXPECT_STREQ(title, "Gridkeeper OMNI");
    // The front end itself hears connections and the UPS state; the main
    // window follows the communication state.
    EXPECT_TRUE(app.IsRegistered(7008, fe));
    EXPECT_TRUE(app.IsRegistered(210, fe));
    EXPECT_TRUE(app.IsRegistered(207, fe));
    // The local server, by this host's name.
    char host[80] = "";
    GetHostName(host, sizeof host);
    EXPECT_EQ(app.SetsOf(2001), std::vector<std::string>{host});
    EXPECT_TRUE(fe->IsConnectionSettled());
    EXPECT_TRUE(fe->IsServerUp());
    EXPECT_STREQ(fe->GetModelId(), "GD");
    EXPECT_TRUE(OpenedRids().empty());
    return true;
  }});
}

TEST_F(FrontEndTest, StartUpWithNetworkOffersTheServersAndConnectsToNone) {
  // Has to be set before Run, which constructs the front end and starts it. With YES the start
  // stops at dialog 7, so no server is chosen and the event log entry stays off.
  app.items[7019] = {0, "YES"};
  Run({[&] {
    EXPECT_EQ(OpenedRids(), std::vector<int>{7});
    EXPECT_TRUE(app.SetsOf(2001).empty());
    EXPECT_TRUE(xvtl_test_menu_enabled(Main(), kMenuSelectServer));
    EXPECT_FALSE(xvtl_test_menu_enabled(Main(), kMenuEventLog));
    return true;
  }});
}

// The password loop: the connect statuses the application answers, the
// prompts' answers, and what the loop did.
TEST_F(FrontEndTest, PasswordLoopAsksAgainOnlyForAWrongPassword) {
  // One call of Set(2001) runs the whole loop: prompt, password, connect, and on 115 a note and
  // the next prompt. Statuses 115, 115, 0 thus make three prompts, three connects and two notes.
  // Any other failure ends it with one note and its own status. Cancelling returns the last
  // connect's status: 115 after a wrong password, 0 when no connect was made.
  struct Case {
    const char* name;
    std::vector<int> statuses;
    std::vector<bool> answers;
    int prompts, connects, invalid_notes;
    const char* other_note;  // the one note of another failure
    bool settled;
    int result;
  } cases[] = {
      {"right at the third try", {115, 115, 0}, {true, true, true}, 3, 3, 2, nullptr, true, 0},
      {"cancelled at once", {}, {false}, 1, 0, 0, nullptr, true, 0},
      {"cancelled after a wrong one", {115}, {true, false}, 2, 1, 1, nullptr, false, 115},
      {"refused", {33}, {true}, 1, 1, 0, "The Gridkeeper server pluto refused the connection.", false, 33},
      {"no login", {116}, {true}, 1, 1, 0, "The Gridkeeper server pluto accepts no password logins.", false, 116},
      {"pipes", {52}, {true}, 1, 1, 0, "Unable to connect to the Gridkeeper server pluto.", false, 52},
  };
  app.items[7019] = {0, "YES"};
  Run({[&] {
    // All cases share one running program, so the records and scripts are set anew each time and
    // notes are counted from `first_note`.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      app.sets.clear();
      app.connect_statuses.assign(c.statuses.begin(), c.statuses.end());
      password_answers.assign(c.answers.begin(), c.answers.end());
      prompts = 0;
      int first_note = xvtl_test_note_count();
      // The first two characters are skipped and the name ends at the next blank, which leaves
      // "pluto" of this row.
      int result = app.fe->Set(2001, "  pluto (Smart-UPS 1400 On Line)");
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(prompts, c.prompts);
      EXPECT_EQ(app.SetsOf(2001), std::vector<std::string>(c.connects, "pluto"));
      int invalid = 0, other = 0;
      for (auto& n : Notes(first_note)) {
        if (n.second == "You entered an invalid password. Please try again.") {
          ++invalid;
        } else {
          ++other;
          // A case without another failure has nullptr here, so any unexpected note fails the
          // comparison.
          EXPECT_STREQ(n.second.c_str(), c.other_note);
        }
      }
      EXPECT_EQ(invalid, c.invalid_notes);
      EXPECT_EQ(other, c.other_note ? 1 : 0);
      // The password reached the application before each connect.
      if (c.connects > 0) {
        // The prompt also writes 40006, but the front end keeps that to itself, so 7028 is the
        // first write the application sees.
        EXPECT_EQ(app.sets.front(), std::make_pair(7028, std::string("secret")));
      }
      // The server is remembered only once it took the login.
      EXPECT_EQ(app.SetsOf(7037), c.result == 0 && c.connects > 0 ? std::vector<std::string>{"pluto"}
                                                                   : std::vector<std::string>{});
      // Without a connect there is no outcome to judge, so the `settled` entry of such a case is
      // not compared.
      if (c.connects > 0) {
        EXPECT_EQ(app.fe->IsConnectionSettled(), c.settled);
      }
    }
    return true;
  }});
}

TEST_F(FrontEndTest, ARowWithoutABlankIsTakenWholeFromItsThirdCharacter) {
  app.items[7019] = {0, "YES"};
  Run({[&] {
    password_answers = {true};
    // The same two characters are skipped, here "! ", and with no further blank the name runs to
    // the end of the row.
    app.fe->Set(2001, "! saturn");
    EXPECT_EQ(app.SetsOf(2001), std::vector<std::string>{"saturn"});
    return true;
  }});
}

TEST_F(FrontEndTest, CommunicationStateChangesTheMenusModelAndStateBits) {
  Run({[&] {
    FrontEnd* fe = app.fe;
    fe->Update(std::make_unique<Event>(210, "8").get());
    EXPECT_EQ(fe->GetStateBits(), 8);
    EXPECT_TRUE(xvtl_test_menu_enabled(Main(), kMenuSelfTest));
    // The server lost its UPS: the UPS entries go, the server stays up.
    app.items[207] = {0, "337"};
    app.Deliver(207, "337");
    EXPECT_EQ(fe->GetStateBits(), 0);
    EXPECT_EQ(fe->GetModelId(), nullptr);
    EXPECT_TRUE(fe->IsServerUp());
    EXPECT_FALSE(xvtl_test_menu_enabled(Main(), kMenuSelfTest));
    EXPECT_TRUE(xvtl_test_menu_enabled(Main(), kMenuEventLog));
    // Back: the model is read again (at most 31 characters) and everything
    // registered below 7000 is asked at once.
    app.items[4] = {0, "GQ" + std::string(40, 'x')};
    app.items[207] = {0, "302"};
    app.groups_asked.clear();
    app.Deliver(207, "302");
    EXPECT_EQ(std::string(fe->GetModelId()), "GQ" + std::string(29, 'x'));
    EXPECT_TRUE(xvtl_test_menu_enabled(Main(), kMenuSelfTest));
    EXPECT_TRUE(xvtl_test_menu_enabled(Main(), kMenuCalibration));  // 7017
    // One group with the single code 207. The front end's own 210 is registered with the
    // application and also lies below 7000, yet it is not part of the group.
    EXPECT_EQ(app.groups_asked, std::vector<std::vector<int>>{{207}});
    // No UPS on the server.
    app.items[207] = {0, "301"};
    app.Deliver(207, "301");
    EXPECT_FALSE(xvtl_test_menu_enabled(Main(), kMenuBypass));
    EXPECT_FALSE(xvtl_test_menu_enabled(Main(), kMenuShutdownSchedule));
    EXPECT_TRUE(fe->IsServerUp());
    // The server is gone: only what needs no server is left.
    app.Deliver(207, "381");
    EXPECT_FALSE(fe->IsServerUp());
    EXPECT_FALSE(xvtl_test_menu_enabled(Main(), kMenuEventLog));
    EXPECT_FALSE(xvtl_test_menu_enabled(Main(), kMenuBypass));
    EXPECT_TRUE(xvtl_test_menu_enabled(Main(), kMenuDisplaySettings));
    return true;
  }});
}

// The watcher registers after the start, so the one 301 it hears comes from the second 7008 below:
// on connecting, the front end reads 207 and passes the answer to its observers. Model GD alone
// does not switch the UPS entries on while the state is 301.
TEST_F(FrontEndTest, ConnectedWithoutUpsTellsTheObserversAndKeepsTheUpsEntriesOff) {
  app.items[207] = {0, "301"};
  std::vector<std::string> heard;
  Run({[&] {
    struct Watcher : UpdateObj {
      std::vector<std::string>* heard;
      int Update(Event* e) override {
        heard->push_back(e->GetValue());
        return 0;
      }
    } w;
    w.heard = &heard;
    app.fe->Register(207, &w);
    Event connected(7008, "sun");
    connected.SetAttribute(4, "GD");
    app.fe->Update(&connected);
    EXPECT_EQ(heard, std::vector<std::string>{"301"});
    EXPECT_TRUE(app.fe->IsServerUp());
    EXPECT_FALSE(xvtl_test_menu_enabled(Main(), kMenuSelfTest));
    EXPECT_TRUE(xvtl_test_menu_enabled(Main(), kMenuUsers));
    // The watcher lives on this step's stack and has to leave before the step returns, or later
    // events would reach a dead object.
    app.fe->Unregister(207, &w);
    return true;
  }});
}

TEST_F(FrontEndTest, RefreshAllAsksOnlyTheServersCodesOnce) {
  Run({[&] {
    struct Sink : UpdateObj {
      std::vector<std::string> values;
      int Update(Event* e) override {
        values.push_back(std::to_string(e->GetCode()) + "=" + e->GetValue());
        return 0;
      }
    } a, b;
    app.items[6] = {0, "95.0"};
    app.fe->Register(6, &a);
    app.fe->Register(6, &b);
    app.fe->Register(7025, &a);
    app.fe->Register(10004, &a);
    app.groups_asked.clear();
    app.fe->RefreshAll();
    // Code 6 has two observers but is asked once, and the answer goes to both. 7025 and 10004 are
    // left out, being 7000 or above; 207 has been registered since the start.
    EXPECT_EQ(app.groups_asked, (std::vector<std::vector<int>>{{207, 6}}));
    EXPECT_EQ(a.values, std::vector<std::string>{"6=95.0"});
    EXPECT_EQ(b.values, std::vector<std::string>{"6=95.0"});
    for (int code : {6, 7025, 10004}) app.fe->Unregister(code, &a);
    app.fe->Unregister(6, &b);
    return true;
  }});
}

TEST_F(FrontEndTest, RegistrationsReachTheApplicationUntilTheLastObserverLeaves) {
  Run({[&] {
    FrontEnd* fe = app.fe;
    UpdateObj a, b;
    EXPECT_EQ(fe->Register(18, &a), 0);
    // The status comes from the application, which sees the front end as the observer both times.
    // The second observer is entered all the same: further down, code 18 stays registered after
    // `a` has left and goes only with `b`. ST_DUPLICATE is therefore no sign of failure here.
    EXPECT_EQ(fe->Register(18, &b), ST_DUPLICATE);  // the application knows the front end already
    EXPECT_EQ(fe->Register(18, &a), ST_DUPLICATE);
    EXPECT_TRUE(app.IsRegistered(18, fe));
    // The users dialog's notices stay in the client.
    EXPECT_EQ(fe->Register(10020, &a), 0);
    EXPECT_FALSE(app.IsRegistered(10020, fe));
    fe->Unregister(18, &a);
    EXPECT_TRUE(app.IsRegistered(18, fe));
    fe->Unregister(18, &b);
    EXPECT_FALSE(app.IsRegistered(18, fe));
    // The front end's own codes stay, whoever else came and went.
    fe->Register(210, &a);
    fe->Unregister(210, &a);
    EXPECT_TRUE(app.IsRegistered(210, fe));
    fe->Unregister(10020, &a);
    return true;
  }});
}

TEST_F(FrontEndTest, ClientLocalItems) {
  Run({[&] {
    FrontEnd* fe = app.fe;
    std::string v;
    EXPECT_EQ(fe->Get(107, v), 0);
    // Derived from the model GD by the rule of UpsFamilyOf.
    EXPECT_EQ(v, "7016");
    EXPECT_EQ(fe->Get(4, v), 0);
    EXPECT_EQ(v, "GD");
    RCT task;
    xvt_vobj_get_client_rect(fe->GetTaskWindow(), &task);
    EXPECT_EQ(fe->Get(7012, v), 0);
    EXPECT_EQ(v, std::to_string(task.right - task.left));
    EXPECT_EQ(fe->Get(7013, v), 0);
    EXPECT_EQ(v, std::to_string(task.bottom - task.top));
    EXPECT_EQ(fe->Set(40006, "TRUE"), 0);
    EXPECT_TRUE(fe->IsPasswordEntered());
    // Only the exact text TRUE counts as entered; any other spelling clears the mark.
    EXPECT_EQ(fe->Set(40006, "true"), 0);
    EXPECT_FALSE(fe->IsPasswordEntered());
    EXPECT_TRUE(app.SetsOf(40006).empty());
    // Without a kept model the application is asked.
    app.Deliver(207, "337");
    app.items[4] = {0, "QX"};
    EXPECT_EQ(fe->Get(4, v), 0);
    EXPECT_EQ(v, "QX");
    // Anything else is the application's, status and all.
    EXPECT_EQ(fe->Get(9999, v), 46);
    EXPECT_EQ(fe->Set(2317, "x"), 0);
    EXPECT_EQ(app.SetsOf(2317), std::vector<std::string>{"x"});
    return true;
  }});
}

TEST_F(FrontEndTest, BeepsWhenTheStateBitsChangeNotOnEveryPoll) {
  for (const char* sound : {"yes", "OFF"}) {
    SCOPED_TRACE(sound);
    WriteIni(std::string("[UserInterface]\n SoundEffects = ") + sound + "\n");
    // Run expects exactly one shutdown, and this test runs the program twice.
    app.shutdowns = 0;
    int beeps = -1;
    Run({[&] {
      int first = xvtl_test_beep_count();
      // Three changes in seven deliveries: 0 to 1, 1 to 3 and 3 to 0. The first 0 matches the
      // state at the start and the repeated values are silent.
      for (const char* bits : {"0", "1", "1", "1", "3", "3", "0"}) app.Deliver(210, bits);
      beeps = xvtl_test_beep_count() - first;
      EXPECT_EQ(app.fe->GetStateBits(), 0);
      return true;
    }});
    EXPECT_EQ(beeps, std::string(sound) == "yes" ? 3 : 0);
  }
}

TEST_F(FrontEndTest, TheMenuUpdateWaitsWhileAPanePaints) {
  Run({[&] {
             // While the count is above 0, new state bits only start the menu timer and the old
             // title stays. The bits travel as decimal text, 0x400 as 1024. The timer needs the
             // loop to run, so the later steps wait for it to be 0 before they look at the title.
             app.fe->SetBusy(true);
             app.Deliver(210, std::to_string(0x400).c_str());
             EXPECT_NE(app.fe->GetMenuTimer(), 0);
             EXPECT_EQ(Title(kMenuShutdownNow), "Shutdown Server Now...");
             app.fe->SetBusy(false);
             app.fe->SetBusy(false);  // never below 0
             EXPECT_EQ(app.fe->GetBusyCount(), 0);
             return true;
           },
       [&] { return app.fe->GetMenuTimer() == 0; },
       [&] {
         EXPECT_EQ(Title(kMenuShutdownNow), "Cancel Server Shutdown");
         return true;
       }});
}

TEST_F(FrontEndTest, ThePollTickRunsTheTaskRuntimeOncePerSecond) {
  ProcessManager pm(ProcessManager::kOnePass);
  gktest::FnTask task;
  pm.AddThreadable(&task);
  task.SetInterval(0);
  task.SetNextRun(SteadyNow());
  long start = 0;
  Run({[&] {
         start = xvtl_test_now_ms();
         return true;
       },
       [&] { return xvtl_test_now_ms() >= start + 3000; },
       [&] {
         EXPECT_GE(task.runs, 3);
         // Three seconds can touch four ticks of one second, and a tick runs the always-due task
         // at most kMaxRunsPerPass times; hence the upper limit.
         EXPECT_LE(task.runs, 4 * ProcessManager::kMaxRunsPerPass);
         return true;
       }});
  // `task` was declared after `pm` and is destroyed first, so it has to be taken out by hand.
  pm.RemoveObject(&task);
}

TEST_F(FrontEndTest, TheUserAndQuitEventsOfTheTaskWindow) {
  Run({[&] {
         // E_USER 1000 brings the menus up to date.
         app.Deliver(207, "381");
         // Puts the server entries back after 381 switched them off. 7019 is changed only
         // afterwards, so the server selection can come on only if the user event makes the front
         // end read that item again.
         app.fe->Update(std::make_unique<Event>(7008, "sun").get());
         EXPECT_TRUE(xvtl_test_menu_enabled(Main(), kMenuUsers));
         app.items[7019] = {0, "YES"};
         EVENT user{};
         user.type = E_USER;
         user.v.user.id = 1000;
         TaskEventHandler(app.fe->GetTaskWindow(), &user);
         EXPECT_TRUE(xvtl_test_menu_enabled(Main(), kMenuSelectServer));
         // E_QUIT that only asks ends the program, once the handler is done.
         EVENT quit{};
         quit.type = E_QUIT;
         quit.v.query = TRUE;
         TaskEventHandler(app.fe->GetTaskWindow(), &quit);
         // Still 0 directly after the handler: the shutdown waits until the step has returned to
         // the loop. Run then checks that it did happen, without adding its own closing step.
         EXPECT_EQ(app.shutdowns, 0);
         return true;
       }},
      true);
}

// Both ways must lead to the same single shutdown. The checks are those at the end of Run, which
// builds a new front end for each pass.
TEST_F(FrontEndTest, ExitByMenuAndByClosingTheMainWindow) {
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how == 0 ? "menu" : "close");
    app.shutdowns = 0;
    Run({[&] {
           if (how == 0) {
             EXPECT_TRUE(xvtl_test_command(Main(), kMenuExit));
           } else {
             EXPECT_TRUE(xvtl_test_close(Main()));
           }
           return true;
         }},
        true);
  }
}

}  // namespace
