// The server's end of the named-pipe transport: two public pipes on which a
// local client announces its own two pipes, a handshake on each pair, and
// then the client's data and alert channels. One pipe client at a time:
// requests on the shared data pipe carry no client identity.
#ifndef GK_COMM_FIFOLISTENER_H
#define GK_COMM_FIFOLISTENER_H

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "comm/listener.h"

// One direction of a client's pipes on the server: input from a server pipe,
// output to the client's pipe. Owns both descriptors.
class PipeChannel : public Channel {
 public:
  PipeChannel(int in_fd, int out_fd, std::shared_ptr<bool> alive)
      : in_(in_fd), out_(out_fd), alive_(std::move(alive)) {}
  ~PipeChannel() override { Close(); }
  long Receive(char* buffer, size_t length) override;
  long Send(const char* data, size_t length) override;
  int Fd() const override { return in_; }
  bool LengthFramed() const override { return false; }
  // The client has its pipe open for reading.
  bool PeerPresent() override;
  void Close() override;

 private:
  int in_, out_;
  std::shared_ptr<bool> alive_;
};

class FifoListener : public Listener {
 public:
  static constexpr int64_t kHandshakeMs = 10000;
  static constexpr size_t kMaxPath = 79;

  // `dir` is the pipe directory; "" takes the temporary directory.
  FifoListener(UpdateObj* owner, const std::string& dir);
  ~FifoListener() override;

  int Init() override;
  std::unique_ptr<AcceptedClient> Accept() override;
  std::vector<int> Fds() const override { return {pub_data_, pub_alert_}; }
  void Sweep(int64_t now_ms) override;

  const std::string& Directory() const { return dir_; }
  // A pipe client is connected or being connected.
  bool Busy() const;

  static std::string DefaultDirectory();

 private:
  struct Handshake {
    long pid = 0;
    std::string data_path, alert_path;
    int data_out = -1, alert_out = -1;
    int data_in = -1, alert_in = -1;
    int step = 0;  // 0 waits for the data answer, 1 for the alert answer
    int64_t deadline_ms = 0;
    std::string data_seen, alert_seen;  // what came back so far
  };

  int PrepareDirectory();
  int MakeServerPipe(const std::string& name, int* fd);
  int OpenServerPipe(const std::string& name) const;
  struct Announcement {
    std::string path;
    int64_t since_ms;
  };
  void ReadAnnouncements(int fd, std::deque<Announcement>* paths);
  void StartHandshakes();
  bool CheckClientPath(const std::string& path, const char* name, long* pid) const;
  int OpenClientPipe(const std::string& path);
  void Progress(int64_t now_ms);
  void EndHandshake(const char* why);
  static bool ReadAnswer(int fd, std::string* seen);

  std::string dir_;
  int pub_data_ = -1, pub_alert_ = -1;
  std::deque<Announcement> data_paths_, alert_paths_;
  std::unique_ptr<Handshake> hs_;
  std::shared_ptr<bool> client_alive_;
  std::deque<std::unique_ptr<AcceptedClient>> ready_;
  gid_t group_ = static_cast<gid_t>(-1);
  mode_t mode_ = 0700;
};

#endif
