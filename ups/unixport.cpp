/*
 * Runs the UPS's serial line as a non-blocking terminal. Open sets up the line, Write sends text
 * one paced byte at a time, and Fill collects whatever has arrived in unread_. Read hands out one
 * line from that buffer and TakeUnread all of it. An unfinished line survives a timed-out Read and
 * is completed by a later one, while Open and Close discard it.
 */
#include "ups/unixport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/clock.h"
#include "common/config.h"
#include "common/errlog.h"
#include "common/timeutil.h"
#include "common/utils.h"
#include "ups/smartline.h"
#include "ups/upscodes.h"

namespace {

ModemLines g_real_lines;
ModemLines* g_lines = nullptr;

void Log(const std::string& message, bool with_system_error) {
  LogError(message.c_str(), "unixport", 0, with_system_error);
}

}  // namespace

int ModemLines::Get(int fd, int* bits) { return ioctl(fd, TIOCMGET, bits); }
int ModemLines::Set(int fd, int bits) { return ioctl(fd, TIOCMSET, &bits); }

ModemLines& GkModemLines() { return g_lines ? *g_lines : g_real_lines; }
// The object is not owned here and must outlive its use; NULL brings back the real lines.
void SetGkModemLines(ModemLines* lines) { g_lines = lines; }

// Gives 1 for "PNP" in upper or lower case, and 0 when the configuration or the key is missing.
// The port's constructors ask once and keep the answer.
int IsPnpCable() {
  ConfigManager* config = GkConfig();
  if (!config) return 0;
  std::string value;
  int status = config->GetValue("UPS", "CableType", value);
  if (status != ST_OK && status != ST_DEFAULT_USED) return 0;  // "NoDefault"
  return strcmpi(value.c_str(), "PNP") == 0 ? 1 : 0;
}

SmartSerialPort::SmartSerialPort() : pnp_cable_(IsPnpCable()) {}

SmartSerialPort::SmartSerialPort(const NetAddr& address) : Stream(address), pnp_cable_(IsPnpCable()) {}

SmartSerialPort::SmartSerialPort(const char* path) : pnp_cable_(IsPnpCable()), path_(path ? path : "") {}

SmartSerialPort::~SmartSerialPort() { Close(); }

int SmartSerialPort::Open() {
  failure_ = PortFailure::kNone;
  if (GetPortState() == kOpen) Close();
  unread_.clear();
  // O_NOCTTY keeps the line from becoming the process's controlling terminal, O_NONBLOCK lets Fill
  // read until nothing is left, and O_CLOEXEC keeps the descriptor out of executed programs.
  fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    Log("Error Opening port " + path_, true);
    failure_ = PortFailure::kCannotOpen;
    return ST_OPEN_FAILED;
  }
  // The port state is not yet open here, so Close would not close this descriptor; it is closed by
  // hand.
  if (!isatty(fd_)) {
    Log(path_ + " is not a valid tty", true);
    close(fd_);
    fd_ = -1;
    failure_ = PortFailure::kNotATty;
    return ST_OPEN_FAILED;
  }
  SetPortState(kOpen);
  int result = ST_OK;
  if (tcgetattr(fd_, &settings_) != 0) Log("Error reading port info", true);
  if (cfsetispeed(&settings_, kSmartLineSpeed) != 0) {
    Log("Error on input baud rate", true);
    result = ST_OPEN_FAILED;
  }
  if (cfsetospeed(&settings_, kSmartLineSpeed) != 0) {
    Log("Error on output baud rate", true);
    result = ST_OPEN_FAILED;
  }
  SetSmartLineModes(settings_);
  // Alert characters come without a line end: the input is taken byte by
  // byte, and the port cuts the lines itself.
  settings_.c_lflag &= ~ICANON;
  if (tcsetattr(fd_, TCSANOW, &settings_) != 0) Log("Error setting port attributes", true);
  if (pnp_cable_) {
    int bits = 0;
    if (GkModemLines().Get(fd_, &bits) != 0) {
      Log("Cannot read the modem-control lines of " + path_, true);
    } else {
      // Setting writes all the lines at once, so the current bits are read first and just DTR
      // (raised) and RTS (lowered) are changed.
      bits = (bits | TIOCM_DTR) & ~TIOCM_RTS;
      if (GkModemLines().Set(fd_, bits) != 0) Log("Cannot set the modem-control lines of " + path_, true);
    }
  }
  // Bytes queued before the line was set up would otherwise be taken for the reply to the first
  // command.
  tcflush(fd_, TCIOFLUSH);
  return result;
}

