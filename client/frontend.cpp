/*
 * Drives the client between the window toolkit and the application behind ClientGateway. Run
 * enters the toolkit's loop, whose events reach the current FrontEnd through TaskEventHandler:
 * E_CREATE builds the main window, a timer starts the first connection, E_DESTROY ends the
 * application. Get and Set answer some codes here and pass the others to the application; changes
 * come back through Update, which brings the front end's own state in line before the observers
 * hear of them. Dialogs are opened by resource identifier through one shared factory. The
 * application deletes the front end while shutting down, so the run status is kept outside the
 * object.
 */
#include "client/frontend.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "client/bridgewin.h"
#include "client/clicodes.h"
#include "common/config.h"
#include "common/event.h"
#include "common/procmgr.h"
#include "common/transact.h"
#include "common/utils.h"
#include "ups/sensorcodes.h"

const char* const kApplicationName = "Gridkeeper OMNI";

namespace {

// RefreshAll asks the server only for codes below this one.
constexpr int kFirstLocalItem = 7000;
// The user-list notices of the dialogs, never sent to the application.
constexpr int kLocalNotices[] = {10004, 10020, 10024};
// What the front end registers for with the application itself.
constexpr int kOwnCodes[] = {IC_CONNECTED, uic::kUpsState};
constexpr int kModelIdMax = 31;
// From the main window's first showing to the first connect.
constexpr long kStartDelayMs = 100;

constexpr const char kInvalidPassword[] = "You entered an invalid password. Please try again.";

FrontEnd* g_front_end = nullptr;
int g_run_status = 0;
MainWindowMaker g_main_window_maker = nullptr;

QSXWindow* MakeRootPane(FrontEnd* front_end, const PaneRect& rect, WINDOW parent_window) {
  return new RootPane(front_end, rect, parent_window, kMainWindowType, kApplicationName, kMenuBarRid,
                      kMainWindowFlags, kMainWindowMask);
}

bool IsYes(const std::string& text) { return strcmpi(text.c_str(), "YES") == 0; }

bool Contains(const int* codes, size_t n, int code) { return std::find(codes, codes + n, code) != codes + n; }

struct NamedColor {
  const char* name;
  unsigned number, red, green, blue;
};

// Red must stay first: ParseColor falls back to the first entry.
constexpr NamedColor kNamedColors[] = {
    {"Red", 1, 255, 0, 0},        {"Green", 2, 0, 255, 0},         {"Blue", 3, 0, 0, 255},
    {"Cyan", 4, 0, 255, 255},     {"Magenta", 5, 255, 0, 255},     {"Yellow", 6, 255, 255, 0},
    {"Black", 7, 0, 0, 0},        {"DarkGray", 8, 64, 64, 64},     {"Gray", 9, 128, 128, 128},
    {"LightGray", 10, 192, 192, 192}, {"White", 11, 255, 255, 255},
};

// Packs the number into the top byte and red, green and blue into the next three: Green is 2 *
// 16777216 + 255 * 256 = 33619712.
COLOR MakeColor(unsigned number, unsigned red, unsigned green, unsigned blue) {
  return number * 16777216u + red * 65536u + green * 256u + blue;
}

}  // namespace

// ---- Dialog factory -------------------------------------------------------------

void DialogFactory::Add(int rid, DialogOpener opener) { openers_[rid] = std::move(opener); }

void DialogFactory::Remove(int rid) { openers_.erase(rid); }

void DialogFactory::Clear() { openers_.clear(); }

bool DialogFactory::Has(int rid) const { return openers_.count(rid) != 0; }

int DialogFactory::Open(FrontEnd& parent, const DialogRequest& request) const {
  auto it = openers_.find(request.rid);
  if (it == openers_.end()) {
    xvt_scr_beep();
    return ST_NO_NODE;
  }
  // A copy: the opener may change the factory while its dialog runs.
  DialogOpener opener = it->second;
  return opener(parent, request);
}

