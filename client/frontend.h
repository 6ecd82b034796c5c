// The front end of xgridkeeper: the toolkit application object. It creates
// the toolkit application and handles its task window, drives the task
// runtime from a 1000 ms toolkit timer, loads the colour palette from the
// local gridkeeper.ini, opens the main window, connects at start-up, keeps
// the menus in step with the connection and the UPS, runs the menu
// commands, and is the one gateway between every window, pane and dialog
// and the client application: every read, write and registration of the
// GUI passes through it.
//
// Dialogs are opened by resource identifier through the dialog factory
// below: each dialog class plugs one opener into it (see
// RegisterClientDialogs), and the front end and its commands never name a
// dialog class.
#ifndef GK_CLIENT_FRONTEND_H
#define GK_CLIENT_FRONTEND_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/clictrl.h"  // complete for clientapp.h's inline members
#include "client/clientapp.h"
#include "client/menus.h"
#include "client/qsxwindow.h"
#include "client/toolkit/xvt.h"
#include "common/updateobj.h"

class FrontEnd;
class List;
class TransactionGroup;

// Items the front end answers itself, interprets, or asks the application,
// besides those of the client's core (client/clicodes.h).
namespace fei {
constexpr int kFamily = 107;           // Get: UpsFamily as "%d"
constexpr int kTaskWidth = 7012;       // Get: the task window's client width
constexpr int kTaskHeight = 7013;      // Get: its height
constexpr int kPasswordEntered = 40006;  // Set: "TRUE" when the prompt was confirmed
constexpr int kAccessoryComm = 2027;   // Get: the accessory's ports are in use
constexpr int kSoundEffects = 52;      // configuration: beep on UPS state changes
constexpr int kWebBrowser = 405;       // configuration: the help browser
}  // namespace fei

// What the front end needs of the client application: the gateway to the
// communication controller and the server, and the end of the program.
class ClientGateway {
 public:
  virtual ~ClientGateway() = default;
  virtual int Register(int code, UpdateObj* observer) = 0;
  virtual int Unregister(int code, UpdateObj* observer) = 0;
  // 2001 connects to the host named by the value and answers the connect's
  // status; every other code goes to the controller.
  virtual int Set(int code, const char* value) = 0;
  virtual int Get(int code, std::string& value) = 0;
  virtual int GetGroup(TransactionGroup* group) = 0;
  virtual int SetGroup(TransactionGroup* group) = 0;
  // The discovered servers, NULL when there are none.
  virtual List* GetServerList() = 0;
  // Shuts the application down once and deletes it, and with it the front
  // end: the caller touches nothing of either afterwards.
  virtual void ShutdownAndDelete() = 0;
};

// ---- Dialogs by resource ------------------------------------------------------

// What an opener gets besides its parent. Only the fields its dialog takes
// are filled; the rest keep these values.
struct DialogRequest {
  int rid = 0;
  // Log viewers: the item that pages the log, the item that releases it,
  // and the two further arguments of the viewer.
  int contents_item = 0;
  int close_item = 0;
  int arg1 = 0;
  int arg2 = 0;
  // List-based dialogs: the staged group and the dialog that opened this
  // one (an XVTListBasedDialog), both NULL from a menu.
  TransactionGroup* group = nullptr;
  UpdateObj* parent_list = nullptr;
  // Runs once the dialog object exists, before its modal run (the UPS
  // programming warning).
  std::function<void()> before_run;
};

// Creates the dialog object with `parent` as its parent (and the request's
// further arguments), calls request.before_run when it is set, runs the
// dialog modally and deletes it. Answers what the run answered.
using DialogOpener = std::function<int(FrontEnd& parent, const DialogRequest& request)>;

class DialogFactory {
 public:
  // Plugs the opener of one dialog class in under its resource identifier
  // (replacing any earlier one).
  void Add(int rid, DialogOpener opener);
  void Remove(int rid);
  void Clear();
  bool Has(int rid) const;
  // The opener of request.rid; without one the screen beeps and nothing
  // opens (ST_NO_NODE).
  int Open(FrontEnd& parent, const DialogRequest& request) const;

 private:
  std::map<int, DialogOpener> openers_;
};

// The process-wide factory the front end opens its dialogs through.
DialogFactory& ClientDialogs();

