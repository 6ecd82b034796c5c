#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/errlog.h"
#include "common/file.h"
#include "common/rlock.h"
#include "common/utils.h"
#include "ups/unixport.h"
#include "ups/upscodes.h"

namespace {

PortPause g_real_pause;
PortPause* g_pause = nullptr;

void Log(const std::string& message, bool with_system_error) {
  LogError(message.c_str(), "simpleport", 0, with_system_error);
}

constexpr int kVersionIdItem = 191;
constexpr const char* kLockFile = "haldend.lock";
constexpr off_t kLockLength = 2;

// The port's lock file, always a fresh one of this user's that nobody else
// may open: whatever stood under its name (left by an earlier run, or
// planted by another user, locked or not) is replaced, never written
// through, so that no other user can ever hold a lock on it.
std::unique_ptr<RecordLock> FreshLockFile() {
  ReplacementFile fresh(kLockFile);
  fresh.SetMode(0600);
  std::string bytes(kLockLength, 'a');
  if (!fresh.Open() || std::fwrite(bytes.data(), 1, bytes.size(), fresh.Stream()) != bytes.size() ||
      fresh.Commit() != ST_OK) {
    Log(std::string("Cannot make the lock file ") + kLockFile, true);
  }
  return std::make_unique<RecordLock>(kLockFile, kLockLength);
}

}  // namespace