DialogFactory& ClientDialogs() {
  static DialogFactory factory;
  return factory;
}

void SetMainWindowMaker(MainWindowMaker maker) { g_main_window_maker = maker; }

// ---- Root pane --------------------------------------------------------------------

RootPane::RootPane(FrontEnd* front_end, const PaneRect& rect, WINDOW parent_window, WIN_TYPE type,
                   const char* title, int menu_rid, long flags, EVENT_MASK mask)
    : QSXWindow(nullptr, rect, parent_window, type, title, menu_rid, flags, mask), front_end_(front_end) {
  // GetColor reads the front end's palette, so LoadColors has to run before a pane is made; until
  // then each entry is yellow.
  COLOR label = GetColor(LABELCOLOR);
  Tools().pen.color = label;
  Tools().fore_color = label;
  Tools().back_color = GetColor(WINDOWCOLOR);
  Tools().brush.color = Tools().back_color;
}

// Registration has two steps: the observer is entered with the pane and the pane with the front
// end. A change therefore travels from the front end to the pane and on to the observer.
int RootPane::Register(int code, UpdateObj* observer) {
  UpdateObj::Register(code, observer);
  return front_end_ ? front_end_->Register(code, this) : ST_OK;
}

int RootPane::Set(int code, const char* value) { return front_end_ ? front_end_->Set(code, value) : ST_OK; }

int RootPane::Get(int code, std::string& value) { return front_end_ ? front_end_->Get(code, value) : ST_OK; }

void RootPane::Create() {
  xvt_dwin_clear(GetWindow(), GetBackColor());
  if (front_end_) front_end_->Register(uic::kCommState, this);
}

void RootPane::SetBusy(bool on) {
  QSXWindow::SetBusy(on);
  if (front_end_) front_end_->SetBusy(on);
}

long RootPane::HandleEvent(WINDOW win, EVENT* event) {
  QSXWindow::HandleEvent(win, event);
  if (event->type == E_CLOSE) {
    // Closing the main window closes the program: destroying the task window brings E_DESTROY to
    // FrontEnd::HandleEvent.
    xvt_vobj_destroy(xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WINDOW));
  } else if (event->type == E_COMMAND && front_end_) {
    return front_end_->OnCommand(win, event->v.cmd.tag);
  }
  return 0;
}

COLOR RootPane::GetColor(PaletteIndex index) {
  return front_end_ ? front_end_->GetPaletteColor(index) : GetBackColor();
}

// ---- Pure rules -------------------------------------------------------------------

int UpsFamilyOf(const char* model) {
  // The first character is tested before the second, so a model starting with Q is 7015 whatever
  // follows. Otherwise "AR" gives 7017, as R is not below Q, and "AB" gives 7016; a one-character
  // model has the terminating zero in second place and also gives 7016. Null and empty give 0.
  if (!model || !*model) return 0;
  if (model[0] == 'Q') return 7015;
  if (model[0] == '0' || model[0] == '5') return 7018;
  return static_cast<unsigned char>(model[1]) >= 'Q' ? 7017 : 7016;
}

COLOR ParseColor(const char* text) {
  if (!text) text = "";
  int r = 0, g = 0, b = 0;
  // Three numbers win over a name and carry color number 0: "0,128,255" gives 128 * 256 + 255 =
  // 33023. "1,2" converts only two, matches no name and so ends as Red, as do null and empty text.
  if (std::sscanf(text, "%d,%d,%d", &r, &g, &b) == 3) {
    return MakeColor(0, static_cast<unsigned>(r), static_cast<unsigned>(g), static_cast<unsigned>(b));
  }
  for (const NamedColor& c : kNamedColors) {
    if (strcmpi(text, c.name) == 0) return MakeColor(c.number, c.red, c.green, c.blue);
  }
  const NamedColor& red = kNamedColors[0];
  return MakeColor(red.number, red.red, red.green, red.blue);
}