// The program's dialog classes, plugged into `factory`: one Add per dialog
// class, with the resource identifier the commands open it by. The dialog
// code adds its lines to client/dialogtable.cpp; xgridkeeper calls this once
// before the front end starts.
void RegisterClientDialogs(DialogFactory& factory);

// ---- The main window ------------------------------------------------------------

// What the front end creates its main window with: a top-level document
// window with the menu bar, titled with the application's name.
constexpr WIN_TYPE kMainWindowType = W_DOC;
constexpr long kMainWindowFlags = 0x93;
constexpr EVENT_MASK kMainWindowMask = 0x8247b;
constexpr int kMenuBarRid = 1031;
constexpr int kAboutBoxRid = 17;
extern const char* const kApplicationName;

// Makes the root pane of the main window. RootPane is the default; the main
// window's own class replaces it with SetMainWindowMaker.
using MainWindowMaker = QSXWindow* (*)(FrontEnd* front_end, const PaneRect& rect, WINDOW parent_window);
void SetMainWindowMaker(MainWindowMaker maker);

// The root of the pane tree: every Get, Set and Register of a pane ends here
// and goes on to the front end, colours come from its palette, the busy count
// is passed to it, the close box ends the program and menu commands go to the
// front end. It follows the communication state (207) for its panes.
class RootPane : public QSXWindow {
 public:
  RootPane(FrontEnd* front_end, const PaneRect& rect, WINDOW parent_window, WIN_TYPE type, const char* title,
           int menu_rid, long flags, EVENT_MASK mask);

  int Register(int code, UpdateObj* observer) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  void Create() override;
  void SetBusy(bool on) override;
  long HandleEvent(WINDOW win, EVENT* event) override;
  COLOR GetColor(PaletteIndex index) override;

  FrontEnd* GetFrontEnd() const { return front_end_; }

 private:
  FrontEnd* front_end_;
};

// ---- Pure rules of the front end ------------------------------------------------

// UpsFamily of a model identifier: 0 none or empty; 7015 simple signalling
// ('Q' first); 7018 the line with bypass and battery packs ('0' or '5'
// first); 7017 a second character 'Q' or later; else 7016.
int UpsFamilyOf(const char* model);

// A palette value: "r,g,b" (numbers as read, standard colour 0) or one of
// the eleven standard colour names (case ignored); anything else is red.
COLOR ParseColor(const char* text);

// The main window's rectangle for a character cell of cw x lh pixels on a
// screen of width x height: 72 x 24 cells, centred and kept on the screen.
PaneRect MainWindowRect(int cw, int lh, int screen_width, int screen_height);

// The statuses of a connect the password loop tells apart.
constexpr int kStatusWrongPassword = 115;

// The message a failed connect to `host` shows (the wrong password
// excepted, which asks again).
std::string ConnectFailureText(int status, const std::string& host);

class FrontEnd : public ClientFrontEnd {
 public:
  // Becomes the process-wide front end (through which the task window's
  // handler reaches it). The gateway is owned when `owns_gateway` is set.
  FrontEnd(ClientGateway* application, int argc, char** argv, bool owns_gateway = false);
  // Deletes the main window.
  ~FrontEnd() override;

  int Update(Event* event) override;
  // Local registration, then this front end registers with the application
  // for the code (the user-list notices 10004, 10020, 10024 stay local).
  int Register(int code, UpdateObj* observer) override;
  // Local; the application is told only once no observer of the code is left.
  int Unregister(int code, UpdateObj* observer) override;
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;

  // Start-up once the task window exists: the poll timer, the palette, the
  // main window sized from its font, the registrations and the first connect.
  virtual int OnCreate();
  // Creates the toolkit application; returns when it ends. The front end has
  // then been deleted with the application, also when the display could not
  // be opened (which is told on standard error and answered with 1).
  int Run() override;
  virtual int LoadColors();
  virtual void SetBusy(bool on);
  virtual WINDOW GetTaskWindow() const { return task_window_; }
  virtual int NullQuery() { return 0; }
  virtual int OnSize() { return 0; }
  virtual int GetGroup(TransactionGroup* group);
  virtual int SetGroup(TransactionGroup* group);
  // The task window's events; 0.
  virtual long HandleEvent(WINDOW win, EVENT* event);
  // One menu command; 0.
  virtual int OnCommand(WINDOW win, MENU_TAG tag);
  // One Get group of every code registered here below 7000; the answers go to
  // the observers.
  virtual int RefreshAll();
  virtual void ForwardToMainWindow(const PaneRect& rect);
  virtual void GetTaskWindowRect(PaneRect& rect) const;
  // One entry of the main window's menu bar; nothing without a main window.
  virtual void EnableMenuItem(MENU_TAG tag, bool enable);
  virtual void SetMenuItemTitle(MENU_TAG tag, const char* title);
  // The event-log viewer, while connected.
  virtual int ShowEventLog();
  virtual int ShowLogSettings(TransactionGroup* group, UpdateObj* parent_list);
  virtual COLOR GetPaletteColor(PaletteIndex index) const { return palette_[index]; }
  virtual List* GetServerList();

