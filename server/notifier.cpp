/*
 * Tells users and administrators about an event, after a delay and, for users, repeatedly if the
 * type asks for it. Respond decides who is to hear of it and has Arm put a copy of the event on a
 * timer, with the text as its value and the audience in attributes. Update receives that copy when
 * the timer fires, expands the tokens, resolves the addresses, calls Notify and arms the next
 * round. Notifier writes spool files and starts one script for everybody or another for a list of
 * users. Two tables drive the client settings: one for the global items, one for the settings of
 * each event type.
 */
#include "server/notifier.h"

#include <cstdio>
#include <cstdlib>

#include "common/config.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/launcher.h"
#include "common/timer.h"
#include "common/utils.h"
#include "server/flexevent.h"
#include "server/flexmgr.h"
#include "server/settings.h"
#include "server/spool.h"
#include "server/textcheck.h"

namespace tc = textcheck;

namespace {

constexpr CfgCode CFG_MESSAGE_DELAY = Cfg(17);
constexpr CfgCode CFG_MESSAGE_INTERVAL = Cfg(18);
constexpr long kDefaultMessageDelay = 5;
constexpr long kDefaultMessageInterval = 30;
constexpr CfgCode CFG_SHUTDOWN_WARNING = Cfg(23);
constexpr CfgCode CFG_ENABLE_POPUPS = Cfg(138);
constexpr CfgCode CFG_NOTIFY_TYPE = Cfg(175);
constexpr CfgCode CFG_NOTIFY_USERS = Cfg(182);
constexpr CfgCode CFG_ADMIN_USERS = Cfg(183);
constexpr CfgCode CFG_ALLOWED_TYPES = Cfg(184);

// The global message settings by item code.
struct GlobalItem {
  // The item code a client asks for; Get and Set find the row by it.
  int code;
  CfgCode item;
  // True sends a client's value through StoredDelay in Set; false only refuses control characters.
  bool count;  // a number of seconds
};
// A code without a row here is answered with ST_NO_NODE by Get and Set. Only 3001 and 3002 are
// checked as delays.
const GlobalItem kGlobalItems[] = {
    {3001, CFG_MESSAGE_DELAY, true}, {3002, CFG_MESSAGE_INTERVAL, true}, {3003, Cfg(19), false},
    {3004, Cfg(20), false},          {3005, Cfg(21), false},             {3006, Cfg(168), false},
    {3007, Cfg(22), false},
};

const GlobalItem* FindGlobal(int code) {
  for (const GlobalItem& g : kGlobalItems) {
    if (g.code == code) return &g;
  }
  return nullptr;
}

// A per-event setting: its key, what answers when the key is missing, and
// how a client's value is checked.
enum class Kind { kList, kCount, kYesNo, kText, kType };
struct EventItem {
  int code;
  const char* key;
  // Cfg(0) marks a setting with no global item behind it. Such a row must have a fallback_text,
  // because GetEventItem assigns it to a string without testing for null.
  CfgCode fallback;  // Cfg(0): the text below
  const char* fallback_text;
  Kind kind;
};
// Both delays share one global default, and so do both intervals. The repeat settings have no
// global item and read as "No" until a section sets them.
const EventItem kEventItems[] = {
    {ntf::kAdminUsers, "AdminNotifyUserList", CFG_ADMIN_USERS, nullptr, Kind::kList},
    {ntf::kAdminDelay, "AdminNotifyDelay", CFG_MESSAGE_DELAY, nullptr, Kind::kCount},
    {ntf::kAdminRepeat, "AdminNotifyRepeat", Cfg(0), "No", Kind::kYesNo},
    {ntf::kAdminInterval, "AdminNotifyInterval", CFG_MESSAGE_INTERVAL, nullptr, Kind::kCount},
    {ntf::kType, "NotifyType", CFG_NOTIFY_TYPE, nullptr, Kind::kType},
    {ntf::kUsers, "NotifyUserList", CFG_NOTIFY_USERS, nullptr, Kind::kList},
    {ntf::kDelay, "NotifyDelay", CFG_MESSAGE_DELAY, nullptr, Kind::kCount},
    {ntf::kRepeat, "NotifyRepeat", Cfg(0), "No", Kind::kYesNo},
    {ntf::kInterval, "NotifyInterval", CFG_MESSAGE_INTERVAL, nullptr, Kind::kCount},
};

const EventItem* FindEventItem(int code) {
  for (const EventItem& e : kEventItems) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

void Log(const char* message, bool with_errno) { LogError(message, "notifier", __LINE__, with_errno); }

}  // namespace

// Returns 0 without a dispatcher or for an unknown name; GetMessage then looks for texts under the
// number 0.
long BaseNotifier::TypeId(const char* section) {
  FlexManager* fm = Manager();
  return fm ? fm->FindEventIdByName(section) : 0;
}

// Tries the type's own text, then the popup text shared by a group of 100 identifiers, then the
// event text; an empty entry counts as missing. For id 1234 the popup key is "12" and the event
// key is "1234". If all fail, the message is "Notify message 1234" and the status is not ST_OK,
// which Respond uses to tell a made-up text from a configured one.
int BaseNotifier::GetMessage(const char* type_name, long id, std::string& message) {
  int r = ReadSectionKey(type_name, "NotifyMessage", message);
  if (r == ST_OK && !message.empty()) return ST_OK;
  r = ReadSectionKey("PopupText", std::to_string(id / 100).c_str(), message);
  if (r == ST_OK && !message.empty()) return ST_OK;
  r = ReadSectionKey("EventText", std::to_string(id).c_str(), message);
  if (r == ST_OK && !message.empty()) return ST_OK;
  message = "Notify message " + std::to_string(id);
  return r == ST_OK ? ST_NO_VALUE : r;
}

// A user is left out silently unless NotificationEnabled is "YES" in either case, and likewise
// when no address is set. Only an address that fails the check is logged.
void BaseNotifier::ResolveAddresses(const std::string& users, std::string& addresses) {
  addresses.clear();
  for (const std::string& u : tc::SplitList(users)) {
    std::string enabled, address;
    if (ReadSectionKey(u.c_str(), "NotificationEnabled", enabled) != ST_OK || strcmpi(enabled.c_str(), "YES") != 0)
      continue;
    if (ReadSectionKey(u.c_str(), "NotificationAddress", address) != ST_OK || address.empty()) continue;
    if (!tc::IsNotifyAddress(address)) {
      std::string m = "Not notifying " + u + ": the notification address is not one address";
      Log(m.c_str(), false);
      continue;
    }
    addresses += address + ",";
  }
}

void BaseNotifier::Arm(FlexEvent* type, const Event* event, long delay, const std::string& message,
                       const char* notify_type, const std::string& users, const std::string& repeat_every) {
  if (!gTimerManager) return;
  Event notice(*event);
  // The changed code is what lets Update recognise the notice when the timer hands it back. Only
  // the copy is changed; the caller's event keeps its own code and value.
  notice.SetCode(ntf::kDelayed);
  notice.SetValue(message.c_str());
  notice.SetAttribute(ntf::kType, notify_type);
  notice.SetAttribute(ntf::kUsers, users.c_str());
  // The attribute's presence is what makes Update repeat the notice, so it stays unset for a
  // single one.
  if (!repeat_every.empty()) notice.SetAttribute(ntf::kRepeatEvery, repeat_every.c_str());
  // A delay of 0 becomes 1 second. An id of 0 means no timer was set, so there is nothing to add
  // to the pending list.
  int id = gTimerManager->SetEventTimer(delay > 0 ? delay : 1, &notice, this);
  if (id) AddPending(id, type);
}

int BaseNotifier::Respond(FlexEvent* type, Event* event) {
  // Runs before the popup switch is read, so the base class does its part even when popups are
  // off.
  int r = Responder::Respond(type, event);
  if (r == ST_CANCELLED_UNANNOUNCED && IsQuietAnswer(type)) return r;
  if (!type || !event) return ST_OK;
  std::string popups;
  ConfigGet(CFG_ENABLE_POPUPS, popups);
  // Only the first letter counts: "Yes" and "y" switch popups on, while an empty or missing
  // setting switches them off.
  if (popups.empty() || (popups[0] != 'Y' && popups[0] != 'y')) return ST_OK;
  const char* name = type->GetName();
  // The warning tells how long until the shutdown: only for a type that
  // shuts the system down.
  std::string warning;
  if (type->DoesShutdown()) ConfigGet(CFG_SHUTDOWN_WARNING, warning);
  int status = ST_OK;
  if (type->DoesNotifyUsers()) {
    long delay = 0;
    ReadDelaySetting(name, "NotifyDelay", CFG_MESSAGE_DELAY, kDefaultMessageDelay, &delay);
    std::string every;
    if (SectionKeyIsYes(name, "NotifyRepeat")) {
      long interval = 0;
      ReadDelaySetting(name, "NotifyInterval", CFG_MESSAGE_INTERVAL, kDefaultMessageInterval, &interval);
      char buf[32];
      // The interval travels as text: 30 becomes "30.00", which Update reads back with atof.
      std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(interval));
      every = buf;
    }
    std::string message;
    status = GetMessage(name, type->GetId(), message);
    // Users hear of the event only if some text was configured; with the made-up text no user
    // notice is armed.
    if (status == ST_OK) {
      std::string notify_type, users;
      ReadKeyOrItem(name, "NotifyType", CFG_NOTIFY_TYPE, notify_type);
      // The user list matters only for "SOME"; for other types it stays empty.
      if (strcmpi(notify_type.c_str(), "SOME") == 0) ReadKeyOrItem(name, "NotifyUserList", CFG_NOTIFY_USERS, users, true);
      if (!warning.empty()) message += "  " + warning;
      Arm(type, event, delay, message, notify_type.c_str(), users, every);
    }
  }
  if (type->DoesNotifyAdmins()) {
    std::string message, users;
    long delay = 0;
    ReadDelaySetting(name, "AdminNotifyDelay", CFG_MESSAGE_DELAY, kDefaultMessageDelay, &delay);
    // An administrator hears of the event even without a configured text.
    status = GetMessage(name, type->GetId(), message);
    ReadKeyOrItem(name, "AdminNotifyUserList", CFG_ADMIN_USERS, users, true);
    if (!warning.empty()) message += "  " + warning;
    // The type is fixed to "SOME" because Notify ignores the address list for "ALL". The empty
    // last argument makes this a single notice.
    Arm(type, event, delay, message, "SOME", users, "");
  }
  return status;
}

