/*
 * Starts a configured program in two stages joined by a timer. Respond finds the path and the
 * delay and arms a timer with a copy of the event; when it fires, Update passes the stored path to
 * RunScript, which checks the opened file and launches it. The path is therefore fixed when the
 * event occurs, while the run-as-root setting and the file's owner and mode are read at the start.
 * The item methods read and write the per-event keys that Respond looks up.
 */
#include "server/cmdfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
#include "server/textcheck.h"

namespace {

constexpr CfgCode CFG_COMMAND_FILE_DELAY = Cfg(173);
constexpr CfgCode CFG_COMMAND_FILES_AS_ROOT = Cfg(403);
constexpr const char* kClassSection = "COMMANDFILE";

int Refuse(int status, const std::string& message) {
  LogError(message.c_str(), "cmdfile", __LINE__, false);
  return status;
}

}  // namespace

int BaseScriptRunner::Respond(FlexEvent* type, Event* event) {
  Responder::Respond(type, event);
  if (!type || !event || !type->DoesCommandFile()) return ST_OK;
  const char* name = type->GetName();
  std::string path;
  int r = ReadSectionKey(name, "CommandFile", path);
  if (r != ST_OK || path.empty()) {
    // An event type without its own file falls back to its class: for class 3 the key is "3" in
    // the shared section. An empty value counts as none at both levels.
    r = ReadSectionKey(kClassSection, std::to_string(type->GetClass()).c_str(), path);
    if (r != ST_OK || path.empty()) return r == ST_OK ? ST_NO_VALUE : r;
  }
  long delay = 0;
  // The event's own delay comes first, then the shared one, and 0 when neither can be read.
  if (!ReadDelayKey(name, "CommandFileDelay", &delay) && !ReadDelayKey(kClassSection, "COMMANDFILEDELAY", &delay)) {
    delay = 0;
  }
  if (!gTimerManager) return ST_OK;
  // The copy keeps the event's other data for the delayed run; just the code, by which Update
  // recognizes it, and the value change.
  Event run(*event);
  run.SetCode(cmd::kDelayed);
  run.SetValue(path.c_str());
  // A delay of 0 runs at the timer service's next tick.
  int id = gTimerManager->SetEventTimer(delay, &run, this);
  if (id) AddPending(id, type);
  return ST_OK;
}

int BaseScriptRunner::Update(Event* event) {
  if (!event || event->GetCode() != cmd::kDelayed) return ST_OK;
  // The timer has fired, so its identifier leaves the pending list before the script runs.
  if (const char* timer = event->GetAttribute(IC_TIMER_ID)) RemovePending(std::atoi(timer));
  return RunScript(event->GetValue());
}

int BaseScriptRunner::GetEventItem(const char* section, int code, std::string& value) {
  if (code == cmd::kFile) return ReadSectionKey(section, "CommandFile", value);
  if (code == cmd::kDelay) {
    // A missing or empty delay is answered with the general setting, so the client sees a default
    // instead of an error.
    if (ReadSectionKey(section, "CommandFileDelay", value) != ST_OK || value.empty())
      ConfigGet(CFG_COMMAND_FILE_DELAY, value);
  }
  return ST_OK;
}

int BaseScriptRunner::SetEventItem(const char* section, int code, const char* value) {
  std::string v = value ? value : "";
  const char* key = nullptr;
  if (code == cmd::kFile) {
    if (textcheck::HasControl(v)) return ST_INVALID;
    key = "CommandFile";
  } else if (code == cmd::kDelay) {
    // StoredDelay checks the text and also rewrites v, so what is saved is its result and not
    // necessarily the client's wording.
    if (!StoredDelay(v, &v)) return ST_INVALID;
    key = "CommandFileDelay";
  } else {
    return ST_OK;
  }
  return GkConfig() ? GkConfig()->SetValue(section, key, v.c_str()) : ST_INI_IO;
}

// ScriptRunner ---------------------------------------------------------------------------

int ScriptRunner::MayRun(const struct stat& st, bool as_root, long account_uid, const char* path,
                         std::string* reason) {
  // The tests run in order and the first that fails gives the reason. As root, a root-owned file
  // of mode 0755 passes and one of 0775 fails on the group's write bit. As the product account,
  // the file's owner must match, and an account of -1 refuses them all.
  std::string p = path ? path : "";
  if (!S_ISREG(st.st_mode)) {
    *reason = "The command file " + p + " is not a regular file; it does not run";
  } else if (!(st.st_mode & S_IXUSR)) {
    *reason = "No User Execute permission on file " + p + ".";
  } else if (as_root && (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)))) {
    // Whoever else could write it would be running programs as root.
    *reason = "The command file " + p + " must belong to root and be writable by root alone to run as root";
  } else if (!as_root && (account_uid < 0 || st.st_uid != static_cast<uid_t>(account_uid))) {
    *reason = "The grdkeepr user does not have permission to run " + p;
  } else {
    return ST_OK;
  }
  return ST_SCRIPT_REFUSED;
}

int ScriptRunner::RunScript(const char* path) {
  // The blanked copy serves the messages and the empty check; the file is opened by the path as
  // given.
  std::string p = BlankControls(path);
  if (p.empty()) return Refuse(ST_SCRIPT_MISSING, "Unable to find script file " + p + ".");
  std::string root;
  ConfigGet(CFG_COMMAND_FILES_AS_ROOT, root);
  bool as_root = strcmpi(root.c_str(), "YES") == 0;
  // Opened once, never through a link, and without waiting on a pipe: the
  // checks below and the start are made on this one file.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link, which
    // separates a refusal from a missing file.
    if (errno == ELOOP)
      return Refuse(ST_SCRIPT_REFUSED, "The command file " + p + " is a symbolic link; it does not run");
    return Refuse(ST_SCRIPT_MISSING, "Unable to find script file " + p + ".");
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return Refuse(ST_SCRIPT_MISSING, "Unable to find script file " + p + ".");
  }
  AccountIdentity who;
  long account = GkAccountDb().FindAccount(kProductAccount, &who) ? static_cast<long>(who.uid) : -1;
  std::string reason;
  if (MayRun(st, as_root, account, p.c_str(), &reason) != ST_OK) {
    close(fd);
    return Refuse(ST_SCRIPT_REFUSED, reason);
  }
  LaunchRequest request;
  request.permission = as_root ? RUN_AS_SELF : RUN_AS_PRODUCT;
  request.argv = {path};
  // The checked descriptor goes along with the request, so it must stay open until Start has
  // returned.
  request.exec_fd = fd;
  GkLauncher().Start(request);
  close(fd);
  return ST_OK;
}
