/*
 * Keeps users and paging services as two comma-separated name lists plus a configuration section
 * for each name, and holds lists, sections and references together. Storing a new list deletes the
 * entries that dropped out of it. Deleting or renaming a user also patches the event lists and
 * default lists; for a service it patches the PagerService key of the users. Names of both kinds
 * share one space of sections with the system's own, so new names are checked against all of
 * these. PagerUser gathers the paging settings of one user and of the service that user names.
 */
#include "server/users.h"

#include "common/config.h"
#include "common/errlog.h"
#include "common/utils.h"
#include "server/flexevent.h"
#include "server/settings.h"
#include "server/textcheck.h"

namespace tc = textcheck;

namespace {

constexpr CfgCode CFG_USERS = Cfg(190);
constexpr CfgCode CFG_SERVICES = Cfg(128);
// The default lists of the responders, which name users too.
constexpr CfgCode CFG_NOTIFY_USERS = Cfg(182);
constexpr CfgCode CFG_ADMIN_USERS = Cfg(183);
constexpr CfgCode CFG_MAIL_USERS = Cfg(186);

// Ties a field code to its configuration key and to the value reported when the key cannot be
// read.
struct Field {
  int code;
  const char* key;
  const char* fallback;
};

const Field kUserFields[] = {
    {usr::kNotificationEnabled, "NotificationEnabled", "No"},
    {usr::kNotificationAddress, "NotificationAddress", ""},
    {usr::kPagingEnabled, "PagingEnabled", "No"},
    {usr::kPagerNumber, "PagerNumber", ""},
    {usr::kPagerAccessCode, "PagerAccessCode", ""},
    {usr::kPagerService, "PagerService", ""},
    {usr::kEMailEnabled, "EMailEnabled", "No"},
    {usr::kEMailAddress, "EMailAddress", ""},
};

const Field kServiceFields[] = {
    {usr::kAnswerDelay, "AnswerDelay", "0"},
    {usr::kAccessCodeDelay, "AccessCodeDelay", "0"},
    {usr::kExitCode, "ExitCode", ""},
};

// The array size is deduced, so tables of different length can share this. The result points into
// the static table and is null for an unknown code.
template <size_t N>
const Field* FindField(const Field (&fields)[N], int code) {
  for (const Field& f : fields) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

// Turns a null pointer into an empty string, so the code below can compare and split what callers
// pass.
std::string Text(const char* s) { return s ? s : ""; }

void Log(const std::string& message) { LogError(message.c_str(), "users", __LINE__, false); }

// The stored list of an item; empty when it is not stored.
std::string StoredList(CfgCode code) {
  std::string v;
  // Cleared whatever the failed read left in it, so only stored names count as taken or are
  // patched.
  if (ConfigGet(code, v) != ST_OK) v.clear();
  return v;
}

bool DuplicatesIn(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = i + 1; j < names.size(); ++j) {
      // Case is ignored because section names compare that way: "Ann,ann" would be two users on
      // one section.
      if (strcmpi(names[i].c_str(), names[j].c_str()) == 0) return true;
    }
  }
  return false;
}

// Whether every name of a new list may become a section: a plain name, not
// one the system uses, not one of `others`, and not twice.
bool AcceptableList(const char* list, CfgCode others) {
  std::vector<std::string> names = tc::SplitList(Text(list));
  std::string other = StoredList(others);
  for (const std::string& n : names) {
    // One bad name refuses the whole list. An empty list passes, which is how the last entry can
    // be removed.
    if (!tc::IsEntryName(n) || tc::ListHas(other, n)) return false;
  }
  return !DuplicatesIn(names);
}

// Applies `edit` to every per-event list and default list that names
// `name`, writing back only the lists that change.
template <typename Edit>
void PatchUserLists(const std::string& name, Edit edit) {
  ConfigManager* config = GkConfig();
  if (!config) return;
  for (const std::string& section : EventTypeSections()) {
    for (const char* key : {kNotifyUsersKey, kAdminUsersKey, kPageUsersKey, kMailUsersKey}) {
      std::string list;
      // A section without a stored list of its own is passed over and gets none. Lists that do not
      // hold the name keep their exact text, blanks included.
      if (ReadSectionKey(section.c_str(), key, list) != ST_OK || !tc::ListHas(list, name)) continue;
      config->SetValue(section.c_str(), key, edit(list).c_str());
    }
  }
  for (CfgCode code : {CFG_NOTIFY_USERS, CFG_ADMIN_USERS, CFG_MAIL_USERS}) {
    std::string list = StoredList(code);
    if (tc::ListHas(list, name)) ConfigSet(code, edit(list).c_str());
  }
}