int BaseNotifier::Update(Event* event) {
  if (!event || event->GetCode() != ntf::kDelayed) return ST_OK;
  std::string message = event->GetValue() ? event->GetValue() : "";
  // Tokens are expanded in a local copy, so the event keeps its raw text and each repeat fills in
  // fresh values.
  ExpandTokens(message, event);
  std::string addresses;
  if (const char* users = event->GetAttribute(ntf::kUsers)) ResolveAddresses(users, addresses);
  const char* type = event->GetAttribute(ntf::kType);
  Notify(message, type ? type : "", addresses);
  const char* timer = event->GetAttribute(IC_TIMER_ID);
  int old_id = timer ? std::atoi(timer) : 0;
  int new_id = 0;
  if (const char* every = event->GetAttribute(ntf::kRepeatEvery)) {
    long seconds = static_cast<long>(std::atof(every));
    if (const char* left = event->GetAttribute(ntf::kShutdownDelay)) {
      // Counts the remaining time down for the next round: 300 left with a repeat of 30 becomes
      // 270. This must come after the expansion above, which still needs the present figure, and
      // before the timer is set with the event.
      event->SetAttribute(ntf::kShutdownDelay, static_cast<int>(std::atol(left) - seconds));
    }
    if (seconds > 0 && gTimerManager) new_id = gTimerManager->SetEventTimer(seconds, event, this);
  }
  // The fired timer's id gives way to that of the next round, so the repeat stays on the pending
  // list. The new id is 0 when no further round was armed.
  ReplacePending(old_id, new_id);
  return ST_OK;
}