  // Enabling and titles of the menu bar by connection, family and state bits;
  // deferred by a 500 ms timer while a pane paints.
  void UpdateMenus();
  // The warning before the dialogs that program the UPS.
  void CheckDipSwitches();
  int UpsFamily() const { return UpsFamilyOf(model_id_.Get()); }
  bool IsNewerSmartModel() const;
  // The password dialog, once.
  void AskPassword();
  int32_t GetStateBits() const { return state_bits_; }
  void SetModelId(const char* model);
  // The help pages in the configured browser.
  int ShowHelp();
  // Collects the help browsers that have ended.
  void ReapHelpers();

  // Opens dialog `rid` with this front end as parent.
  int OpenDialog(int rid);
  int OpenDialog(const DialogRequest& request);

  const char* GetModelId() const { return model_id_.Get(); }
  bool IsConnectionSettled() const { return connection_settled_ != 0; }
  bool IsServerUp() const { return server_up_ != 0; }
  bool IsPasswordEntered() const { return password_entered_ != 0; }
  int GetBusyCount() const { return busy_count_; }
  QSXWindow* GetMainWindow() const { return main_window_; }
  WINDOW GetMainWindowHandle() const;
  long GetMenuTimer() const { return menu_timer_; }
  long GetPollTimer() const { return poll_timer_; }
  // The timer of the first connect; 0 once it has run.
  long GetStartTimer() const { return start_timer_; }
  const std::vector<pid_t>& HelpersRunning() const { return helpers_; }

  // The process-wide front end; NULL when there is none.
  static FrontEnd* Current();

 private:
  int Connect(const char* row);
  // The first connect: the server selection, or the server of this host.
  void StartConnection();
  void SetUpsEntries(bool enable);
  void ApplyMenus();

  long menu_timer_ = 0;
  long poll_timer_ = 0;
  long start_timer_ = 0;
  WINDOW task_window_ = NULL_WIN;
  ClientGateway* application_;
  bool owns_gateway_;
  XVT_CONFIG config_;
  int argc_;
  char** argv_;
  QSXWindow* main_window_ = nullptr;
  NullableText model_id_;
  int16_t connection_settled_ = 0;
  int16_t server_up_ = 0;
  int16_t password_entered_ = 0;
  int32_t state_bits_ = 0;
  int32_t busy_count_ = 0;
  COLOR palette_[kPaletteSize];
  std::vector<pid_t> helpers_;
};

// The event handler of the task window: the process-wide front end's.
long TaskEventHandler(WINDOW win, EVENT* event);

// The client application as the front end's gateway.
class ApplicationGateway : public ClientGateway {
 public:
  explicit ApplicationGateway(BaseClientApplication* application) : app_(application) {}
  int Register(int code, UpdateObj* observer) override { return app_->Register(code, observer); }
  int Unregister(int code, UpdateObj* observer) override { return app_->Unregister(code, observer); }
  int Set(int code, const char* value) override { return app_->Set(code, value); }
  int Get(int code, std::string& value) override { return app_->Get(code, value); }
  int GetGroup(TransactionGroup* group) override { return app_->GetGroup(group); }
  int SetGroup(TransactionGroup* group) override { return app_->SetGroup(group); }
  List* GetServerList() override { return app_->GetServerList(); }
  // The application's destructor deletes the front end, which owns this
  // gateway.
  void ShutdownAndDelete() override;

 private:
  BaseClientApplication* app_;
};

// The front end xgridkeeper's application makes: over an ApplicationGateway.
ClientFrontEnd* MakeFrontEnd(BaseClientApplication* application, int argc, char** argv);

// The program xgridkeeper: the dialog classes plugged in, the client
// application run with its front end. The exit status: 0, or 1 when the
// display could not be opened.
int RunXGridkeeper(int argc, char** argv);

#endif
