/*
 * Turns an event whose type mails into one delayed message that a script sends. Respond builds the
 * body and arms a timer on a copy of the event, which carries the body as its value and the user
 * names as an attribute. When the timer brings that copy back, Update looks up the addresses and
 * Send passes both to MailIt, which writes two spool files and starts the script on them. The
 * pending list ties armed timers to their event types, so Respond adds to it and Update takes
 * away. The Get and Set methods serve the same settings to the clients.
 */
#include "server/mailer.h"

#include <sys/stat.h>

#include <cstdlib>

#include "common/accountdb.h"
#include "common/config.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/launcher.h"
#include "common/timer.h"
#include "common/utils.h"
#include "server/flexevent.h"
#include "server/settings.h"
#include "server/spool.h"
#include "server/textcheck.h"

namespace tc = textcheck;

namespace {

constexpr CfgCode CFG_MAIL_USERS = Cfg(186);
constexpr CfgCode CFG_MAIL_ENABLED = Cfg(194);
constexpr CfgCode CFG_MAIL_DELAY = Cfg(195);
constexpr long kDefaultMailDelay = 10;
constexpr CfgCode CFG_MAIL_HEADER = Cfg(204);
constexpr CfgCode CFG_MAIL_AS_ROOT = Cfg(404);

void Log(const std::string& message, bool with_errno = false) {
  LogError(message.c_str(), "mailer", __LINE__, with_errno);
}

}  // namespace

int BaseMailer::Respond(FlexEvent* type, Event* event) {
  // The base class goes first, so its part is done even for a type that sends no mail. Its
  // cancelled status ends the work here only if IsQuietAnswer agrees.
  int r = Responder::Respond(type, event);
  if (r == ST_CANCELLED_UNANNOUNCED && IsQuietAnswer(type)) return r;
  if (!type || !event || !type->DoesMail() || !gTimerManager) return ST_OK;
  const char* name = type->GetName();
  std::string users;
  long seconds = 0;
  ReadDelaySetting(name, "EMailDelay", CFG_MAIL_DELAY, kDefaultMailDelay, &seconds);
  // The user names are fixed now, but their addresses are looked up only in Update, so an address
  // changed during the delay is the one used. A failed lookup returns before a timer is armed.
  int u = GetEventItem(name, mlr::kUsers, users);
  if (u != ST_OK) return u;
  Event mail(*event);
  mail.SetCode(mlr::kDelayed);
  std::string body;
  BuildMessage(name, type->GetId(), body);
  // Tokens are filled in before the wait, so the mail tells the state when the event came, not
  // when it is sent.
  ExpandTokens(body, &mail);
  mail.SetValue(body.c_str());
  mail.SetAttribute(mlr::kUsers, users.c_str());
  // A delay of 0 becomes 1 second, so even undelayed mail goes out through the timer and Update.
  int id = gTimerManager->SetEventTimer(seconds > 0 ? seconds : 1, &mail, this);
  if (id) AddPending(id, type);
  return ST_OK;
}

int BaseMailer::Update(Event* event) {
  if (!event || event->GetCode() != mlr::kDelayed) return ST_OK;
  // The timer has fired, so its entry leaves the pending list first, even if the event turns out
  // to carry no users.
  if (const char* timer = event->GetAttribute(IC_TIMER_ID)) RemovePending(std::atoi(timer));
  const char* users = event->GetAttribute(mlr::kUsers);
  if (!users) return ST_OK;
  std::string addresses;
  ResolveAddresses(users, addresses);
  return Send(event->GetValue() ? event->GetValue() : "", addresses);
}

int BaseMailer::BuildMessage(const char* type_name, long id, std::string& body) {
  std::string header, text, extra;
  ConfigGet(CFG_MAIL_HEADER, header);
  if (ReadSectionKey("EventText", std::to_string(id).c_str(), text) != ST_OK || text.empty())
    text = "Gridkeeper EMail message: event " + std::to_string(id);
  ReadSectionKey(type_name, "EMailMessage", extra);
  // With header "H", text "On battery" and no extra text, the body is "H", a blank line, then "On
  // battery." and two spaces. A missing extra text is no error.
  body = header + "\n\n" + text + ".  " + extra + "\n";
  return ST_OK;
}

void BaseMailer::ResolveAddresses(const std::string& users, std::string& addresses) {
  addresses.clear();
  // Settings are looked up under the name as listed; the BlankControls copy is only for the log.
  // Addresses A and B give "A,B,", which MailIt splits again.
  for (const std::string& u : tc::SplitList(users)) {
    std::string user = BlankControls(u.c_str());
    std::string address;
    if (ReadSectionKey(u.c_str(), "EMailAddress", address) != ST_OK || address.empty()) {
      Log("Unable to send mail to " + user + ".  No address found.");
      continue;
    }
    struct stat st;
    // One address, and not the name of a file a script could be told to read.
    if (stat(address.c_str(), &st) == 0 || !tc::IsMailAddress(address)) {
      Log("Unable to send mail to " + user + ". The address " + BlankControls(address.c_str()) + " is invalid.");
      continue;
    }
    addresses += address + ",";
  }
}