int BaseNotifier::Get(int code, std::string& value) {
  const GlobalItem* g = FindGlobal(code);
  if (!g) return ST_NO_NODE;
  ConfigGet(g->item, value);
  return ST_OK;
}

int BaseNotifier::Set(int code, const char* value) {
  const GlobalItem* g = FindGlobal(code);
  if (!g) return ST_NO_NODE;
  std::string v = value ? value : "";
  // A delay is checked and can be rewritten in v by StoredDelay; the other items only have to be
  // free of control characters.
  if (g->count ? !StoredDelay(v, &v) : textcheck::HasControl(v)) return ST_INVALID;
  return ConfigSet(g->item, v.c_str());
}

int BaseNotifier::GetEventItem(const char* section, int code, std::string& value) {
  if (code == ntf::kMessage || code == ntf::kMessageAlso) {
    int r = ReadSectionKey(section, "NotifyMessage", value);
    if (r == ST_OK && !value.empty()) return ST_OK;
    // The status of GetMessage is passed on, so a client gets the made-up text together with a
    // status that says none was configured.
    return GetMessage(section, TypeId(section), value);
  }
  if (code == ntf::kAllowedTypes) {
    ConfigGet(CFG_ALLOWED_TYPES, value);
    return ST_OK;
  }
  const EventItem* e = FindEventItem(code);
  // An unknown code is no error here, unlike in Get; the value is left as it was.
  if (!e) return ST_OK;
  if (CfgNumber(e->fallback) == 0) {
    if (ReadSectionKey(section, e->key, value) != ST_OK || value.empty()) value = e->fallback_text;
    return ST_OK;
  }
  int r = ReadKeyOrItem(section, e->key, e->fallback, value, e->kind == Kind::kList);
  // Only a list reports a failed lookup; the other kinds answer ST_OK with whatever value was
  // found.
  return e->kind == Kind::kList ? r : ST_OK;
}

