// E-mail: the action letter M. After a delay a message about the event goes
// to the e-mail addresses of the users listed for the event type: an
// address file and a message file are written and handed to the
// installation's "./mailer.sh", run as the product account unless the
// configuration says root. Only the two files are given to the account.
#ifndef GK_SERVER_MAILER_H
#define GK_SERVER_MAILER_H

#include <string>

#include "server/responder.h"

namespace mlr {
constexpr int kDelayed = 10103;   // the delayed mail; value: the body
constexpr int kUsers = 10025;     // attribute and per-event item: the users
constexpr int kMessage = 10026;   // per-event item: the text appended
constexpr int kDelay = 10027;     // per-event item (and global item): the delay
constexpr int kEnabled = 10029;   // global item, for the clients only
}  // namespace mlr

constexpr const char* kMailScript = "./mailer.sh";

class BaseMailer : public Responder {
 public:
  explicit BaseMailer(UpdateObj* owner) : Responder(owner) {}

  // Arms the mail of the event type; 92 when the event answers one that was
  // never announced; the user lookup's status when no users are configured.
  int Respond(FlexEvent* type, Event* event) override;
  // 10103: the mail goes out.
  int Update(Event* event) override;
  // 10027 the delay, 10029 the clients' switch; other codes 5.
  int Set(int code, const char* value) override;
  int Get(int code, std::string& value) override;
  // 10025-10027; other codes 5.
  int GetEventItem(const char* section, int code, std::string& value) override;
  int SetEventItem(const char* section, int code, const char* value) override;

  virtual int CheckMailer() = 0;
  virtual int MailIt(const std::string& message, const std::string& addresses) = 0;
  virtual void AfterMail() = 0;

  // "<header>\n\n<event text>.  <extra text>\n".
  int BuildMessage(const char* type_name, long id, std::string& body);
  // The e-mail address of every listed user, each followed by a comma; a
  // user without one, or with one that is not a single address (or names
  // a file), is left out with a line in the error log.
  void ResolveAddresses(const std::string& users, std::string& addresses);
  // MailIt and AfterMail when the mailer is ready.
  int Send(const std::string& message, const std::string& addresses);
};

class Mailer : public BaseMailer {
 public:
  explicit Mailer(UpdateObj* owner) : BaseMailer(owner) {}
  int CheckMailer() override { return ST_OK; }
  // Writes the address and message files, gives them to the account that
  // runs the script, and starts it without waiting; the files go once it
  // has ended. 0, or 10 when a file could not be made or nobody is left.
  int MailIt(const std::string& message, const std::string& addresses) override;
  void AfterMail() override {}
};

#endif