// Removes a user's or a service's section; a name that is not one a user
// or a service may take never names a section of theirs.
void DeleteEntrySection(const char* name) {
  // A name such as "Email" that found its way into a stored list must not take the system's
  // section of that name with it.
  if (GkConfig() && tc::IsEntryName(Text(name))) GkConfig()->DeleteSection(name);
}

}  // namespace

const std::vector<std::string>& EventTypeSections() {
  // Runs once, on the first call; later calls return the same vector.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    FlexEvent* rows[kFlexTableSlots];
    BuildFlexTable(1, rows);
    for (FlexEvent* f : rows) {
      if (!f) continue;
      bool known = false;
      // Several rows can share a name, and PatchUserLists should visit each section once.
      for (const std::string& n : out) known = known || strcmpi(n.c_str(), f->GetName()) == 0;
      if (!known) out.emplace_back(f->GetName());
      delete f;
    }
    return out;
  }();
  return names;
}

// UserManager -------------------------------------------------------------------

int UserManager::Get(int code, std::string& value) {
  switch (code) {
    case usr::kUserList:
      ConfigGet(CFG_USERS, value);
      break;
    case usr::kNotifiedUsers:
      UsersWith("NotificationEnabled", value);
      break;
    case usr::kPagedUsers:
      UsersWith("PagingEnabled", value);
      break;
    case usr::kMailedUsers:
      UsersWith("EMailEnabled", value);
      break;
    default:
      // The three filtered lists can be read but not set; Set takes the user list only.
      return ST_NO_NODE;
  }
  return ST_OK;
}

int UserManager::Set(int code, const char* value) {
  if (code == usr::kUserList) return SetUsers(value);
  return ST_NO_NODE;
}

void UserManager::UsersWith(const char* key, std::string& out) {
  out.clear();
  std::string users;
  Get(usr::kUserList, users);
  for (const std::string& u : tc::SplitList(users)) {
    // Each name gets a comma, the last one too: "ann,bob,". With no match the result is empty.
    // SplitList drops the empty entry at the end.
    if (SectionKeyIsYes(u.c_str(), key)) out += u + ",";
  }
}

int UserManager::SetUsers(const char* list) {
  // Checked before anything is deleted, so a refused list changes nothing.
  if (!AcceptableList(list, CFG_SERVICES)) return ST_INVALID;
  std::string old;
  if (ConfigGet(CFG_USERS, old) == ST_OK && old != Text(list)) {
    for (const std::string& u : tc::SplitList(old)) {
      // Going from "ann,bob" to "bob,cy" deletes ann; cy gets no section until a field is set. A
      // name that only changes its case still counts as present and keeps its section.
      if (!tc::ListHas(Text(list), u)) DeleteUser(u.c_str());
    }
  }
  return ConfigSet(CFG_USERS, Text(list).c_str());
}

// Does not take the name out of the user list itself; SetUsers stores the new list after calling
// this.
int UserManager::DeleteUser(const char* name) {
  std::string n = Text(name);
  if (n.empty()) return ST_INVALID;
  DeleteEntrySection(name);
  PatchUserLists(n, [&](const std::string& list) { return tc::ListWithout(list, n); });
  return ST_OK;
}

