// The server's end of the named-pipe transport: two public pipes on which a
// local client announces its own two pipes, a handshake on each pair, and
// then the client's data and alert streams (FifoPair). One pipe client at a
// time: requests on the shared data pipe carry no client identity, so the
// daemon itself keeps the handshakes apart (one at a time, the others
// waiting their turn) and never starts one while a client is served.
#ifndef GK_COMM_FIFOLISTENER_H
#define GK_COMM_FIFOLISTENER_H

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "comm/fifo.h"
#include "comm/listener.h"
#include "comm/loglimit.h"

class FifoListener : public Listener {
 public:
  // Each step of the handshake (the client's answer on the data pair, then
  // on the alert pair) waits at most this long.
  static constexpr int64_t kStepMs = 5000;
  // An announcement waits this long for its partner and for its turn.
  static constexpr int64_t kAnnouncementWaitMs = 6000;
  // Announcements held at most, per public pipe.
  static constexpr size_t kMaxAnnouncements = 32;
  static constexpr size_t kMaxPath = Fifo::kMaxPath;

  // `dir` is the pipe directory; "" takes the temporary directory.
  FifoListener(UpdateObj* owner, const std::string& dir);
  ~FifoListener() override;

  int Init() override;
  std::unique_ptr<AcceptedClient> Accept() override;
  // The public pipes, and during a handshake the pipes its answers come on.
  std::vector<int> Fds() const override;
  void Sweep(int64_t now_ms) override;

  const std::string& Directory() const { return dir_; }
  // Tells whether a pipe client is served now (and still there); without
  // it the listener takes a served client for gone.
  void SetClientCheck(std::function<bool()> served) { served_ = std::move(served); }
  bool Handshaking() const { return hs_ != nullptr; }

  static std::string DefaultDirectory();

 private:
  struct Handshake {
    long pid = 0;
    Fifo data_in, alert_in;    // the server's input pipes
    Fifo data_out, alert_out;  // the client's pipes, for writing alone
    int step = 0;              // 0 waits for the data answer, 1 for the alert answer
    int64_t deadline_ms = 0;
    std::string data_seen, alert_seen;  // what came back so far
  };
  struct Announcement {
    std::string path;
    int64_t since_ms;
  };

  int PrepareDirectory();
  int MakeServerPipe(const std::string& name, Fifo* pipe);
  bool OpenServerPipe(const std::string& name, Fifo* pipe);
  void ReadAnnouncements(Fifo& pipe, std::deque<Announcement>* paths);
  void StartHandshakes(int64_t now_ms);
  bool CheckClientPath(const std::string& path, const char* name, long* pid) const;
  void Progress(int64_t now_ms);
  void EndHandshake(const char* why);
  static bool ReadAnswer(Fifo& pipe, std::string* seen);

  std::string dir_;
  Fifo pub_data_, pub_alert_;
  std::deque<Announcement> data_paths_, alert_paths_;
  std::unique_ptr<Handshake> hs_;
  std::function<bool()> served_;
  std::deque<std::unique_ptr<AcceptedClient>> ready_;
  gid_t group_ = static_cast<gid_t>(-1);
  mode_t pipe_mode_ = 0600;
  LogLimiter log_;
};

#endif