PaneRect MainWindowRect(int cw, int lh, int screen_width, int screen_height) {
  // The window is 72 columns by 24 lines, centred. With 8 by 16 characters on a 1024 by 768 screen
  // that is 576 by 384 with its corner at 224, 192. On a screen 500 wide the left edge would be
  // -38; it is clamped to 0 and the right edge from 538 to 499, so the window shrinks to fit.
  int width = 72 * cw;
  int height = 24 * lh;
  int left0 = (screen_width - width) / 2;
  int top0 = (screen_height - height) / 2;
  PaneRect r;
  r.top = std::max(top0, 0);
  r.left = std::max(left0, 0);
  r.bottom = std::min(top0 + height, screen_height - 1);
  r.right = std::min(left0 + width, screen_width - 1);
  return r;
}

std::string ConnectFailureText(int status, const std::string& host) {
  if (status == kStatusWrongPassword) return kInvalidPassword;
  if (status == ST_LOGIN_PART_MISSING) {
    return "The Gridkeeper server " + host + " accepts no password logins.";
  }
  if (status == ST_SYSCALL_FAILED) return "The Gridkeeper server " + host + " refused the connection.";
  return "Unable to connect to the Gridkeeper server " + host + ".";
}

// ---- Front end --------------------------------------------------------------------

FrontEnd* FrontEnd::Current() { return g_front_end; }

long TaskEventHandler(WINDOW win, EVENT* event) {
  FrontEnd* fe = FrontEnd::Current();
  return fe ? fe->HandleEvent(win, event) : 0;
}

FrontEnd::FrontEnd(ClientGateway* application, int argc, char** argv, bool owns_gateway)
    : application_(application), owns_gateway_(owns_gateway), argc_(argc), argv_(argv) {
  config_.menu_bar_ID = kMenuBarRid;
  config_.about_box_ID = kAboutBoxRid;
  config_.base_appl_name = "grdkeepr";
  config_.appl_name = kApplicationName;
  config_.taskwin_title = kApplicationName;
  std::fill(palette_, palette_ + kPaletteSize, COLOR_YELLOW);
  // Has to happen before Run, since TaskEventHandler finds the front end only through this
  // pointer.
  g_front_end = this;
  xvt_vobj_set_attr(NULL_WIN, ATTR_APP_OPTION, 0);
}

FrontEnd::~FrontEnd() {
  delete main_window_;
  main_window_ = nullptr;
  if (g_front_end == this) g_front_end = nullptr;
  if (owns_gateway_) delete application_;
}

int FrontEnd::Run() {
  int rc = xvt_app_create(argc_, argv_, 0, TaskEventHandler, &config_);
  // This front end may be gone already: only the locals are used below.
  g_run_status = rc;
  // The pointer comparison stands first, so that task_window_ is read only when this object still
  // exists. No task window means E_CREATE never came.
  if (FrontEnd::Current() == this && task_window_ == NULL_WIN) {
    // The toolkit never started: the application ends here instead.
    std::fprintf(stderr, "%s: cannot open the display\n", argc_ > 0 && argv_ ? argv_[0] : "xgridkeeper");
    ClientGateway* app = application_;
    // A zero from the toolkit becomes 1 here, so a failed start is not reported as success.
    g_run_status = rc != 0 ? rc : 1;
    app->ShutdownAndDelete();
  }
  return g_run_status;
}

void ApplicationGateway::ShutdownAndDelete() {
  // Copied to a local because deleting the application can delete the front end and, with it, this
  // gateway.
  BaseClientApplication* app = app_;
  app->Shutdown();
  delete app;
}

ClientFrontEnd* MakeFrontEnd(BaseClientApplication* application, int argc, char** argv) {
  return new FrontEnd(new ApplicationGateway(application), argc, argv, true);
}

int RunXGridkeeper(int argc, char** argv) {
  RegisterClientDialogs(ClientDialogs());
  if (!g_main_window_maker) SetMainWindowMaker(MakeBridgeWindow);
  g_run_status = 0;
  RunClient(argc, argv, MakeFrontEnd);
  return g_run_status;
}