void PortPause::Seconds(int seconds) {
  timespec left{seconds, 0};
  // Again for the rest whenever the sleep is cut short.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

PortPause& GkPortPause() { return g_pause ? *g_pause : g_real_pause; }
void SetGkPortPause(PortPause* pause) { g_pause = pause; }

SimpleSerialPort::SimpleSerialPort() : pnp_cable_(IsPnpCable()) {}

SimpleSerialPort::SimpleSerialPort(const NetAddr& address) : Stream(address), pnp_cable_(IsPnpCable()) {}

SimpleSerialPort::SimpleSerialPort(const char* path)
    : lock_(FreshLockFile()), pnp_cable_(IsPnpCable()), path_(path ? path : "") {}

SimpleSerialPort::~SimpleSerialPort() {
  Close();
  Detach();
  // The lock file exists only while the port does; nothing else locks it.
  if (lock_ && lock_->GetFd() >= 0) ::unlink(lock_->GetPath());
}

key_t SimpleSerialPort::BlockKey() {
  std::string ini = std::string(getGrdkeeprDirectory()) + "/gridkeeper.ini";
  std::string version;
  ConfigGet(Cfg(kVersionIdItem), version);
  int id = version.empty() ? kDefaultVersionId : std::atoi(version.c_str());
  return ftok(ini.c_str(), id);
}

int SimpleSerialPort::Initialize() {
  Open();
  return ST_OK;
}

void SimpleSerialPort::Detach() {
  if (status_) shmdt(status_);
  status_ = nullptr;
}

int SimpleSerialPort::Open() {
  create_failed_ = false;
  if (path_.empty()) {
    Log("No port name for the simple-signalling UPS", false);
    create_failed_ = true;
    return ST_OPEN_FAILED;
  }
  key_t key = BlockKey();
  if (key == -1) {
    std::perror("wardd ftok error ");
    Log("wardd ftok error: Unable to establish HaldenUps Communications", true);
  }
  shm_id_ = shmget(key, sizeof(SimpleUpsShm), IPC_CREAT | IPC_EXCL | 0600);
  if (shm_id_ < 0 && errno == EEXIST && TakeBackLeftBlock(key)) {
    shm_id_ = shmget(key, sizeof(SimpleUpsShm), IPC_CREAT | IPC_EXCL | 0600);
  }
  if (shm_id_ < 0) {
    std::perror("wardd shmid error ");
    Log("wardd shmid error: Unable to establish HaldenUps Communications ", true);
    create_failed_ = true;
    return ST_OPEN_FAILED;
  }
  void* at = shmat(shm_id_, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    Log("Unable to attach to haldend client", true);
    shmctl(shm_id_, IPC_RMID, nullptr);
    shm_id_ = -1;
    create_failed_ = true;
    return ST_OPEN_FAILED;
  }
  // Marked before the companion can write, so that "no status yet" is never
  // read as a status.
  status_ = static_cast<SimpleUpsShm*>(at);
  status_->status = cShmNoStatus;
  status_->portFault = cShmNoStatus;
  SetPortState(kOpen);

  std::string program = std::string(getGrdkeeprDirectory()) + "/haldend";
  std::string key_text = std::to_string(key);
  if (System(RUN_AS_SELF, program.c_str(), path_.c_str(), key_text.c_str(), nullptr) < 0) {
    Log("Cannot start " + program, true);
    return ST_OPEN_FAILED;
  }
  GkPortPause().Seconds(kStartSeconds);
  if (status_->portFault > 0) {
    Log(path_ + " Does not appear to be a MODEM control port.", false);
    return ST_OPEN_FAILED;
  }
  if (status_->portFault != 0) {
    // Gone already: it refused the port or could not run (it says why on
    // its standard error).
    Log(CompanionAttached() ? "haldend has not checked " + path_ + " yet; no status until it has"
                            : "haldend ended without reporting on " + path_,
        false);
  }
  return ST_OK;
}

int SimpleSerialPort::Write(const char*) {
  if (request_code_ == IC_TURN_OFF || request_code_ == 404) {
    Log("A simple-signalling UPS cannot be told to turn off: request " + std::to_string(request_code_) +
            " not carried out",
        false);
  }
  return ST_OK;
}

bool SimpleSerialPort::TakeBackLeftBlock(key_t key) {
  // Only a block of our own making is taken back: made by this user, with
  // our mode, nobody attached (its companion was killed before it could
  // remove it). Anyone else's block stays, and the port is refused.
  auto ours = [key](shmid_ds* ds, int* id) {
    *id = shmget(key, 0, 0);
    return *id >= 0 && shmctl(*id, IPC_STAT, ds) == 0 && ds->shm_perm.cuid == geteuid() &&
           ds->shm_perm.uid == geteuid() && (ds->shm_perm.mode & 0777) == 0600;
  };
  shmid_ds ds;
  int id = -1;
  if (!ours(&ds, &id)) return false;
  if (ds.shm_nattch > 0) {
    // A companion of an earlier run still holds it: stopped first.
    Log("A companion daemon of an earlier run still holds the shared block; it is stopped", false);
    System(RUN_AS_SELF, "./killhd.sh", nullptr);
    GkPortPause().Seconds(kStopSeconds);
    if (!ours(&ds, &id) || ds.shm_nattch > 0) return false;
  }
  if (shmctl(id, IPC_RMID, nullptr) != 0) return false;
  Log("A shared block left by an earlier run was removed", false);
  return true;
}

bool SimpleSerialPort::CompanionAttached() const {
  if (shm_id_ < 0) return false;
  shmid_ds ds;
  if (shmctl(shm_id_, IPC_STAT, &ds) != 0) return false;
  if (ds.shm_perm.mode & SHM_DEST) return false;  // the companion removed it on its way out
  return ds.shm_nattch >= 2;
}

int SimpleSerialPort::CheckConnection() {
  if (!status_) return ST_PEER_CLOSED;
  int32_t word = status_->status;
  if (word != cShmLineGood && word != cShmOnBattery && word != cShmLowBattery) return ST_PEER_CLOSED;
  return CompanionAttached() ? ST_OK : ST_PEER_CLOSED;
}

int SimpleSerialPort::Read(char* buffer, int& length, int) {
  int capacity = length;
  length = 0;
  if (request_code_ != 201 && request_code_ != 202 && request_code_ != IC_UPS_STATUS) return ST_OK;
  if (!buffer || capacity < 4 || CheckConnection() != ST_OK) return UPS_NO_REPLY;
  // Each item answers in its own codes: the battery condition 307 or 308,
  // the line 311 or 312; the status request keeps the one mixed answer.
  int32_t word = status_->status;
  const char* answer = nullptr;
  if (request_code_ == 201) {
    answer = word == cShmLowBattery ? "307" : "308";
  } else if (request_code_ == 202) {
    answer = word == cShmLineGood ? "312" : "311";
  } else {
    answer = word == cShmLineGood ? "312" : word == cShmOnBattery ? "311" : "307";
  }
  std::strcpy(buffer, answer);
  length = 3;
  return ST_OK;
}

int SimpleSerialPort::Close() {
  if (GetPortState() == kOpen) {
    System(RUN_AS_SELF, "./killhd.sh", nullptr);
    GkPortPause().Seconds(kStopSeconds);
  }
  SetPortState(kClosed);
  if (shm_id_ >= 0) {
    // Our own block: the companion keeps it until it has gone, and the key
    // is free for the next port at once.
    shmctl(shm_id_, IPC_RMID, nullptr);
    shm_id_ = -1;
  }
  Detach();
  return 1;
}
