/*
 * Delays a page on a timer, then writes the modem commands for it and feeds them to the scripts
 * one process at a time. Respond arms a timer with a copy of the event; when it fires, Update
 * calls SendPages, which gathers a script file and command lines in a PageRun and passes it to
 * Dial. Pager keeps the runs in runs_, and Step works on the front one, resumed by the child watch
 * each time a script ends. watch_ is non-zero while a script is followed, and dialling_ belongs to
 * the front run alone, so it must be cleared whenever that run leaves the queue.
 */
#include "server/pager.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/config.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/launcher.h"
#include "common/numtext.h"
#include "common/timer.h"
#include "common/utils.h"
#include "server/flexevent.h"
#include "server/flexmgr.h"
#include "server/settings.h"
#include "server/spool.h"
#include "server/textcheck.h"

namespace tc = textcheck;

namespace {

constexpr CfgCode CFG_UPS_PORT = Cfg(2);
constexpr CfgCode CFG_PAGE_DELAY = Cfg(126);
constexpr long kDefaultPageDelay = 10;
constexpr CfgCode CFG_INIT_STRING = Cfg(132);
constexpr CfgCode CFG_BAUD_RATE = Cfg(133);
constexpr CfgCode CFG_BAUD_RATES = Cfg(134);
constexpr CfgCode CFG_MODEM_PORT = Cfg(135);
constexpr CfgCode CFG_DIAL_TYPE = Cfg(136);
constexpr CfgCode CFG_ALLOWED_PORTS = Cfg(406);

// kAdminOnly: the administrator's bound on what the daemon does as root;
// read by clients, written only in the ini file.
enum class Check { kCount, kDelay, kCountList, kDialType, kPort, kAdminOnly };
struct ModemItem {
  int code;
  CfgCode item;
  Check check;
};
// Get and Set both work from this table, so a code that is not listed gives ST_NO_NODE. The modem
// commands are absent because HayesModem answers them, and kDialTypes because its text is fixed
// and can't be set.
const ModemItem kModemItems[] = {
    {pgr::kInitString, CFG_INIT_STRING, Check::kAdminOnly}, {pgr::kHardwareType, Cfg(129), Check::kCount},
    {pgr::kPortNumber, Cfg(130), Check::kCount},           {pgr::kBoardNumber, Cfg(131), Check::kCount},
    {pgr::kDialType, CFG_DIAL_TYPE, Check::kDialType},     {pgr::kBaudRate, CFG_BAUD_RATE, Check::kCount},
    {pgr::kBaudRates, CFG_BAUD_RATES, Check::kCountList},  {pgr::kPortName, CFG_MODEM_PORT, Check::kPort},
    {pgr::kAllowedPorts, CFG_ALLOWED_PORTS, Check::kAdminOnly}, {pgr::kDelay, CFG_PAGE_DELAY, Check::kDelay},
};

const ModemItem* FindModemItem(int code) {
  for (const ModemItem& m : kModemItems) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

// A modem setting that counts something: a board, a port, a speed.
constexpr long kMaxCount = 999999999L;
bool IsCount(const std::string& text) { return ParseWholeNumber(text, 0, kMaxCount, nullptr); }

// The status is dropped: a failed read is not told apart from an empty setting, so callers check
// the text itself.
std::string ItemText(CfgCode code) {
  std::string v;
  ConfigGet(code, v);
  return v;
}

// __LINE__ expands here, so messages logged this way all carry the same line number and the text
// has to tell them apart.
void Log(const std::string& message) { LogError(message.c_str(), "pager", __LINE__, false); }

// A port the modem may be driven on: a device, and never the UPS's own line.
bool UsablePort(const std::string& port) {
  return tc::IsDevicePath(port) && port != ItemText(CFG_UPS_PORT);
}

// Decides whether a client may store the text. A list needs at least one entry and each must be a
// count, so "1200,fast" is refused as a whole.
bool Acceptable(Check check, const std::string& v) {
  switch (check) {
    case Check::kCount:
      return IsCount(v);
    case Check::kDelay:
      return ParseDelayText(v, nullptr);
    case Check::kCountList: {
      std::vector<std::string> rates = tc::SplitList(v);
      for (const std::string& r : rates) {
        if (!IsCount(r)) return false;
      }
      return !rates.empty();
    }
    case Check::kDialType:
      return strcmpi(v.c_str(), "Tone") == 0 || strcmpi(v.c_str(), "Pulse") == 0;
    case Check::kPort:
      // One of the ports the configuration allows the modem.
      return UsablePort(v) && tc::ListHas(ItemText(CFG_ALLOWED_PORTS), v);
    case Check::kAdminOnly:
      return false;
  }
  return false;
}

}  // namespace

// HayesModem ------------------------------------------------------------------------

int HayesModem::Get(int code, std::string& buffer) {
  switch (code) {
    // Here the buffer is input as well as output: "2" becomes "ATS8=2\r", while "0" or a text
    // without a number becomes empty. The other codes overwrite the buffer with fragments that the
    // caller joins, and kHangUp comes without its "\r".
    case pgr::kDialPause: {
      int n = std::atoi(buffer.c_str());
      buffer = n > 0 ? "ATS8=" + std::to_string(n) + "\r" : "";
      return ST_OK;
    }
    case pgr::kToneDial:
      buffer = "ATDT";
      return ST_OK;
    case pgr::kPulseDial:
      buffer = "ATDP";
      return ST_OK;
    case pgr::kCommandMode:
      buffer = ";";
      return ST_OK;
    case pgr::kWait:
      buffer = "W";
      return ST_OK;
    case pgr::kQuiet:
      buffer = "@";
      return ST_OK;
    case pgr::kReturn:
      buffer = "\r";
      return ST_OK;
    case pgr::kPause:
      buffer = ",";
      return ST_OK;
    case pgr::kHangUp:
      buffer = "ATH0";
      return ST_OK;
    default:
      return ST_NO_NODE;
  }
}

// BasePager ----------------------------------------------------------------------------

int BasePager::Respond(FlexEvent* type, Event* event) {
  int r = Responder::Respond(type, event);
  // The base call has already cancelled the pages this event answers. If one of them had not gone
  // out yet, its users know of no problem, so a quiet all-clear is not paged either. Shutdown
  // events are not quiet and carry on below.
  if (r == ST_CANCELLED_UNANNOUNCED && IsQuietAnswer(type)) return r;
  if (!type || !event || !type->DoesPage() || !gTimerManager) return ST_OK;
  const char* name = type->GetName();
  std::string message;
  long seconds = 0;
  ReadDelaySetting(name, "PageDelay", CFG_PAGE_DELAY, kDefaultPageDelay, &seconds);
  if (GetEventItem(name, pgr::kMessage, message) != ST_OK || message.empty()) message = std::to_string(type->GetId());
  // The copy carries all that Update needs later. The message is fixed now, whereas PageUsers is
  // read when the page is sent, so a change to the user list during the delay still counts.
  Event page(*event);
  page.SetCode(pgr::kDelayed);
  page.SetValue(message.c_str());
  page.SetAttribute(pgr::kTypeName, name);
  // A delay of 0 or less becomes 1 second, so the page still goes through the timer and can be
  // cancelled until then. An id of 0 means no timer was set, and nothing is recorded as pending.
  int id = gTimerManager->SetEventTimer(seconds > 0 ? seconds : 1, &page, this);
  if (id) AddPending(id, type);
  return ST_OK;
}

int BasePager::Update(Event* event) {
  if (!event || event->GetCode() != pgr::kDelayed) return ST_OK;
  // The timer has fired, so its entry goes before the page is sent; otherwise a later event could
  // still "cancel" this page.
  if (const char* timer = event->GetAttribute(IC_TIMER_ID)) RemovePending(std::atoi(timer));
  const char* section = event->GetAttribute(pgr::kTypeName);
  SendPages(event->GetValue() ? event->GetValue() : "", section ? section : "");
  return ST_OK;
}

int BasePager::Get(int code, std::string& value) {
  if (code == pgr::kDialTypes) {
    value = "Pulse, Tone";
    return ST_OK;
  }
  const ModemItem* m = FindModemItem(code);
  if (!m) return ST_NO_NODE;
  int r = ConfigGet(m->item, value);
  // A failed read is reported for these two codes only. For the others the caller gets ST_OK with
  // whatever ConfigGet left in value.
  return (code == pgr::kAllowedPorts || code == pgr::kDelay) ? r : ST_OK;
}

int BasePager::Set(int code, const char* value) {
  const ModemItem* m = FindModemItem(code);
  if (!m) return ST_NO_NODE;
  std::string v = value ? value : "";
  if (!Acceptable(m->check, v)) return ST_INVALID;
  long n;
  // A delay can pass its check without being a plain whole number; it is then stored as it was
  // given.
  if ((m->check == Check::kCount || m->check == Check::kDelay) && ParseWholeNumber(v, 0, kMaxCount, &n)) {
    v = std::to_string(n);  // as it reads back
  }
  return ConfigSet(m->item, v.c_str());
}

int BasePager::GetEventItem(const char* section, int code, std::string& value) {
  switch (code) {
    case pgr::kUsers:
      return ReadSectionKey(section, "PageUsers", value);
    case pgr::kDelay:
      // An event type without its own delay shows the global one, and the status is then that of
      // the global read.
      if (ReadSectionKey(section, "PageDelay", value) != ST_OK || value.empty()) return Get(pgr::kDelay, value);
      return ST_OK;
    case pgr::kMessage: {
      int r = ReadSectionKey(section, "PageMessage", value);
      if (r == ST_OK && !value.empty()) return ST_OK;
      FlexManager* fm = Manager();
      // The caller gets the event id as a default text together with a status other than ST_OK, so
      // it can tell a default from a stored message. The id is 0 when there is no manager.
      value = std::to_string(fm ? fm->FindEventIdByName(section) : 0);
      return r == ST_OK ? ST_NO_VALUE : r;
    }
    default:
      return ST_NO_NODE;
  }
}

int BasePager::SetEventItem(const char* section, int code, const char* value) {
  std::string v = value ? value : "";
  const char* key = nullptr;
  bool ok = false;
  switch (code) {
    case pgr::kUsers:
      key = "PageUsers";
      ok = tc::IsNameList(v);
      break;
    case pgr::kDelay:
      key = "PageDelay";
      ok = StoredDelay(v, &v);
      break;
    case pgr::kMessage:
      key = "PageMessage";
      ok = tc::IsDialString(v, false);
      break;
    default:
      return ST_NO_NODE;
  }
  // Nothing is written unless the value passed its check. A null value was turned into an empty
  // text above and is judged like any other.
  if (!ok) return ST_INVALID;
  return GkConfig() ? GkConfig()->SetValue(section, key, v.c_str()) : ST_INI_IO;
}

std::vector<std::unique_ptr<PagerUser>> BasePager::BuildPageList(const char* section) {
  std::vector<std::unique_ptr<PagerUser>> out;
  std::string users;
  if (ReadSectionKey(section, "PageUsers", users) != ST_OK) return out;
  for (const std::string& u : tc::SplitList(users)) out.push_back(std::make_unique<PagerUser>(u.c_str()));
  return out;
}

void BasePager::InitModem(PageRun* run) {
  std::string init = ItemText(CFG_INIT_STRING);
  if (!init.empty()) {
    if (tc::IsModemText(init)) {
      run->lines.push_back(init);
    } else {
      Log("The modem initialisation string holds more than one command; it is left out");
    }
  }
  // Get reads the number from this variable and replaces it with the command, giving "ATS8=2\r".
  // S8 is the time a comma in a dial string waits, which PageUser relies on before the exit code.
  std::string pause = "2";
  modem_.Get(pgr::kDialPause, pause);
  run->lines.push_back(pause);
}

void BasePager::DialSequence(PageRun* run, int tone, const std::string& digits, int delay) {
  std::string dial, mode, cr;
  modem_.Get(tone ? pgr::kToneDial : pgr::kPulseDial, dial);
  modem_.Get(pgr::kCommandMode, mode);
  modem_.Get(pgr::kReturn, cr);
  // The ";" returns the modem to command mode with the line still open, so the next dial command
  // sends its digits within the same call. With tone dialling, 5551234 gives "ATDT5551234;\r".
  run->lines.push_back(dial + digits + mode + cr);
  Pause(delay + 2);
}

bool BasePager::PageUser(PageRun* run, const std::string& message, const PagerUser& user) {
  std::string access = user.GetAccessCode();
  bool use_access = !access.empty() && access != kNoDefault;
  // All the user's fields are checked before the first line is added, so a refused user leaves no
  // half sequence in a run shared with others.
  if (!tc::IsDialString(user.GetNumber(), false) || (use_access && !tc::IsDialString(access, false)) ||
      !tc::IsDialString(user.GetExitCode(), true)) {
    Log(std::string("Not paging ") + user.GetName() + ": the pager number, access code or exit code is not digits");
    return false;
  }
  DialSequence(run, user.IsToneDial(), user.GetNumber(), user.GetAnswerDelay());
  if (use_access) DialSequence(run, user.IsToneDial(), access, user.GetAccessCodeDelay());
  std::string pause;
  modem_.Get(pgr::kPause, pause);
  // The digits, a comma's wait and the exit code go out as one command. A user thus adds three
  // lines, or four with an access code, the last being the hang-up.
  DialSequence(run, user.IsToneDial(), message + pause + user.GetExitCode(), 0);
  std::string hang, cr;
  modem_.Get(pgr::kHangUp, hang);
  modem_.Get(pgr::kReturn, cr);
  run->lines.push_back(hang + cr);
  return true;
}

void BasePager::SendPages(const std::string& message, const char* section) {
  auto run = std::make_unique<PageRun>();
  // From here on the run owns a file on disk, which has to be unlinked on each path that ends the
  // run.
  if (OpenDevice(run.get()) != ST_OK) {
    Log("Pager unable to device");
    return;
  }
  InitModem(run.get());
  // InitModem adds at least one line, so an idle run is recognised by its unchanged count and not
  // by an empty list.
  size_t init_lines = run->lines.size();
  std::string digits = message;
  // A message that can't be dialled is replaced by the event type's number, so the users still
  // receive something.
  if (!tc::IsDialString(digits, false)) {
    FlexManager* fm = Manager();
    digits = std::to_string(fm ? fm->FindEventIdByName(section) : 0);
  }
  for (const std::unique_ptr<PagerUser>& u : BuildPageList(section)) {
    // A user who switched paging off, or who has no pager number, is not paged.
    if (!u->IsPagingEnabled() || u->GetStatus() == ST_PAGER_USER_INCOMPLETE) continue;
    PageUser(run.get(), digits, *u);
  }
  if (run->lines.size() == init_lines) {
    // Nobody to page: nothing to dial.
    unlink(run->script.c_str());
    return;
  }
  Dial(std::move(run));
}

// Pager ----------------------------------------------------------------------------------

Pager::~Pager() {
  // The watch callback holds this object's pointer and must not run once the object is gone.
  if (watch_) GkChildWatch().Forget(watch_);
  for (const std::unique_ptr<PageRun>& r : runs_) unlink(r->script.c_str());
}

int Pager::OpenDevice(PageRun* run) {
  run->port = ItemText(CFG_MODEM_PORT);
  run->baud = ItemText(CFG_BAUD_RATE);
  // The settings are tested again because they may have been written straight into the ini file,
  // past Set. Both tests come before the file is made, so a refusal leaves nothing to remove.
  if (!UsablePort(run->port)) {
    Log("The modem port " + BlankControls(run->port.c_str()) + " is not a device the pager may use");
    return ST_INVALID;
  }
  if (!IsCount(run->baud)) {
    Log("The modem speed " + BlankControls(run->baud.c_str()) + " is not a number");
    return ST_INVALID;
  }
  SpoolFile script;
  if (script.Create() != ST_OK || script.Close() != ST_OK) {
    LogError("Cannot make the modem script file: ", "pager", __LINE__, true);
    script.Remove();
    return ST_OPEN_FAILED;
  }
  // The file is closed but kept, as the scripts open it by its path.
  run->script = script.Path();
  return ST_OK;
}

void Pager::Dial(std::unique_ptr<PageRun> run) {
  runs_.push_back(std::move(run));
  // Only an idle pager is started here. If a script is being followed, its callback reaches the
  // new run when the earlier ones are done.
  if (runs_.size() == 1 && !watch_) Step();
}

void Pager::Abandon(const std::string& why) {
  Log(why);
  if (!runs_.empty()) {
    unlink(runs_.front()->script.c_str());
    runs_.pop_front();
  }
  // Left set, this would make Step take the next run for finished and delete its file undialled.
  dialling_ = false;
}

void Pager::Watch(pid_t pid) {
  int id = GkChildWatch().Watch(pid, [this](bool ended) {
    // Cleared first, since Step may start the next script and set a new watch from within this
    // callback.
    watch_ = 0;
    if (!ended) Abandon("A paging script did not end; the page was given up");
    Step();
  });
  // A watch that answered at once has already moved on.
  if (id && !runs_.empty()) watch_ = id;
}

void Pager::Step() {
  while (!runs_.empty()) {
    PageRun& run = *runs_.front();
    // With one user, no access code and no initialisation string, a run has four lines: four
    // append scripts, then the dial script, and on the sixth pass it ends here.
    if (dialling_) {
      // The dial script has ended: the run is done.
      unlink(run.script.c_str());
      runs_.pop_front();
      dialling_ = false;
      continue;
    }
    LaunchRequest request;
    request.permission = RUN_AS_SELF;
    if (run.next < run.lines.size()) {
      // The index moves on before the script starts. No line is skipped by this, because a failed
      // start gives up the whole run.
      const std::string& line = run.lines[run.next++];
      request.argv = {kAddPageScript, run.script, line, std::to_string(line.size())};
    } else {
      request.argv = {kDialPagerScript, run.script, run.port, run.baud};
      dialling_ = true;
    }
    pid_t pid = GkLauncher().Start(request);
    if (pid <= 0) {
      Abandon("Cannot start " + request.argv[0] + "; the page was given up");
      continue;
    }
    // The callback may already have removed the run by the time this returns, so run must not be
    // used afterwards.
    Watch(pid);
    return;
  }
}
