// The client's directory of servers: a discovery request broadcast at once
// and then every 5 seconds, the replies merged into a list of servers, and
// the servers that stopped answering dropped. Each change is told to the
// directory's observers: 7025 a new server, 7027 a changed row, 7026 a
// server gone. Each entry's row is what the server selection shows, its
// extra text the server's login salt.
#ifndef GK_CLIENT_CLIBINDERY_H
#define GK_CLIENT_CLIBINDERY_H

#include <ctime>
#include <memory>
#include <string>

#include "comm/loglimit.h"
#include "comm/unixsrvbindery.h"

class Thread;
class UdpSocket;
class UnixClientBinderyLoop;

// One discovered server: the row text, the host name and the login salt.
class UnixBinderyEntry : public BinderyEntry {
 public:
  // `extra` may be NULL (no salt).
  UnixBinderyEntry(const char* row, const char* host, const char* extra);

  void Touch() override;
  // The salt; NULL when the server sent none.
  virtual const char* GetExtra() const { return extra_.Get(); }
  // NULL clears it.
  virtual void SetExtra(const char* extra) { extra_.Assign(extra); }
  // When the server was last heard, in steady seconds.
  time_t LastHeard() const { return heard_; }
  // Whether a different salt announced for this server was logged.
  bool SaltChangeLogged() const { return salt_change_logged_; }
  void SetSaltChangeLogged() { salt_change_logged_ = true; }

 private:
  NullableText extra_;
  time_t heard_;
  bool salt_change_logged_ = false;
};

// What a discovery reply says about its server.
struct DiscoveryReply {
  std::string host = "Unknown Host";
  std::string model = "Unknown UPS Model";
  std::string status = "Status Unknown";
  std::string marker = "  ";
  int comm_state = 302;
  bool has_salt = false;
  std::string salt;
};

class UnixClientBindery : public ClientBindery {
 public:
  // Servers kept at most: a flood of made-up replies cannot grow the list
  // without end.
  static constexpr int kMaxEntries = 256;

  UnixClientBindery();
  // Stops the task, closes and deletes the socket.
  ~UnixClientBindery() override;

  // The short local host name. 0, or 33 with an empty name.
  int GetLocalHostName(std::string* name) override;
  // 84 when [Network] SimNetworkAttached is NONETWORK, when UseTCP is NO,
  // or after a broadcast failed; else 0.
  int NetworkAvailable() override;
  // The entries (UnixBinderyEntry), NULL when there are none.
  List* GetEntries() override;
  // Without network: that status, and no discovery. Otherwise the socket,
  // the task, a first discovery at once and one every 5 seconds from then.
  int Init() override;
  // The salt of the server with exactly that host name; NULL when none.
  const char* FindExtra(const char* host) override;
  virtual void SetNetworkDown(int down) { network_down_ = down; }

  UdpSocket* GetSocket() const { return socket_.get(); }
  Thread* GetTask() const { return task_.get(); }
  const NetAddr& GetLocalAddress() const { return local_; }

 private:
  NetAddr local_;
  std::unique_ptr<UdpSocket> socket_;
  std::unique_ptr<Thread> task_;
  int network_down_ = 0;
};

class UnixClientBinderyLoop : public Threadable {
 public:
  static constexpr int kRequestCode = 2010;
  static constexpr int kReplyCode = 2011;
  static constexpr int kReceiveMs = 200;
  static constexpr int kIntervalSeconds = 5;
  // A server not heard for more than this is dropped.
  static constexpr int kExpirySeconds = 30;
  // Replies taken at most in one run, so that a flood cannot hold the client.
  static constexpr int kMaxRepliesPerRun = 64;
  static constexpr size_t kRowMax = 255;
  static constexpr size_t kHostMax = 63;
  static constexpr size_t kModelMax = 63;
  static constexpr size_t kStatusMax = 63;
  static constexpr size_t kSaltMax = 127;

  // The discovery port is read now ([NetWork] NETSOCKETADDRESSBINDERY).
  explicit UnixClientBinderyLoop(UnixClientBindery* directory);

  // One discovery: the request broadcast, the replies collected and
  // merged, the stale entries dropped.
  int Run() override;
  // The status text of the UPS state bits; the marker's first character
  // becomes '!' or '?' where the state calls for it.
  virtual const char* StatusText(long bits, std::string* marker);

  // One reply: 11 when it is no group; 0 when it is ignored; else the merge's
  // result.
  int HandleReply(const char* text);
  // What a reply says: false when it is no reply of a server (no group, or
  // the first item is not 2011) or names a host that cannot be one.
  bool ParseReply(const char* text, DiscoveryReply* reply, bool* is_group);
  // The row text shown for a server.
  static std::string RowText(const DiscoveryReply& reply);
  // Takes the entry: a new server is added (7025); a known one is touched,
  // and its row replaced (7027) when it changed. 0.
  int MergeEntry(UnixBinderyEntry* entry);
  // Drops the entries not heard for more than 30 seconds (7026 each).
  void ExpireEntries();
  // The request datagram's text.
  std::string RequestText();

  int GetPort() const { return port_; }
  // Reply time-outs tolerated in a run: 3 in the first, none afterwards.
  int ToleratedTimeouts() const { return tolerated_; }

 private:
  void Announce(int code, const char* row);

  UnixClientBindery* directory_;
  int port_;
  int tolerated_ = 3;
  bool full_logged_ = false;
  LogLimiter lines_;  // lines that replies cause
};

#endif