int UserManager::RenameUser(const char* old_name, const char* new_name) {
  std::string from = Text(old_name), to = Text(new_name);
  if (from.empty() || !tc::IsEntryName(to)) return ST_INVALID;
  // Names that differ only in case are the same section, so nothing is changed, not even the
  // spelling.
  if (strcmpi(from.c_str(), to.c_str()) == 0) return ST_OK;
  std::string users = StoredList(CFG_USERS);
  // Tested before the section moves: a name taken by a user or a service would bring two entries
  // onto one section.
  if (tc::ListHas(users, to) || tc::ListHas(StoredList(CFG_SERVICES), to)) return ST_INVALID;
  if (tc::IsEntryName(from) && GkConfig()) {
    int r = GkConfig()->RenameSection(from.c_str(), to.c_str());
    // A listed user may have no section yet, and the lists must still be renamed. Any other error
    // returns here, before a list is touched, so lists and section still agree.
    if (r != ST_OK && r != ST_NO_SECTION) return r;
  }
  auto rename = [&](const std::string& list) { return tc::ListRenamed(list, from, to); };
  PatchUserLists(from, rename);
  // PatchUserLists covers only the lists that refer to users, so the user list itself is written
  // here, from the copy read before the rename.
  if (tc::ListHas(users, from)) ConfigSet(CFG_USERS, rename(users).c_str());
  return ST_OK;
}

int UserManager::GetUserField(const char* user, int code, std::string& value) {
  const Field* f = FindField(kUserFields, code);
  // An unknown code is not an error; the caller's value stays untouched.
  if (!f) return ST_OK;
  if (ReadSectionKey(user, f->key, value) != ST_OK) value = f->fallback;
  return ST_OK;
}

int UserManager::SetUserField(const char* user, int code, const char* value) {
  if (!tc::IsEntryName(Text(user))) return ST_INVALID;
  // Handled before the lookup, because this code is not in the table and would end as an unknown
  // field. The value is the new name here.
  if (code == usr::kRenameUser) return RenameUser(user, value);
  const Field* f = FindField(kUserFields, code);
  if (!f) return ST_OK;
  std::string v = Text(value);
  bool ok = true;
  switch (code) {
    case usr::kNotificationAddress:
      ok = v.empty() || tc::IsNotifyAddress(v);
      break;
    case usr::kPagerNumber:
      ok = tc::IsDialString(v, true);
      break;
    case usr::kPagerAccessCode:
      // A value equal to kNoDefault is taken as it is, whatever the dial-string check would say of
      // it.
      ok = v == kNoDefault || tc::IsDialString(v, true);
      break;
    case usr::kPagerService:
      // Only the form is checked; the service list is not consulted.
      ok = v.empty() || tc::IsPlainName(v);
      break;
    case usr::kEMailAddress:
      ok = v.empty() || tc::IsMailAddress(v);
      break;
    default:
      break;  // Yes or No; the configuration refuses line breaks itself

  }
  if (!ok) {
    // The line names the field and the user but not the refused value.
    Log("Refused a value for " + std::string(f->key) + " of user " + Text(user));
    return ST_INVALID;
  }
  return GkConfig() ? GkConfig()->SetValue(user, f->key, v.c_str()) : ST_INI_IO;
}

// PagerServiceManager ---------------------------------------------------------------

int PagerServiceManager::Get(int code, std::string& value) {
  if (code != usr::kServiceList) return ST_NO_NODE;
  ConfigGet(CFG_SERVICES, value);
  return ST_OK;
}

int PagerServiceManager::Set(int code, const char* value) {
  if (code == usr::kServiceList) return SetServices(value);
  return ST_NO_NODE;
}

int PagerServiceManager::SetServices(const char* list) {
  // The mirror of SetUsers: here the users are the other names that may not be taken.
  if (!AcceptableList(list, CFG_USERS)) return ST_INVALID;
  std::string old;
  if (ConfigGet(CFG_SERVICES, old) == ST_OK && old != Text(list)) {
    for (const std::string& s : tc::SplitList(old)) {
      if (!tc::ListHas(Text(list), s)) DeleteService(s.c_str());
    }
  }
  return ConfigSet(CFG_SERVICES, Text(list).c_str());
}

// An empty new name is what tells RenameService to delete.
int PagerServiceManager::DeleteService(const char* name) { return RenameService(name, ""); }

