// The users the daemon notifies, pages and mails, and the paging services
// that deliver pages: each a section of the configuration named after it.
// The managers answer and change these lists and sections for the clients
// and keep the event types' user lists in step when a user or a service is
// renamed or removed. Names are checked before they become sections, and
// names in lists are matched as whole names.
#ifndef GK_SERVER_USERS_H
#define GK_SERVER_USERS_H

#include <string>
#include <vector>

#include "common/obj.h"
#include "common/updateobj.h"
#include "server/flexmgr.h"
#include "server/settings.h"

// Item codes of the user and paging-service records and lists.
namespace usr {
constexpr int kUserList = 10003;            // the user names, comma-separated
constexpr int kNotifiedUsers = 10004;       // users with notification enabled
constexpr int kPagedUsers = 10020;          // users with paging enabled
constexpr int kMailedUsers = 10024;         // users with e-mail enabled
constexpr int kUserName = 6001;             // attribute: the user of a record
constexpr int kNotificationEnabled = 6002;
constexpr int kNotificationAddress = 6003;
constexpr int kPagingEnabled = 6004;
constexpr int kPagerNumber = 6005;
constexpr int kPagerAccessCode = 6006;
constexpr int kPagerService = 6007;
constexpr int kEMailEnabled = 6008;
constexpr int kEMailAddress = 6009;
constexpr int kServiceList = 6010;          // the paging-service names
constexpr int kOldUserName = 6011;          // attribute: the name before a rename
constexpr int kUserRecord = 6101;
constexpr int kRenameUser = 6103;
constexpr int kServiceName = 10030;         // attribute: the service of a record
constexpr int kOldServiceName = 10031;
constexpr int kServiceRecord = 10032;
constexpr int kAnswerDelay = 10033;
constexpr int kAccessCodeDelay = 10034;
constexpr int kExitCode = 10035;
constexpr int kRenameService = 10104;
}  // namespace usr

// The keys of the per-event user lists.
constexpr const char* kNotifyUsersKey = "NotifyUserList";
constexpr const char* kAdminUsersKey = "AdminNotifyUserList";
constexpr const char* kPageUsersKey = "PageUsers";
constexpr const char* kMailUsersKey = "EMailUsers";

class UserManager : public BaseUserManager {
 public:
  // `owner` is the dispatcher (not owned).
  explicit UserManager(UpdateObj* owner) : owner_(owner) {}

  // 10003 the user list; 10004, 10020, 10024 the users with notification,
  // paging and e-mail enabled. Other codes: nothing, 0.
  int Get(int code, std::string& value) override;
  // 10003: SetUsers. Other codes: 0.
  int Set(int code, const char* value) override;

  // The users of the list whose [user] `key` is "Yes" (ignoring case), each
  // followed by a comma.
  virtual void UsersWith(const char* key, std::string& out);
  // Removes the users that the new list drops, then stores it. ST_INVALID
  // (nothing changed) when a name is not one a user may take, is a paging
  // service's, or comes twice.
  virtual int SetUsers(const char* list);
  // Removes the user's section and the name from every per-event list and
  // from the default lists.
  virtual int DeleteUser(const char* name);
  // Renames the section and the name in the user list, every per-event
  // list and the default lists. ST_INVALID for a new name a user may not
  // take or that another user or a service has.
  virtual int RenameUser(const char* old_name, const char* new_name);

  // 6002-6009: the user's key, or its default when missing. 0.
  int GetUserField(const char* user, int code, std::string& value) override;
  // 6002-6009 write the key, 6103 renames the user. ST_INVALID for a user
  // name a user may not take, or a value that does not fit the field.
  int SetUserField(const char* user, int code, const char* value) override;

  UpdateObj* GetOwner() const { return owner_; }

 private:
  UpdateObj* owner_;
};

class PagerServiceManager : public BasePagerServiceManager {
 public:
  explicit PagerServiceManager(UpdateObj* owner) : owner_(owner) {}

  // 6010: the service list. Other codes: nothing, 0.
  int Get(int code, std::string& value) override;
  // 6010: SetServices. Other codes: 0.
  int Set(int code, const char* value) override;

  // Removes the services that the new list drops, then stores it;
  // ST_INVALID as for users.
  virtual int SetServices(const char* list);
  virtual int DeleteService(const char* name);
  // A non-empty new name renames the section, an empty one deletes it;
  // the users of the old service follow.
  virtual int RenameService(const char* old_name, const char* new_name);

  // 10033-10035: the service's key, or its default when missing. 0.
  int GetServiceField(const char* service, int code, std::string& value) override;
  // 10033-10035 write the key, 10104 renames the service; ST_INVALID as
  // for users (delays are whole numbers, the exit code a dial string).
  int SetServiceField(const char* service, int code, const char* value) override;

  UpdateObj* GetOwner() const { return owner_; }

 private:
  UpdateObj* owner_;
};

// The pager's view of one user to page.
class PagerUser : public Obj {
 public:
  // Reads the user's pager settings and those of the user's service. The
  // status is 102 without a pager number (the user cannot be paged);
  // missing service settings count as 0 delays and an empty exit code.
  explicit PagerUser(const char* name);

  const char* GetName() const { return name_.c_str(); }
  const char* GetNumber() const { return number_.c_str(); }
  const char* GetAccessCode() const { return access_code_.c_str(); }
  const char* GetExitCode() const { return exit_code_.c_str(); }
  const char* GetService() const { return service_.c_str(); }
  int GetAnswerDelay() const { return answer_delay_; }
  int GetAccessCodeDelay() const { return access_code_delay_; }
  int IsToneDial() const { return tone_dial_; }
  // Whether [user] PagingEnabled is "Yes" (ignoring case).
  bool IsPagingEnabled() const { return paging_enabled_; }

 private:
  std::string name_, number_, access_code_, exit_code_, service_;
  int tone_dial_ = 1;
  int answer_delay_ = 0;
  int access_code_delay_ = 0;
  bool paging_enabled_ = false;
};

// The event-type section names, each once.
const std::vector<std::string>& EventTypeSections();

#endif
