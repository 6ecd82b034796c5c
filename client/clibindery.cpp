/*
 * Discovers servers by UDP broadcast and keeps the client's list of them current. Init opens the
 * socket, wraps the loop in a task and makes the first pass itself; later passes are scheduled. In
 * a pass, Run broadcasts the request and hands each datagram to HandleReply, which has ParseReply
 * decode it, RowText format it and MergeEntry file it under its host name; ExpireEntries then
 * removes the silent servers. The loop keeps no servers itself: it works on the directory's list
 * and socket, and reports changes through the directory's Update.
 */
#include "client/clibindery.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/clicodes.h"
#include "comm/linkconfig.h"
#include "comm/textutil.h"
#include "comm/udpsocket.h"
#include "comm/wire.h"
#include "common/clock.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/transact.h"
#include "common/utils.h"

namespace {

constexpr const char kSource[] = "clibindery";
constexpr int kLoginSalt = 40005;
constexpr size_t kLocalNameMax = 80;

void Log(const std::string& line) { LogError(line.c_str(), kSource, 0, false); }

// A text a peer sent, fit to be shown on one row: cut to `max` characters,
// control characters shown as '?'.
std::string Shown(const char* value, size_t max) {
  std::string s = value ? value : "";
  if (s.size() > max) s.resize(max);
  // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative, compare
  // below a blank and turn into '?'.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = '?';
  return s;
}

// Whether a text can be a host name to connect to: printable, no blanks,
// nothing that may not travel on the link.
bool UsableHost(const std::string& host, size_t max) {
  if (host.empty() || host.size() > max) return false;
  for (char c : host)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '~' || c == '|') return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// UnixBinderyEntry

UnixBinderyEntry::UnixBinderyEntry(const char* row, const char* host, const char* extra)
    : BinderyEntry(Unresolved{}, row, host), extra_(extra), heard_(SteadyNow()) {}

// ExpireEntries judges an entry by heard_ alone, so a reply that leaves the row unchanged must
// still come through here.
void UnixBinderyEntry::Touch() {
  BinderyEntry::Touch();
  heard_ = SteadyNow();
}

// ---------------------------------------------------------------------------
// UnixClientBindery

UnixClientBindery::UnixClientBindery() = default;

// The task goes before the socket because its loop fetches the socket through this object on each
// run.
UnixClientBindery::~UnixClientBindery() {
  task_.reset();
  if (socket_) socket_->Close();
}

int UnixClientBindery::GetLocalHostName(std::string* name) {
  char buffer[kLocalNameMax + 1];
  int status = GetHostName(buffer, sizeof buffer);
  *name = status == ST_OK ? buffer : "";
  return status;
}

int UnixClientBindery::NetworkAvailable() {
  if (linkcfg::NetworkSwitchedOff() || linkcfg::PipesOnly(linkcfg::UseTcp()) || network_down_) return ST_NETWORK_OFF;
  return ST_OK;
}

List* UnixClientBindery::GetEntries() { return GetEntryList()->Count() > 0 ? GetEntryList() : nullptr; }

// The comparison is exact, including case. A null result covers both a host that is not listed and
// a listed one that sent no salt.
const char* UnixClientBindery::FindExtra(const char* host) {
  if (!host) return nullptr;
  for (Node* n = GetEntryList()->Head(); n; n = n->next) {
    auto* entry = static_cast<UnixBinderyEntry*>(n->element);
    if (entry->GetAddress() && std::strcmp(entry->GetAddress(), host) == 0) return entry->GetExtra();
  }
  return nullptr;
}

// Each failure returns before the task is made, so a task exists only with an open, bound socket.
// A socket that failed to open or bind stays in socket_ until the destructor closes it.
int UnixClientBindery::Init() {
  int status = NetworkAvailable();
  if (status != ST_OK) return status;
  std::string name;
  GetLocalHostName(&name);
  local_.SetAddress(name.c_str());
  socket_ = std::make_unique<UdpSocket>(local_, 1, BaseSocket::kDiscoveryPort);
  status = socket_->Open();
  if (status != ST_OK) return status;
  socket_->EnableBroadcast();
  status = socket_->Bind();
  if (status != ST_OK) return status;
  auto* loop = new UnixClientBinderyLoop(this);
  task_ = std::make_unique<Thread>(loop);
  task_->Start();
  // The first discovery now, during start-up; then every 5 seconds.
  task_->Run();
  // The interval is set only after the direct run above has returned, so the first scheduled pass
  // comes a full interval after it.
  loop->SetInterval(UnixClientBinderyLoop::kIntervalSeconds);
  loop->ScheduleIn(UnixClientBinderyLoop::kIntervalSeconds);
  return ST_OK;
}

// ---------------------------------------------------------------------------
// UnixClientBinderyLoop

UnixClientBinderyLoop::UnixClientBinderyLoop(UnixClientBindery* directory)
    : directory_(directory), port_(BaseSocket::PortForKind(BaseSocket::kDiscoveryPort)), lines_(kSource) {
  SetName("Client Bindery");
}

std::string UnixClientBinderyLoop::RequestText() {
  TransactionGroup group(TT_RECORD_SET);
  group.SetCommunity("public");
  group.AddItem(new TransactionItem(TT_RECORD_SET, kRequestCode, nullptr));
  return GcipProtocol::Text(&group);
}

int UnixClientBinderyLoop::Run() {
  UdpSocket* socket = directory_ ? directory_->GetSocket() : nullptr;
  if (!socket) return Signal();
  // The whole zero-filled buffer is sent, whatever the length of the request. Copying at most one
  // byte less than its size keeps a terminating zero at the end.
  char datagram[wire::kDatagramSize] = {};
  std::string request = RequestText();
  std::memcpy(datagram, request.data(), std::min(request.size(), sizeof datagram - 1));
  if (socket->Broadcast(port_, datagram, sizeof datagram) != ST_OK) {
    directory_->SetNetworkDown(1);
  } else {
    int timeouts = 0;
    // The counter rises for each datagram received, even one that HandleReply ignores, so stray
    // traffic uses up the limit too. Time-outs do not count here; they have their own limit below.
    for (int replies = 0; replies < kMaxRepliesPerRun;) {
      // The extra byte holds the terminator written below when a datagram fills all of
      // kDatagramSize.
      char buffer[wire::kDatagramSize + 1];
      int length = wire::kDatagramSize;
      std::string sender;
      int sender_port = 0;
      int status = socket->RecvFrom(&sender, &sender_port, buffer, length, kReceiveMs);
      if (status == ST_TIMEOUT) {
        // With 3 tolerated, the fourth time-out ends the run, about 800 ms of waiting if nobody
        // answers. With 0, the first one does. Replies in between do not reset the count.
        if (++timeouts > tolerated_) break;
        continue;
      }
      if (status != ST_OK) break;
      ++replies;
      buffer[length] = '\0';
      // A datagram that is no reply is logged by the codec and ignored:
      // a stray one must not hide the servers that answer after it.
      HandleReply(buffer);
    }
  }
  // Expiry comes after the merging, so a server that answered in this run has a fresh time before
  // it is judged. It also runs when the broadcast failed, and the list then empties as its entries
  // age.
  ExpireEntries();
  tolerated_ = 0;
  return Signal();
}

// The rows are in order of priority and the first match wins. Bits 0x03 give "Low Battery", 0x02
// "Has a Bad Battery", and 0x01 fails both of those and gives "On Battery". Bits 0x21 give "Self
// Test In Progress" and leave the marker alone, although the battery bit is set. Moving a row
// changes what is shown for combined bits.
const char* UnixClientBinderyLoop::StatusText(long bits, std::string* marker) {
  struct Row {
    long mask;
    long want;  // the masked bits must equal this (0: any of them set)
    const char* text;
    char mark;  // 0 leaves the marker as it is
  };
  static const Row kRows[] = {
      {0x80, 0, "Alarm Test In Progress", 0},
      {0x20, 0, "Self Test In Progress", 0},
      {0x08, 0, "Calibrating Run Time", 0},
      {0x400, 0, "Shutting Down", '!'},
      {0x200, 0, "Abnormal Condition Detected", '!'},
      {0x03, 0x03, "Low Battery", '!'},
      {0x03, 0x02, "Has a Bad Battery", '!'},
      {0x01, 0, "On Battery", '!'},
      {0x100, 0, "Overloaded", '!'},
      {0x04, 0, "Volt Lift Activated", '!'},
      {0x3800, 0, "On Bypass", '!'},
      {0x10, 0, "Needs a New Battery", '!'},
  };
  // The marker must have a first character before the code below writes to it.
  if (marker->empty()) *marker = "  ";
  if (bits == 0) return "On Line";
  for (const Row& row : kRows) {
    long masked = bits & row.mask;
    if (row.want ? masked == row.want : masked != 0) {
      if (row.mark) (*marker)[0] = row.mark;
      return row.text;
    }
  }
  // Reached only when no row matched: 0x4000 alone gives the simulation text, while 0x4001 has
  // already returned "On Battery".
  if (!(bits & 0x4000)) {
    (*marker)[0] = '?';
    return "Status Unknown";
  }
  return "Simulating Power Failure";
}

bool UnixClientBinderyLoop::ParseReply(const char* text, DiscoveryReply* reply, bool* is_group) {
  GcipProtocol* codec = directory_ ? directory_->GetProtocol() : nullptr;
  GcipProtocol own;
  std::unique_ptr<TransactionGroup> group((codec ? codec : &own)->ParseRequest(text));
  *is_group = group != nullptr;
  // is_group is set before this return, which lets HandleReply tell undecodable text from a group
  // that is merely not a usable reply.
  if (!group) return false;
  TransactionItem* item = static_cast<TransactionItem*>(group->GetItemList()->First());
  if (!item || item->GetCode() != kReplyCode) return false;
  *reply = DiscoveryReply();
  // A missing or empty name keeps the default host, which is not put through UsableHost and would
  // fail there because of its blank.
  if (item->GetValue() && *item->GetValue()) {
    reply->host = item->GetValue();
    if (!UsableHost(reply->host, kHostMax)) {
      lines_.Log("unusable host", "Discovery reply ignored: its host name cannot be one: " + text::Printable(reply->host));
      return false;
    }
  }
  for (Node* n = item->GetAttributeList()->Head(); n; n = n->next) {
    auto* attribute = static_cast<Attribute*>(n->element);
    const char* value = attribute->GetValue() ? attribute->GetValue() : "";
    long number = 0;
    switch (attribute->GetCode()) {
      case IC_COMM_STATE:
        // An item the server could not read comes as an empty value: the
        // defaults stand for it.
        if (text::ParseDecimal(value, 999999, &number)) reply->comm_state = static_cast<int>(number);
        break;
      case IC_STATE_BITS:
        if (text::ParseDecimal(value, 0x7fffffffL, &number)) reply->status = StatusText(number, &reply->marker);
        break;
      case kLoginSalt:
        // An overlong salt is left out rather than cut, and the rest of the reply still counts:
        // the server is listed without a salt.
        if (std::strlen(value) > kSaltMax) {
          lines_.Log("long salt",
                     "Discovery reply of " + text::Printable(reply->host) + ": its login salt is too long to be one");
        } else {
          // An empty value counts as no salt, so HandleReply passes null to the entry instead of
          // an empty text.
          reply->has_salt = *value != '\0';
          reply->salt = value;
        }
        break;
      case IC_MODEL_NAME:
        if (*value) reply->model = Shown(value, kModelMax);
        break;
      default:
        break;
    }
  }
  return true;
}

// The marker supplies the row's first two characters: host "alpha" with state bits 0x01 and no
// model gives "! alpha (Unknown UPS Model On Battery)". The other form starts with its own "! " so
// that host names line up. A row longer than kRowMax would be cut by snprintf.
std::string UnixClientBinderyLoop::RowText(const DiscoveryReply& reply) {
  char row[kRowMax + 1];
  if (reply.comm_state == COMM_STATE_COMMUNICATING) {
    std::snprintf(row, sizeof row, "%s%s (%s %s)", reply.marker.c_str(), reply.host.c_str(), reply.model.c_str(),
                  reply.status.c_str());
  } else {
    std::snprintf(row, sizeof row, "! %s (No UPS Found - Check Cable)", reply.host.c_str());
  }
  return row;
}

int UnixClientBinderyLoop::HandleReply(const char* text) {
  DiscoveryReply reply;
  bool is_group = false;
  if (!ParseReply(text, &reply, &is_group)) return is_group ? ST_OK : ST_NOT_OPEN;
  return MergeEntry(new UnixBinderyEntry(RowText(reply).c_str(), reply.host.c_str(),
                                         reply.has_salt ? reply.salt.c_str() : nullptr));
}

// Needs a directory, as do MergeEntry and ExpireEntries; Run returns early without one.
void UnixClientBinderyLoop::Announce(int code, const char* row) {
  Event event(code, row);
  directory_->Update(&event);
}

int UnixClientBinderyLoop::MergeEntry(UnixBinderyEntry* entry) {
  // Ownership is taken at once, so the entry is deleted on each return except where it is released
  // into the list.
  std::unique_ptr<UnixBinderyEntry> fresh(entry);
  List* entries = directory_->GetEntryList();
  for (Node* n = entries->Head(); n; n = n->next) {
    auto* known = static_cast<UnixBinderyEntry*>(n->element);
    if (!TextsEqual(known->GetAddress(), fresh->GetAddress())) continue;
    known->Touch();
    // The salt a server was first heard with stays: anybody can send a
    // reply in its name, and a salt of their choosing would have the
    // password hashed their way.
    if (!TextsEqual(known->GetExtra(), fresh->GetExtra()) && !known->SaltChangeLogged()) {
      // The mark limits this line to one per entry; a differing salt would otherwise be logged
      // again with every reply.
      known->SetSaltChangeLogged();
      Log("Discovery reply of " + text::Printable(fresh->GetAddress()) +
          " announced another login salt than the one it was first heard with; the first one is kept. "
          "Restart the client once the server's password has been changed.");
    }
    if (!TextsEqual(known->GetName(), fresh->GetName())) {
      // The row is replaced before the announcement, so an observer that reads the list finds the
      // new text.
      known->SetName(fresh->GetName());
      Announce(IC_SERVER_CHANGED, known->GetName());
    }
    return ST_OK;
  }
  // The limit is checked only after the search for a known host, so listed servers are still
  // refreshed when the list is full.
  if (entries->Count() >= UnixClientBindery::kMaxEntries) {
    if (!full_logged_) Log("Discovery: more servers answer than the list keeps; the others are left out");
    full_logged_ = true;
    return ST_OK;
  }
  UnixBinderyEntry* added = fresh.release();
  entries->Append(added);
  Announce(IC_SERVER_FOUND, added->GetName());
  return ST_OK;
}

// Stale entries are collected first and removed afterwards, because removing one during the walk
// could invalidate the node being followed. An entry silent for exactly 30 seconds stays; at 31 it
// goes.
void UnixClientBinderyLoop::ExpireEntries() {
  time_t now = SteadyNow();
  std::vector<UnixBinderyEntry*> stale;
  for (Node* n = directory_->GetEntryList()->Head(); n; n = n->next) {
    auto* entry = static_cast<UnixBinderyEntry*>(n->element);
    if (now - entry->LastHeard() > kExpirySeconds) stale.push_back(entry);
  }
  for (UnixBinderyEntry* entry : stale) {
    directory_->GetEntryList()->RemoveElement(entry);
    // The entry is already off the list when observers are told, but lives until the end of this
    // pass because the event takes its row text from it.
    std::unique_ptr<UnixBinderyEntry> gone(entry);
    Announce(IC_SERVER_GONE, gone->GetName());
  }
}