WINDOW FrontEnd::GetMainWindowHandle() const { return main_window_ ? main_window_->GetWindow() : NULL_WIN; }

bool FrontEnd::IsNewerSmartModel() const {
  const char* m = model_id_.Get();
  return m && *m && static_cast<unsigned char>(m[1]) >= 'Q';
}

int FrontEnd::LoadColors() {
  for (int i = 0; i < kPaletteSize; ++i) {
    std::string value;
    // Color i is item 300 + i of the configuration; an empty value becomes Red.
    ConfigGet(Cfg(300 + i), value);
    palette_[i] = ParseColor(value.c_str());
  }
  return ST_OK;
}

void FrontEnd::SetBusy(bool on) {
  if (on) {
    ++busy_count_;
  } else if (busy_count_ > 0) {
    --busy_count_;
  }
}

int FrontEnd::GetGroup(TransactionGroup* group) { return application_->GetGroup(group); }

int FrontEnd::SetGroup(TransactionGroup* group) { return application_->SetGroup(group); }

List* FrontEnd::GetServerList() { return application_->GetServerList(); }

void FrontEnd::ForwardToMainWindow(const PaneRect& rect) {
  if (main_window_) main_window_->Move(rect);
}

void FrontEnd::GetTaskWindowRect(PaneRect& rect) const {
  RCT r{0, 0, 0, 0};
  xvt_vobj_get_outer_rect(task_window_, &r);
  rect = FromRct(r);
}

int FrontEnd::Register(int code, UpdateObj* observer) {
  int st = UpdateObj::Register(code, observer);
  if (st != ST_OK) return st;
  if (Contains(kLocalNotices, std::size(kLocalNotices), code)) return ST_OK;
  // The application is given the front end, not the observer: changes come to Update first and are
  // spread from there.
  return application_->Register(code, this);
}

int FrontEnd::Unregister(int code, UpdateObj* observer) {
  // Done first, so that the count below covers only the observers that remain.
  int st = UpdateObj::Unregister(code, observer);
  if (st != ST_OK) return st;
  if (Contains(kLocalNotices, std::size(kLocalNotices), code)) return ST_OK;
  // Another observer of the code, or the front end's own needs, keep the
  // application's registration.
  if (GetDispatcher() && GetDispatcher()->ObserverCount(code) > 0) return ST_OK;
  if (Contains(kOwnCodes, std::size(kOwnCodes), code)) return ST_OK;
  return application_->Unregister(code, this);
}

int FrontEnd::Get(int code, std::string& value) {
  switch (code) {
    case uic::kFirmware:
      // The kept model is used as long as there is one; Update clears it when communication is
      // lost, and the application is asked again.
      if (!model_id_.IsNull()) {
        value = model_id_.Str();
        return ST_OK;
      }
      break;
    case fei::kFamily:
      value = std::to_string(UpsFamily());
      return ST_OK;
    case fei::kTaskWidth:
    case fei::kTaskHeight: {
      RCT r{0, 0, 0, 0};
      xvt_vobj_get_client_rect(task_window_, &r);
      value = std::to_string(code == fei::kTaskWidth ? r.right - r.left : r.bottom - r.top);
      return ST_OK;
    }
    default:
      break;
  }
  return application_->Get(code, value);
}

int FrontEnd::Set(int code, const char* value) {
  switch (code) {
    case fei::kPasswordEntered:
      password_entered_ = value && std::strcmp(value, "TRUE") == 0;
      return ST_OK;
    case IC_HOST_NAME:
      // Not a plain store: this runs the whole connection, with its password dialog, before it
      // returns.
      return Connect(value ? value : "");
    default:
      return application_->Set(code, value);
  }
}

