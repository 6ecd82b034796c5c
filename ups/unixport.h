// The serial ports to the UPS: the smart-signalling tty the daemon talks to
// itself, and the simple-signalling link through the companion daemon.
#ifndef GK_UPS_UNIXPORT_H
#define GK_UPS_UNIXPORT_H

#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <string>

#include "common/stream.h"
#include "ups/simpleshm.h"

// Project number of the shared block's key when [Ups] VersionId is empty.
constexpr int kDefaultVersionId = 7;

class RecordLock;

// The modem-control lines of a tty. A pseudo-terminal has none, so the PNP
// cable's step goes through here and tests put a fake in its place.
class ModemLines {
 public:
  virtual ~ModemLines() = default;
  // TIOCMGET / TIOCMSET: 0, or -1 with errno.
  virtual int Get(int fd, int* bits);
  virtual int Set(int fd, int bits);
};
ModemLines& GkModemLines();
// Installs `lines` (not owned); nullptr goes back to the real ioctls.
void SetGkModemLines(ModemLines* lines);

// 1 when [UPS] CableType is "PNP" (any case), else 0 (also without the key).
int IsPnpCable();

// Why the last Open failed.
enum class PortFailure { kNone, kCannotOpen, kNotATty };

// The UPS sends alert characters of its own at any moment: inside a reply,
// right after it, or while nobody asked anything. The port therefore reads
// the line without the terminal's line editing and keeps every byte it has
// received and not yet handed out: a read hands out one line, and whatever
// came with it or after it waits for the next read or for TakeUnread.
class SmartSerialPort : public Stream {
 public:
  static constexpr int kPaceMs = 70;
  // At most this many received bytes wait to be handed out; beyond that the
  // oldest go (a line that never ends).
  static constexpr size_t kMaxUnread = 4096;

  SmartSerialPort();
  explicit SmartSerialPort(const NetAddr& address);
  explicit SmartSerialPort(const char* path);
  ~SmartSerialPort() override;

  int Initialize() override { return Open(); }
  // Opens the tty and puts it into the line discipline of the UPS protocol:
  // 2400 baud, 8N1, carriage returns ignored on input, no echo, and input
  // without line editing (see above). Any path the system opens will do.
  // 0; 7 when a speed could not be set (the port is open all the same); 7
  // with the port closed when the tty cannot be opened or is none (see
  // LastFailure).
  int Open() override;
  // One character at a time, 70 ms after each (the character delay, when it
  // is longer, between two characters). 0, or 10 at the first failed write.
  int Write(const char* text) override;
  // One line (through its line feed; carriage returns are dropped on input)
  // within the time-out: 0 and the text, or 11 and the empty text. A line
  // longer than the buffer is handed out in pieces. Bytes behind the line,
  // and an unfinished line after a time-out, stay for later.
  int Read(char* buffer, int& length, int timeout_ms) override;
  // Hands out, and forgets, every byte received and not yet handed out and
  // whatever the line has now; when that is nothing, it first waits up to
  // `wait_ms` for something. 0; 62 when the line has hung up or failed
  // (nothing more will come until the port is opened again).
  int TakeUnread(std::string* bytes, int wait_ms = 0);
  // Bytes received and not yet handed out.
  size_t UnreadCount() const { return unread_.size(); }
  // 1; the descriptor is closed once.
  int Close() override;
  int GetFd() override { return fd_; }
  int SetCharDelay(int ms) override {
    char_delay_ = ms;
    return ms;
  }

  const std::string& GetPath() const { return path_; }
  PortFailure LastFailure() const { return failure_; }
  const termios& Settings() const { return settings_; }

 private:
  int fd_ = -1;
  termios settings_{};
  int pnp_cable_ = 0;
  int char_delay_ = 40;
  std::string path_;
  PortFailure failure_ = PortFailure::kNone;

  // Reads what the descriptor has now into unread_ without waiting: the
  // number of bytes, 0 when there was nothing, -1 at end of file or error.
  int Fill();
  std::string unread_;
};

// How the simple-signalling port waits: the seconds it gives the companion
// daemon to start, and to stop. Tests put a wait of their own in place.
class PortPause {
 public:
  virtual ~PortPause() = default;
  virtual void Seconds(int seconds);
};
PortPause& GkPortPause();
void SetGkPortPause(PortPause* pause);

class SimpleSerialPort : public Stream {
 public:
  static constexpr int kStartSeconds = 3;
  static constexpr int kStopSeconds = 2;

  SimpleSerialPort();
  explicit SimpleSerialPort(const NetAddr& address);
  explicit SimpleSerialPort(const char* path);
  ~SimpleSerialPort() override;

  // Open; 0 whatever it gave (the device learns of a missing status through
  // CheckConnection).
  int Initialize() override;
  // Creates the shared block, marks it "no status yet", starts the companion
  // daemon on the tty and attaches. 0; 7 when the block cannot be created or
  // the companion cannot be started.
  int Open() override;
  // Nothing goes over the line.
  int Write(const char* text) override;
  // Requests 201, 202 and 210 are answered from the status word: "312",
  // "311" or "307". 11 with nothing written when there is no status.
  int Read(char* buffer, int& length, int timeout_ms) override;
  // Stops the companion ("./killhd.sh") and waits for it; 1.
  int Close() override;
  // 62 while no status can be trusted: nothing written yet, the companion
  // gone, or no block.
  int CheckConnection() override;
  int SetRequestCode(int code) override {
    request_code_ = code;
    return code;
  }

  // The key of the block for the configured installation, -1 when ftok fails.
  static key_t BlockKey();
  // Whether the companion is still attached to the live block.
  bool CompanionAttached() const;
  int GetShmId() const { return shm_id_; }
  bool CreateFailed() const { return create_failed_; }

 private:
  void Detach();
  // A block of this daemon's left at `key` by an earlier run (its companion
  // killed) is removed: true when the key is free again.
  static bool TakeBackLeftBlock(key_t key);

  int shm_id_ = -1;
  SimpleUpsShm* status_ = nullptr;
  std::unique_ptr<RecordLock> lock_;
  int pnp_cable_ = 0;
  int request_code_ = 0;
  std::string path_;
  bool create_failed_ = false;
};

#endif
