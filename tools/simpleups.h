// The tty of a simple-signalling UPS as the companion daemon and the port
// check use it: open, set up, write a text with its NUL, read what comes
// back within a time-out.
#ifndef GK_TOOLS_SIMPLEUPS_H
#define GK_TOOLS_SIMPLEUPS_H

#include <sys/time.h>
#include <termios.h>

class SimpleUps {
 public:
  // The time-out of every wait for the port.
  SimpleUps(int seconds, int microseconds);
  virtual ~SimpleUps();
  SimpleUps(const SimpleUps&) = delete;
  SimpleUps& operator=(const SimpleUps&) = delete;

  // open(path, flags). The descriptor, or -1 after a message naming the
  // path and the system error (none when a signal cut the open short).
  virtual int OpenPort(const char* path, int flags);
  // Reads at most kReadSize bytes (not terminated) when input arrives within
  // the time-out: the count; -1 when nothing came.
  virtual int ReadFromPort(char* buffer);
  // Writes the text and its NUL when the port is writable within the
  // time-out: the count written (negative when the write failed); -2 when
  // the port did not become writable.
  virtual int WriteToPort(const char* text);
  // 2400 baud, 8 data bits, no parity, raw input without echo, and carrier
  // not ignored, so that a blocking open waits for carrier. Returns 0.
  virtual int InitPort();
  virtual int ClosePort();
  // Discards input that has arrived but not been read.
  virtual void FlushInput();

  // 1 when closed, 0 when open.
  int GetPortState() const { return closed; }

  static constexpr int kReadSize = 20;

 private:
  // Waits until the port is ready within the time-out: 1 ready, 0 not.
  int WaitReady(bool for_write);

  int fd = -1;
  int closed = 1;
  struct termios current {};
  struct termios saved {};
  struct timeval timeout;
};

#endif