int FrontEnd::Connect(const char* row) {
  std::string network;
  int st = Get(IC_NETWORK_AVAILABLE, network);
  if (st != ST_OK || !IsYes(network)) {
    // No network: the server of this host, by its name.
    connection_settled_ = 1;
    std::string host;
    if (st != ST_OK) {
      char name[80] = "";
      GetHostName(name, sizeof name);
      host = *name ? name : "localhost";
    }
    application_->Set(IC_HOST_NAME, host.c_str());
    return st;
  }
  // A row of the server list: a two-character marker, the host, a blank.
  std::string host = std::strlen(row) > 2 ? std::string(row + 2) : std::string();
  // The row "* alpha up" gives "alpha". Without a blank find() returns npos and the whole rest is
  // the host.
  host = host.substr(0, host.find(' '));
  // Cleared first because only a Set of kPasswordEntered to "TRUE" while the dialog runs raises
  // it. Still zero afterwards, it means that no password was given, and nothing is connected.
  password_entered_ = 0;
  AskPassword();
  if (!password_entered_) return ST_OK;
  connection_settled_ = 0;
  st = application_->Set(IC_HOST_NAME, host.c_str());
  // Only a wrong password leads to another round. Success settles the connection and records the
  // chosen server; any other failure posts a note and leaves the connection unsettled, which keeps
  // ShowEventLog from opening.
  while (password_entered_ && !connection_settled_) {
    if (st == ST_OK) {
      connection_settled_ = 1;
      application_->Set(IC_CHOSEN_SERVER, host.c_str());
      break;
    }
    if (st != kStatusWrongPassword) {
      xvt_dm_post_note("%s", ConnectFailureText(st, host).c_str());
      break;
    }
    xvt_dm_post_note("%s", kInvalidPassword);
    AskPassword();
    if (!password_entered_) break;
    st = application_->Set(IC_HOST_NAME, host.c_str());
  }
  UpdateMenus();
  return st;
}

void FrontEnd::AskPassword() { OpenDialog(kRidPassword); }

int FrontEnd::OpenDialog(int rid) {
  DialogRequest request;
  request.rid = rid;
  return OpenDialog(request);
}

int FrontEnd::OpenDialog(const DialogRequest& request) { return ClientDialogs().Open(*this, request); }

int FrontEnd::ShowEventLog() {
  if (!connection_settled_ || !server_up_) return ST_OK;
  DialogRequest request;
  request.rid = kRidEventLog;
  // ViewerOpener puts these in place of the viewer's own item ids; arg1 stands for the settings
  // button and arg2 for the erase button.
  request.contents_item = 5005;
  request.close_item = 5006;
  request.arg1 = 3;
  request.arg2 = 5;
  return OpenDialog(request);
}

int FrontEnd::ShowLogSettings(TransactionGroup* group, UpdateObj* parent_list) {
  DialogRequest request;
  request.rid = kRidLogSettings;
  request.group = group;
  // Travels as an UpdateObj; the opener casts it back and gets null if it is no
  // XVTListBasedDialog.
  request.parent_list = parent_list;
  return OpenDialog(request);
}

void FrontEnd::SetModelId(const char* model) {
  const char* kept = model_id_.Get();
  // A null on either side counts as different. The same model does nothing, a new one replaces the
  // old and updates the menus, and null only clears, leaving the menus to the caller.
  bool differs = !kept || !model || std::strcmp(kept, model) != 0;
  if (kept && differs) model_id_.Clear();
  if (model && differs) {
    model_id_.Assign(model);
    UpdateMenus();
  }
}