int BaseMailer::Send(const std::string& message, const std::string& addresses) {
  if (CheckMailer() != ST_OK) return ST_OK;
  // AfterMail runs whether or not MailIt succeeded, and the caller gets MailIt's status.
  int r = MailIt(message, addresses);
  AfterMail();
  return r;
}

int BaseMailer::Get(int code, std::string& value) {
  if (code == mlr::kDelay) return ConfigGet(CFG_MAIL_DELAY, value) == ST_NOT_IN_TABLE ? ST_NOT_IN_TABLE : ST_OK;
  if (code == mlr::kEnabled) {
    ConfigGet(CFG_MAIL_ENABLED, value);
    return ST_OK;
  }
  return ST_NO_NODE;
}

int BaseMailer::Set(int code, const char* value) {
  std::string v = value ? value : "";
  if (code == mlr::kDelay) return StoredDelay(v, &v) ? ConfigSet(CFG_MAIL_DELAY, v.c_str()) : ST_INVALID;
  if (code == mlr::kEnabled) return textcheck::HasControl(v) ? ST_INVALID : ConfigSet(CFG_MAIL_ENABLED, v.c_str());
  return ST_NO_NODE;
}

int BaseMailer::GetEventItem(const char* section, int code, std::string& value) {
  switch (code) {
    case mlr::kUsers:
      // A present but empty list means nobody; without one, the default.
      if (ReadSectionKey(section, "EMailUsers", value) == ST_OK) return ST_OK;
      return ConfigGet(CFG_MAIL_USERS, value);
    case mlr::kMessage:
      return ReadSectionKey(section, "EMailMessage", value);
    case mlr::kDelay:
      // Unlike the user list above, an empty delay counts as missing and falls back to the global
      // one.
      if (ReadSectionKey(section, "EMailDelay", value) == ST_OK && !value.empty()) return ST_OK;
      return Get(mlr::kDelay, value);
    default:
      return ST_NO_NODE;
  }
}

int BaseMailer::SetEventItem(const char* section, int code, const char* value) {
  std::string v = value ? value : "";
  const char* key = nullptr;
  bool ok = false;
  switch (code) {
    case mlr::kUsers:
      key = "EMailUsers";
      ok = tc::IsNameList(v);
      break;
    case mlr::kMessage:
      key = "EMailMessage";
      ok = !textcheck::HasControl(v);
      break;
    case mlr::kDelay:
      key = "EMailDelay";
      // StoredDelay checks the text and can rewrite v, so the value stored below is the one it
      // leaves there.
      ok = StoredDelay(v, &v);
      break;
    default:
      return ST_NO_NODE;
  }
  if (!ok) return ST_INVALID;
  return GkConfig() ? GkConfig()->SetValue(section, key, v.c_str()) : ST_INI_IO;
}

// Mailer ---------------------------------------------------------------------------------

int Mailer::MailIt(const std::string& message, const std::string& addresses) {
  std::vector<std::string> list = tc::SplitList(addresses);
  if (list.empty()) {
    Log("Mail not sent: none of its users has an address it can go to");
    return ST_WRITE_FAILED;
  }
  std::string root;
  ConfigGet(CFG_MAIL_AS_ROOT, root);
  bool as_root = strcmpi(root.c_str(), "YES") == 0;
  // Once a file exists, each early return below must remove it; after the launch RemoveWhenEnded
  // takes over that duty.
  SpoolFile address_file, message_file;
  if (address_file.Create() != ST_OK) {
    Log("Error opening temp mail file", true);
    return ST_WRITE_FAILED;
  }
  if (message_file.Create() != ST_OK ||
      message_file.Write("GRIDKEEPER MAIL MESSAGE\n\n" + message + "\n\n") != ST_OK) {
    Log("Error opening temp mail message file", true);
    address_file.Remove();
    message_file.Remove();
    return ST_WRITE_FAILED;
  }
  bool written = true;
  for (const std::string& a : list) written = written && address_file.Write(a + "\n") == ST_OK;
  if (!written) {
    Log("Error build temp mail file.", true);
    address_file.Remove();
    message_file.Remove();
    return ST_WRITE_FAILED;
  }
  if (!as_root) {
    // The two files only: the account reads them, and may change nothing else.
    AccountIdentity who;
    bool given = GkAccountDb().FindAccount(kProductAccount, &who) &&
                 address_file.GiveTo(who.uid, static_cast<gid_t>(-1), 0400) == ST_OK &&
                 message_file.GiveTo(who.uid, static_cast<gid_t>(-1), 0400) == ST_OK;
    if (!given) Log("Cannot send mail - mail files cannot be changed to grdkeepr user", true);
  }
  // Both files are closed before the script starts, so that it reads complete text; a failed close
  // counts as a failed write.
  if (address_file.Close() != ST_OK || message_file.Close() != ST_OK) {
    Log("Error build temp mail file.", true);
    address_file.Remove();
    message_file.Remove();
    return ST_WRITE_FAILED;
  }
  LaunchRequest request;
  request.permission = as_root ? RUN_AS_SELF : RUN_AS_PRODUCT;
  // The script takes the address file first and the message file second.
  request.argv = {kMailScript, address_file.Path(), message_file.Path()};
  pid_t pid = GkLauncher().Start(request);
  RemoveWhenEnded(pid, {address_file.Path(), message_file.Path()});
  return ST_OK;
}
