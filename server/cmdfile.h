// Command files: the action letter C. After a delay the program or script
// that the configuration names for the event type starts, without
// arguments, as the product account, or as root when the configuration
// allows it and the file is root's alone. The checks are made on the opened
// file, and that very file is what runs.
#ifndef GK_SERVER_CMDFILE_H
#define GK_SERVER_CMDFILE_H

#include <sys/stat.h>

#include <string>

#include "server/responder.h"

namespace cmd {
constexpr int kDelayed = 7036;   // the delayed command file; value: its path
constexpr int kFile = 10018;     // per-event item: the command file
constexpr int kDelay = 10019;    // per-event item: its delay
}  // namespace cmd

class BaseScriptRunner : public Responder {
 public:
  explicit BaseScriptRunner(UpdateObj* owner) : Responder(owner) {}

  // Arms the event type's command file; the lookup's status when it has none.
  int Respond(FlexEvent* type, Event* event) override;
  // 7036: the command file runs.
  int Update(Event* event) override;
  int Set(int, const char*) override { return ST_OK; }
  int Get(int, std::string&) override { return ST_OK; }
  // 10018 the command file, 10019 its delay.
  int GetEventItem(const char* section, int code, std::string& value) override;
  int SetEventItem(const char* section, int code, const char* value) override;

  // 0 when started; 45 (not found) or 46 (not allowed to run), with a line
  // in the error log.
  virtual int RunScript(const char* path) = 0;
};

class ScriptRunner : public BaseScriptRunner {
 public:
  explicit ScriptRunner(UpdateObj* owner) : BaseScriptRunner(owner) {}
  int RunScript(const char* path) override;

  // Whether the opened file may run: as root (`as_root`) only a regular
  // file of root's that nobody else may write; as the product account
  // (`account_uid`, -1 without one) only one of the account's. Both need
  // the owner's execute bit. 0, or 46 with the reason.
  static int MayRun(const struct stat& st, bool as_root, long account_uid, const char* path, std::string* reason);
};

#endif