int FrontEnd::RefreshAll() {
  Dispatcher* d = GetDispatcher();
  if (!d || !d->GetNodes()) return ST_OK;
  TransactionGroup group(TT_GET);
  for (Node* n = d->GetNodes()->Head(); n; n = n->next) {
    auto* node = static_cast<EventNode*>(n->element);
    if (node->GetCode() < kFirstLocalItem && node->ObserverCount() > 0) {
      group.AddItem(new TransactionItem(TT_GET, node->GetCode(), ""));
    }
  }
  if (group.GetItemList()->Count() == 0) return ST_OK;
  int st = GetGroup(&group);
  // Nothing was answered, unless the server answered every item but the
  // one it names (a silent accessory, say).
  bool answered = st == ST_OK || (group.GetStatus() == st && group.GetErrorIndex() > 0);
  if (!answered) return st;
  // Counts from 1 to match GetErrorIndex(): with error index 3 in a group of five, items 1, 2, 4
  // and 5 are delivered.
  int index = 1;
  for (TransactionItem* item = group.FirstItem(); item; item = group.NextItem(), ++index) {
    if (st != ST_OK && index == group.GetErrorIndex()) continue;
    Event ev(item->GetCode(), item->GetValue());
    // The base class's Update is called, not the front end's own, whose cases for connection and
    // communication would start RefreshAll again.
    UpdateObj::Update(&ev);
  }
  return ST_OK;
}

void FrontEnd::SetUpsEntries(bool enable) {
  static constexpr MENU_TAG kUpsEntries[] = {kMenuShutdownSchedule,  kMenuUpsCharacteristics,
                                             kMenuPowerFailParameters, kMenuSelfTest,
                                             kMenuCalibration,       kMenuSimulatePowerFail,
                                             kMenuLightsTest,        kMenuBypass};
  if (GetMainWindowHandle() == NULL_WIN) return;
  for (MENU_TAG t : kUpsEntries) xvt_menu_set_item_enabled(GetMainWindowHandle(), t, enable);
}

int FrontEnd::Update(Event* event) {
  const char* v = event->GetValue() ? event->GetValue() : "";
  switch (event->GetCode()) {
    case uic::kUpsState: {
      int32_t bits = std::atoi(v);
      if (bits != state_bits_) {
        state_bits_ = bits;
        UpdateMenus();
        std::string sound;
        ConfigGet(Cfg(fei::kSoundEffects), sound);
        if (IsYes(sound)) xvt_scr_beep();
      }
      return UpdateObj::Update(event);
    }
    case IC_CONNECTED: {
      // The model is set before the observers run, so that what they read through Get already fits
      // this server.
      SetModelId(event->GetAttribute(uic::kFirmware));
      UpdateObj::Update(event);
      std::string comm;
      if (Get(uic::kCommState, comm) == ST_OK && std::atoi(comm.c_str()) == COMM_STATE_COMMUNICATING) {
        RefreshAll();
        server_up_ = 1;
        UpdateMenus();
        return ST_OK;
      }
      if (std::atoi(comm.c_str()) == COMM_STATE_NO_UPS) {
        // Handed straight to the observers, so the kCommState case below does not run for it.
        Event no_ups(uic::kCommState, COMM_STATE_NO_UPS);
        UpdateObj::Update(&no_ups);
      }
      server_up_ = 1;
      UpdateMenus();
      return ST_OK;
    }
    case uic::kCommState: {
      int state = std::atoi(v);
      if (state == COMM_STATE_COMMUNICATING) {
        SetUpsEntries(true);
        std::string model;
        // Asks the application directly, because Get would answer with the model kept here. A
        // failed request clears the model.
        int st = application_->Get(uic::kFirmware, model);
        if (model.size() > kModelIdMax) model.resize(kModelIdMax);
        SetModelId(st == ST_OK ? model.c_str() : nullptr);
        RefreshAll();
      } else {
        // Only a lost server takes server_up_ down; without a UPS the event log can still be
        // opened.
        if (state == COMM_STATE_SERVER_LOST) server_up_ = 0;
        if (state == COMM_STATE_NO_UPS) SetUpsEntries(false);
        // Zeroed so that the next state with any bit set counts as a change.
        state_bits_ = 0;
        SetModelId(nullptr);
      }
      UpdateMenus();
      return UpdateObj::Update(event);
    }
    default:
      return UpdateObj::Update(event);
  }
}