int BaseNotifier::SetEventItem(const char* section, int code, const char* value) {
  ConfigManager* config = GkConfig();
  if (!config) return ST_INI_IO;
  std::string v = value ? value : "";
  if (code == ntf::kMessage || code == ntf::kMessageAlso) {
    if (textcheck::HasControl(v)) return ST_INVALID;
    return config->SetValue(section, "NotifyMessage", v.c_str());
  }
  const EventItem* e = FindEventItem(code);
  if (!e) return ST_OK;
  // Each kind has its own check, and nothing is written if it fails. Only the delay check can
  // change v before it is stored.
  bool ok = true;
  switch (e->kind) {
    case Kind::kList:
      ok = tc::IsNameList(v);
      break;
    case Kind::kCount:
      ok = StoredDelay(v, &v);
      break;
    case Kind::kType:
      ok = tc::IsPlainName(v);
      break;
    case Kind::kYesNo:
    case Kind::kText:
      ok = !textcheck::HasControl(v);
      break;
  }
  if (!ok) return ST_INVALID;
  return config->SetValue(section, e->key, v.c_str());
}

// Notifier ----------------------------------------------------------------------------

int Notifier::Notify(const std::string& message, const std::string& type, const std::string& addresses) {
  bool all = strcmpi(type.c_str(), "ALL") == 0;
  bool some = strcmpi(type.c_str(), "SOME") == 0;
  // A type other than "ALL" or "SOME", including an empty one, tells nobody and still counts as
  // success.
  if (!all && !some) return ST_OK;
  std::vector<std::string> users = tc::SplitList(addresses);
  // Nobody to tell.
  if (some && users.empty()) return ST_OK;
  SpoolFile text, list;
  // The text must be written and closed before the launch, because the script opens the file by
  // its path.
  if (text.Create() != ST_OK || text.Write("\n" + message + "\n") != ST_OK || text.Close() != ST_OK) {
    Log("Error writing notifier temp file.", true);
    text.Remove();
    return ST_WRITE_FAILED;
  }
  std::string dir = getGrdkeeprDirectory();
  LaunchRequest request;
  request.permission = RUN_AS_SELF;
  // For "ALL" the script gets the text alone and the addresses go unused; for "SOME" it gets the
  // list file first, then the text.
  if (all) {
    request.argv = {dir + "/" + kWallScript, text.Path()};
  } else {
    bool ok = list.Create() == ST_OK;
    // After the first failure no further address is written, and the notice is dropped rather than
    // sent to part of the list.
    for (const std::string& u : users) ok = ok && list.Write(u + "\n") == ST_OK;
    if (!ok || list.Close() != ST_OK) {
      Log("Error writing user notifier temp file.", true);
      text.Remove();
      list.Remove();
      return ST_WRITE_FAILED;
    }
    request.argv = {dir + "/" + kNotifierScript, list.Path(), text.Path()};
  }
  pid_t pid = GkLauncher().Start(request);
  // The script may still be reading when this method returns, so the files are removed only after
  // it has ended.
  RemoveWhenEnded(pid, {text.Path(), list.Path()});
  return pid > 0 ? ST_OK : ST_SYSCALL_FAILED;
}