// Serves both renaming and deleting, since both must follow the users' references at the end. When
// deleting, the service list is left to the caller, as SetServices stores it afterwards.
int PagerServiceManager::RenameService(const char* old_name, const char* new_name) {
  std::string from = Text(old_name), to = Text(new_name);
  if (from.empty()) return ST_INVALID;
  std::string services = StoredList(CFG_SERVICES);
  if (!to.empty()) {
    if (!tc::IsEntryName(to)) return ST_INVALID;
    if (strcmpi(from.c_str(), to.c_str()) == 0) return ST_OK;
    if (tc::ListHas(services, to) || tc::ListHas(StoredList(CFG_USERS), to)) return ST_INVALID;
    if (tc::IsEntryName(from) && GkConfig()) {
      int r = GkConfig()->RenameSection(from.c_str(), to.c_str());
      // As with users, a missing section is accepted and any other error stops before the list and
      // the references change.
      if (r != ST_OK && r != ST_NO_SECTION) return r;
    }
    if (tc::ListHas(services, from)) ConfigSet(CFG_SERVICES, tc::ListRenamed(services, from, to).c_str());
  } else {
    DeleteEntrySection(old_name);
  }
  // Users who named the service follow it to the new name; after a deletion their key is set to an
  // empty text, which the PagerUser constructor treats as no service.
  for (const std::string& u : tc::SplitList(StoredList(CFG_USERS))) {
    std::string service;
    if (ReadSectionKey(u.c_str(), "PagerService", service) == ST_OK && strcmpi(service.c_str(), from.c_str()) == 0)
      GkConfig()->SetValue(u.c_str(), "PagerService", to.c_str());
  }
  return ST_OK;
}

int PagerServiceManager::GetServiceField(const char* service, int code, std::string& value) {
  const Field* f = FindField(kServiceFields, code);
  if (!f) return ST_OK;
  if (ReadSectionKey(service, f->key, value) != ST_OK) value = f->fallback;
  return ST_OK;
}

int PagerServiceManager::SetServiceField(const char* service, int code, const char* value) {
  if (!tc::IsEntryName(Text(service))) return ST_INVALID;
  // A null or empty value reaches RenameService as an empty name and so deletes the service.
  if (code == usr::kRenameService) return RenameService(service, value);
  const Field* f = FindField(kServiceFields, code);
  if (!f) return ST_OK;
  std::string v = Text(value);
  // StoredDelay gets v's address as well, so the text it leaves there is what SetValue stores
  // below.
  bool ok = code == usr::kExitCode ? tc::IsDialString(v, true) : StoredDelay(v, &v);
  if (!ok) {
    Log("Refused a value for " + std::string(f->key) + " of paging service " + Text(service));
    return ST_INVALID;
  }
  return GkConfig() ? GkConfig()->SetValue(service, f->key, v.c_str()) : ST_INI_IO;
}

// PagerUser -----------------------------------------------------------------------

PagerUser::PagerUser(const char* name) : name_(Text(name)) {
  paging_enabled_ = SectionKeyIsYes(name, "PagingEnabled");
  // A missing number and an empty one are treated alike: the status marks the user as incomplete,
  // and the other settings are still read.
  if (ReadSectionKey(name, "PagerNumber", number_) != ST_OK || number_.empty()) {
    number_.clear();
    SetStatus(ST_PAGER_USER_INCOMPLETE);
  }
  ReadSectionKey(name, "PagerAccessCode", access_code_);
  std::string dial;
  // Only a value beginning with P or p switches tone dialling off. An empty value is harmless, as
  // index 0 of an empty string reads as a null character.
  if (ReadSectionKey(name, "DialOutType", dial) == ST_OK && (dial[0] == 'P' || dial[0] == 'p')) tone_dial_ = 0;
  // Without a service the delays and the exit code keep the values the members start with.
  if (ReadSectionKey(name, "PagerService", service_) != ST_OK || service_.empty()) return;
  long seconds = 0;
  // Taken over only when the key gives a usable delay; otherwise the member's starting value
  // stays.
  if (ReadDelayKey(service_.c_str(), "AnswerDelay", &seconds)) answer_delay_ = static_cast<int>(seconds);
  if (ReadDelayKey(service_.c_str(), "AccessCodeDelay", &seconds)) access_code_delay_ = static_cast<int>(seconds);
  ReadSectionKey(service_.c_str(), "ExitCode", exit_code_);
}