int FrontEnd::OnCreate() {
  poll_timer_ = xvt_timer_create(task_window_, 1000);
  LoadColors();
  xvt_scr_set_busy_cursor();
  PaneRect initial{0, 0, 500, 500};
  WINDOW screen = xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_WINDOW);
  MainWindowMaker maker = g_main_window_maker ? g_main_window_maker : MakeRootPane;
  main_window_ = maker(this, initial, screen);
  main_window_->CreateWindow();
  int screen_width = static_cast<int>(xvt_vobj_get_attr(task_window_, ATTR_SCREEN_WIDTH));
  int screen_height = static_cast<int>(xvt_vobj_get_attr(task_window_, ATTR_SCREEN_HEIGHT));
  main_window_->Move(MainWindowRect(main_window_->GetCharWidth(), main_window_->GetLineHeight(), screen_width,
                                    screen_height));
  main_window_->Show();
  UpdateMenus();
  // Registered past FrontEnd::Register, so no observer is entered; kOwnCodes keeps Unregister from
  // ending these two.
  application_->Register(IC_CONNECTED, this);
  application_->Register(uic::kUpsState, this);
  // The first connect can block for seconds: it waits until the main window
  // has been drawn.
  start_timer_ = xvt_timer_create(task_window_, kStartDelayMs);
  // Without a timer the connection starts at once, or it would never start.
  if (start_timer_ == 0) StartConnection();
  return ST_OK;
}

void FrontEnd::StartConnection() {
  std::string network;
  if (Get(IC_NETWORK_AVAILABLE, network) == ST_OK && IsYes(network)) {
    OpenDialog(kRidSelectServer);
  } else {
    Set(IC_HOST_NAME, "localhost");
  }
  UpdateMenus();
}

long FrontEnd::HandleEvent(WINDOW win, EVENT* event) {
  switch (event->type) {
    case E_CREATE:
      // Set before OnCreate, which hangs timers on this window; Run also tells by it that the
      // toolkit started.
      task_window_ = win;
      OnCreate();
      break;
    case E_DESTROY: {
      // The application's destructor deletes this front end: nothing of it
      // may be touched once the call returns.
      ClientGateway* app = application_;
      app->ShutdownAndDelete();
      return 0;
    }
    case E_SIZE:
      OnSize();
      break;
    case E_CLOSE:
      xvt_vobj_destroy(win);
      break;
    case E_COMMAND:
      OnCommand(win, event->v.cmd.tag);
      break;
    case E_TIMER:
      if (start_timer_ != 0 && event->v.timer.id == start_timer_) {
        // Destroyed and zeroed before StartConnection, whose dialogs can stay open past the next
        // tick; that tick would start a second connection.
        xvt_timer_destroy(start_timer_);
        start_timer_ = 0;
        StartConnection();
      } else if (menu_timer_ != 0 && event->v.timer.id == menu_timer_) {
        xvt_timer_destroy(menu_timer_);
        menu_timer_ = 0;
        UpdateMenus();
      } else if (poll_timer_ != 0 && event->v.timer.id == poll_timer_) {
        if (gProcessManager) gProcessManager->Run();
        ReapHelpers();
      }
      break;
    case E_QUIT:
      // The toolkit first asks whether it may quit; the program ends on the event that is no
      // query.
      if (event->v.query) {
        xvt_app_allow_quit();
      } else {
        xvt_app_destroy();
      }
      break;
    case E_USER:
      if (event->v.user.id == 1000) UpdateMenus();
      break;
    default:
      break;
  }
  return 0;
}

void FrontEnd::ReapHelpers() {
  for (auto it = helpers_.begin(); it != helpers_.end();) {
    int status = 0;
    pid_t r = waitpid(*it, &status, WNOHANG);
    // Zero means the helper still runs, and an interrupted call is tried again on the next poll.
    // Collecting ended helpers keeps them from staying as zombies; erase() gives the next
    // position, so only this branch advances.
    if (r == 0 || (r < 0 && errno == EINTR)) {
      ++it;
    } else {
      it = helpers_.erase(it);  // ended, or not ours to wait for
    }
  }
}