int SmartSerialPort::Write(const char* text) {
  if (!text || !*text) return ST_OK;
  if (fd_ < 0) {
    Log("port write error (port not open)", false);
    return ST_WRITE_FAILED;
  }
  size_t n = std::strlen(text);
  for (size_t i = 0; i < n; ++i) {
    ssize_t w = write(fd_, text + i, 1);
    if (w < 0 && errno == EAGAIN) {
      // The output queue is full: wait for room once.
      pollfd p{fd_, POLLOUT, 0};
      // If no room appears within a second, w is still -1 and the write fails below.
      if (poll(&p, 1, 1000) > 0) w = write(fd_, text + i, 1);
    }
    if (w != 1) {
      Log("port write error ", true);
      return ST_WRITE_FAILED;
    }
    bool last = i + 1 == n;
    // The long delay applies between characters only. With a char_delay_ of 1100 and a shorter
    // kPaceMs, "KK" waits 1100 ms after the first K and kPaceMs after the second.
    Wait(!last && char_delay_ > kPaceMs ? char_delay_ : kPaceMs);
  }
  return ST_OK;
}

// Returns the number of bytes added, 0 when nothing is waiting, and -1 when the line cannot be
// read any more.
int SmartSerialPort::Fill() {
  if (fd_ < 0) return -1;
  char chunk[512];
  ssize_t n = read(fd_, chunk, sizeof chunk);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (n < 0) {
    Log("port read error ", true);
    return -1;
  }
  if (n == 0) return -1;  // a hung-up line reads as the end of the file
  unread_.append(chunk, static_cast<size_t>(n));
  // The oldest bytes go first, so the buffer stays bounded and keeps the newest input.
  if (unread_.size() > kMaxUnread) unread_.erase(0, unread_.size() - kMaxUnread);
  return static_cast<int>(n);
}

// length is the buffer's size on entry and the number of characters on return, line feed included.
// With a size of 5 and "08\r\n1" unread, the caller gets "08\r\n" and "1" stays.
int SmartSerialPort::Read(char* buffer, int& length, int timeout_ms) {
  int capacity = length;
  length = 0;
  if (!buffer || capacity <= 0) return UPS_NO_REPLY;
  buffer[0] = '\0';
  // FD_SET on a descriptor of FD_SETSIZE or more would write outside the set.
  if (fd_ < 0 || fd_ >= FD_SETSIZE) {
    Log("select error (no usable descriptor)", false);
    return UPS_NO_REPLY;
  }
  const size_t room = static_cast<size_t>(capacity - 1);
  // The deadline is fixed once, so bytes trickling in cannot prolong the wait.
  const int64_t deadline = GkClock().MonotonicMs() + (timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    size_t end = unread_.find('\n');
    // A line longer than the buffer is handed out in pieces rather than waited for.
    if (end != std::string::npos || unread_.size() >= room) {
      size_t take = end != std::string::npos ? std::min(end + 1, room) : room;
      std::memcpy(buffer, unread_.data(), take);
      buffer[take] = '\0';
      unread_.erase(0, take);
      length = static_cast<int>(take);
      return ST_OK;
    }
    int64_t left = deadline - GkClock().MonotonicMs();
    // With no time left the line is still looked at once, so input that has already arrived is
    // read even with a time-out of 0.
    if (left < 0) left = 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd_, &readable);
    int ready = GkClock().WaitReadable(fd_ + 1, &readable, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      Log("select error", true);
      return UPS_NO_REPLY;
    }
    if (ready == 0) return UPS_NO_REPLY;  // an unfinished line stays for later
    if (Fill() < 0) return UPS_NO_REPLY;  // nothing at all (a hung-up line) is no reply either
  }
}

// Waits at most once, and only if nothing was unread. Bytes that came before a hang-up are still
// delivered along with ST_PEER_CLOSED; with a NULL target they are dropped.
int SmartSerialPort::TakeUnread(std::string* bytes, int wait_ms) {
  int result = ST_OK;
  if (fd_ >= 0 && fd_ < FD_SETSIZE) {
    int got = 0;
    while ((got = Fill()) > 0) {
    }
    if (got < 0) result = ST_PEER_CLOSED;
    if (result == ST_OK && unread_.empty() && wait_ms > 0) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd_, &readable);
      if (GkClock().WaitReadable(fd_ + 1, &readable, wait_ms) > 0) {
        while ((got = Fill()) > 0) {
        }
        if (got < 0) result = ST_PEER_CLOSED;
      }
    }
  } else if (fd_ >= 0) {
    result = ST_PEER_CLOSED;
  }
  if (bytes) *bytes = unread_;
  unread_.clear();
  return result;
}

// May be called repeatedly: fd_ is -1 after the first call, so the descriptor is not closed twice.
int SmartSerialPort::Close() {
  if (GetPortState() == kOpen && fd_ >= 0) close(fd_);
  fd_ = -1;
  unread_.clear();
  SetPortState(kClosed);
  return 1;
}
