/*
 * Opens a link to one server and keeps two streams on it: a data stream for requests with their
 * replies, and an alert stream read by a task of its own. Opening connects over TCP with a
 * password login or attaches to the daemon's named pipes with a handshake, then asks for the
 * communication state and wakes the poll task. Observed codes that the protocol can poll are
 * gathered in one shared group. Alert texts are parsed into events for the observers. A failed
 * exchange or a closed alert stream is reported as a lost server, and the device's own state
 * follows that event too.
 */
#include "client/cliendev.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "client/clicodes.h"
#include "client/clictrl.h"
#include "comm/fifo.h"
#include "comm/gcip.h"
#include "comm/login.h"
#include "comm/linkconfig.h"
#include "comm/tcpsocket.h"
#include "comm/textutil.h"
#include "common/clock.h"
#include "common/errlog.h"
#include "common/event.h"
#include "common/message.h"
#include "common/rlock.h"
#include "common/transact.h"
#include "common/utils.h"

namespace {

constexpr const char kSource[] = "cliendev";
constexpr const char kServerWord[] = "SERVER_CONNECTED";
constexpr const char kClientWord[] = "CLIENT_CONNECTED";

void Log(const std::string& line, bool with_errno = false) { LogError(line.c_str(), kSource, 0, with_errno); }

// Whether another program holds a lock on the handshake file `path`. A file
// that is not there, or that cannot be opened, is locked by nobody we could
// wait for; nothing is created.
bool LockedByAnother(const char* path) {
  if (access(path, F_OK) != 0) return false;
  RecordLock lock(path, 0);
  if (lock.GetFd() < 0) return false;
  return lock.IsWriteLock(0, SEEK_SET, 0) != 0;
}

// Waits while another program holds `path`, a pause of a second at a time:
// true once it is free, false after `pauses` pauses.
bool WaitUntilUnlocked(const char* path, int pauses) {
  // The lock is tested before the first pause and again after the last one, so `pauses` = 5 means
  // six tests and about five seconds; 0 would test once and not wait.
  for (int waited = 0;; ++waited) {
    if (!LockedByAnother(path)) return true;
    if (waited == pauses) return false;
    GkClock().WaitReadable(0, nullptr, 1000);
  }
}

// lstat looks at the name itself, so a symbolic link to a pipe does not count as one.
bool IsFifo(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// stat follows links, so a directory reached through a symbolic link is accepted here, unlike a
// pipe in IsFifo.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes a fresh pipe of this process's own at `path`: whatever was there
// (a pipe left by an earlier process of the same number, or something put
// there by someone else) goes first.
bool MakeOwnPipe(const std::string& path, Fifo* fifo) {
  // With lstat a dangling link is found as well, and unlink then removes the link rather than its
  // target. A path with nothing there goes straight to the creation.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && unlink(path.c_str()) != 0) {
    Log("Cannot remove " + text::Printable(path) + ": ", true);
    return false;
  }
  return fifo->Create(path.c_str(), Fifo::kClientMode) == ST_OK;
}

// The text of a handshake word read from a pipe (up to its NUL).
bool IsWord(const char* text, int length, const char* word) {
  // A negative length counts as no text. Without a NUL, find gives npos and the whole text is
  // kept; 17 bytes holding "SERVER_CONNECTED" and its NUL are compared as 16 characters, without
  // regard to case.
  std::string seen(text, static_cast<size_t>(length > 0 ? length : 0));
  seen = seen.substr(0, seen.find('\0'));
  return strcasecmp(seen.c_str(), word) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// BaseClientCommDevice

BaseClientCommDevice::BaseClientCommDevice(ClientCommController* controller, const char* host, int client_type)
    : CommDevice(controller), controller_(controller), host_(host ? host : ""), client_type_(client_type) {
  // The protocol has to exist before the registration below, because Register asks it whether a
  // code can be polled and would otherwise leave 207 out of the poll group. Virtual calls in a
  // constructor stop at this class, so an override in a derived class is not used here.
  CreateProtocol();
  // The device follows the server's communication state itself.
  BaseClientCommDevice::Register(IC_COMM_STATE, this);
}

BaseClientCommDevice::~BaseClientCommDevice() {
  if (Stream* s = DataStream()) s->Close();
}

int BaseClientCommDevice::CreateProtocol() {
  auto* codec = new GcipProtocol();
  codec->SetLogLimiter(&lines_);
  SetProtocol(codec);
  return ST_OK;
}

// Passing the stream already in place leaves it open; a different one closes the old stream before
// the port is replaced.
void BaseClientCommDevice::SetDataStream(Stream* stream) {
  if (Stream* old = DataStream(); old && old != stream) old->Close();
  SetPort(stream);
}

// Goes directly to the registered observers. The device registered itself for 207 in its
// constructor, so its Update also sees this event and marks it closed.
void BaseClientCommDevice::ServerLost() {
  Event lost(IC_COMM_STATE, COMM_STATE_SERVER_LOST);
  UpdateObj::Update(&lost);
}

// The state is adjusted before the base class handles the event, so whatever the base does with it
// already finds the new state. An event without a value, or with an unlisted state, changes
// nothing here and is still passed on.
int BaseClientCommDevice::Update(Event* event) {
  if (event && event->GetCode() == IC_COMM_STATE && event->GetValue()) {
    switch (std::atoi(event->GetValue())) {
      case COMM_STATE_NO_UPS:
      case COMM_STATE_UPS_LOST:
      case COMM_STATE_PORT_RESET:
        SetCommState(kPollSuspended);
        break;
      case COMM_STATE_COMMUNICATING:
        SetCommState(kCommNormal);
        SetClosed(0);
        break;
      case COMM_STATE_SERVER_LOST:
        SetCommState(kCommSuspended);
        SetClosed(1);
        break;
      default:
        break;
    }
  }
  return CommDevice::Update(event);
}

// The observer is registered first and stays so even if the code cannot be polled, since alerts
// can still bring its values. For a pollable code not yet in the group, an item is added on trial
// and the request rebuilt; if the protocol refuses it, the item is taken out again. The result is
// 0 in both cases.
int BaseClientCommDevice::Register(int code, UpdateObj* observer) {
  UpdateObj::Register(code, observer);
  Protocol* protocol = GetProtocol();
  if (!protocol || !protocol->IsItemAvailable(code)) return ST_OK;
  bool fresh = poll_group_ == nullptr;
  if (!fresh && poll_group_->FindItem(code)) return ST_OK;
  TransactionGroup* group = fresh ? new TransactionGroup(TT_GET) : poll_group_;
  auto* item = new TransactionItem(TT_GET, code, "0");
  group->AddItem(item);
  if (protocol->CheckAndBuild(group) == ST_OK) {
    if (fresh) {
      // A new group is published and handed to the poll list after its request was built, so the
      // poll list is not given a group without a valid request.
      poll_group_ = group;
      AddPollGroup(group, code);
    }
    return ST_OK;
  }
  // RemoveElement merely unlinks the item, hence the separate delete. It must leave the list
  // before a new group is deleted, or the group would still refer to it. An older group is
  // rebuilt, so that its request matches the items left in it.
  group->GetItemList()->RemoveElement(item);
  delete item;
  if (fresh) delete group;
  else protocol->Build(group);
  return ST_OK;
}

// The observer goes first, so that the count covers the others: with two observers of a code the
// first call leaves the item polled, and the second one removes it.
int BaseClientCommDevice::Unregister(int code, UpdateObj* observer) {
  UpdateObj::Unregister(code, observer);
  if (GetDispatcher() && GetDispatcher()->ObserverCount(code) > 0) return ST_OK;
  if (!poll_group_) return ST_OK;
  TransactionItem* item = poll_group_->FindItem(code);
  if (!item) return ST_OK;
  poll_group_->GetItemList()->RemoveElement(item);
  delete item;
  if (poll_group_->GetItemList()->Count() == 0) {
    // The member is cleared before the poll list, which owns the group, lets go of it. No stale
    // pointer remains, and a later Register starts a new group.
    TransactionGroup* group = poll_group_;
    poll_group_ = nullptr;
    RemovePollGroup(group);
  } else if (GetProtocol()) {
    GetProtocol()->Build(poll_group_);
  }
  return ST_OK;
}

// `length` goes in as the room in the buffer and comes back as the number of bytes read. A
// successful read that yields no text, either zero bytes or a leading NUL, is reported as
// ST_NOT_OPEN, so callers may take ST_OK to mean a non-empty text.
int BaseClientCommDevice::ReadData(std::string* text, int capacity, int timeout_ms) {
  text->clear();
  Stream* stream = DataStream();
  if (!stream) return ST_NO_STREAM;
  std::string buffer(static_cast<size_t>(capacity), '\0');
  int length = capacity;
  int status = stream->Read(&buffer[0], length, timeout_ms);
  if (status != ST_OK) return status;
  if (length <= 0) return ST_NOT_OPEN;
  buffer.resize(static_cast<size_t>(length));
  // A pipe's message comes with its NUL.
  *text = buffer.substr(0, buffer.find('\0'));
  return text->empty() ? ST_NOT_OPEN : ST_OK;
}

int BaseClientCommDevice::WriteData(const std::string& text) {
  Stream* stream = DataStream();
  return stream ? stream->Write(text.c_str()) : ST_NO_STREAM;
}

// Write and reply form one exchange. A failed write returns its own status, while a failed read
// becomes ST_NOT_OPEN whatever its cause; the message itself gets ST_DEVICE_CLOSED for both.
int BaseClientCommDevice::SendMessage(Message* message) {
  Stream* stream = DataStream();
  if (!stream) {
    message->SetStatus(ST_DEVICE_CLOSED);
    return ST_WRITE_FAILED;
  }
  int status = stream->Write(message->GetText() ? message->GetText() : "");
  if (status == ST_OK) {
    std::string reply;
    status = ReadData(&reply, kReplyCapacity, kReplyTimeoutMs) == ST_OK ? ST_OK : ST_NOT_OPEN;
    if (status == ST_OK) message->SetReply(reply.c_str());
  }
  if (status == ST_OK) {
    message->SetStatus(ST_OK);
    return ST_OK;
  }
  message->SetStatus(ST_DEVICE_CLOSED);
  // A stream that is already closed raises no further loss event, so requests sent after the close
  // fail without telling the observers again.
  if (stream->GetPortState() != Stream::kClosed) ServerLost();
  return status;
}

int BaseClientCommDevice::Login() {
  std::string local;
  controller_->Get(IC_HOST_NAME, local);
  ClientLogin login(local, client_type_ == kLanmanClient);
  const char* salt = controller_->GetPasswordSalt();
  const char* password = controller_->Password().Get();
  auto write = [this](const std::string& text) { return WriteData(text); };
  auto read = [this](std::string* text, int capacity, int timeout_ms) { return ReadData(text, capacity, timeout_ms); };
  int status = login.Login(write, read, password, salt);
  // The challenge is stored whether or not the login succeeded; a NULL one leaves the earlier
  // value in place.
  SetChallenge(login.GetChallenge());
  // The reason is sought from the plainest cause on: no salt, a salt of an unsuitable kind, a salt
  // that cannot be hashed with, and otherwise an incomplete answer. The NULL test must stay first
  // because the later branches use the salt as text. Other failures are returned without a line
  // here.
  if (status == ST_LOGIN_PART_MISSING) {
    std::string why;
    if (!salt) {
      why = "no login salt is known for it (its discovery reply had none)";
    } else if (!login::AcceptableSalt(salt)) {
      why = "its login salt is of a kind this client does not hash with, or asks for more work than this "
            "host's own password hashes: " + text::Printable(salt);
    } else if (!login::CryptWorks(password, salt)) {
      why = "its login salt cannot be hashed with: " + text::Printable(salt);
    } else {
      why = "its answer to the login was incomplete";
    }
    Log("Cannot log in to server " + text::Printable(host_) + ": " + why);
  }
  return status;
}

// Shares the read and write callbacks' form with Login but hands over neither password nor salt.
int BaseClientCommDevice::RegisterClient() {
  if (!DataStream()) return ST_NO_STREAM;
  std::string local;
  controller_->Get(IC_HOST_NAME, local);
  ClientLogin hello(local, client_type_ == kLanmanClient);
  auto write = [this](const std::string& text) { return WriteData(text); };
  auto read = [this](std::string* text, int capacity, int timeout_ms) { return ReadData(text, capacity, timeout_ms); };
  return hello.RegisterClient(write, read);
}

int BaseClientCommDevice::ParseIncoming(const char* text) {
  // The cast relies on CreateProtocol having installed a GcipProtocol; a device with another
  // protocol must not inherit this method unchanged.
  auto* codec = static_cast<GcipProtocol*>(GetProtocol());
  if (!codec || !text) return ST_INVALID;
  // Delivery has two passes: the events are built completely, then handed out. Items with a status
  // other than ST_OK are skipped, so of three items with a bad second one, the first and third
  // become events.
  std::unique_ptr<TransactionGroup> group(codec->ParseRequest(text));
  if (!group) return ST_INVALID;
  // Only the observers of each code see the values. They are shown, kept
  // and sent back, so they are taken as the link writes them: blanks for
  // what may not travel (line ends do).
  std::vector<std::unique_ptr<Event>> events;
  for (Node* n = group->GetItemList()->Head(); n; n = n->next) {
    auto* item = static_cast<TransactionItem*>(n->element);
    if (item->GetStatus() != ST_OK) continue;
    if (GcipProtocol::MakeWireSafe(item))
      lines_.Log("value that may not travel", "Alert of item " + std::to_string(item->GetCode()) + " from server " +
                                                  text::Printable(host_) + " holds '~' or a TAB; blanks stand for them");
    auto event = std::make_unique<Event>(item->GetCode(), item->GetValue() ? item->GetValue() : "");
    for (Node* a = item->GetAttributeList()->Head(); a; a = a->next) {
      auto* attribute = static_cast<Attribute*>(a->element);
      event->AddAttribute(attribute->GetCode(), attribute->GetValue());
    }
    events.push_back(std::move(event));
  }
  int result = ST_OK;
  for (auto& event : events) {
    result = UpdateObj::Update(event.get());
    // An observer's non-zero result ends the delivery: the remaining events of this text are
    // dropped and that result is returned.
    if (result != ST_OK) break;
  }
  return result;
}

// ---------------------------------------------------------------------------
// ClientCommDevice

ClientCommDevice::ClientCommDevice(ClientCommController* controller, const char* host, int client_type)
    : BaseClientCommDevice(controller, host, client_type) {}

ClientCommDevice::~ClientCommDevice() {
  // The alert task holds a plain pointer to this device and calls into it, so it has to end before
  // the base part is destroyed.
  StopAlertTask();
  RemoveClientPipes();
}

bool ClientCommDevice::UsePipes() { return linkcfg::PipesOnly(linkcfg::UseTcp()); }

Stream* ClientCommDevice::GetAlertStream() {
  // StartAlertTask moves the stream from the member into the task, so at most one of the two
  // places holds it.
  if (alert_stream_) return alert_stream_.get();
  if (alert_thread_) return static_cast<AlertLoop*>(alert_thread_->GetTask())->GetStream();
  return nullptr;
}

int ClientCommDevice::Open() {
  pipes_ = UsePipes();
  int status;
  if (!pipes_) {
    // An unresolved host ends the attempt before a socket is made, leaving the device without
    // streams.
    NetAddr address(GetHostName());
    if (address.GetStatus() != ST_OK || !*address.GetDotted()) {
      Log("Unable to open connection with server " + text::Printable(GetHostName()) + ": its address is unknown");
      SetStatus(ST_SYSCALL_FAILED);
      return ST_SYSCALL_FAILED;
    }
    auto* data = new TcpSocket(address, 1, BaseSocket::kDataPort);
    auto* alert = new TcpSocket(address, 1, BaseSocket::kAlertPort);
    data->Initialize();
    alert->Initialize();
    // From here the device owns both sockets, so the failure paths below need no delete;
    // ConnectTcp finds them again through the members.
    SetDataStream(data);
    alert_stream_.reset(alert);
    status = ConnectTcp();
  } else {
    status = AttachFifo();
    if (status == ST_OK) status = ConnectFifo();
  }
  if (status == ST_OK) {
    std::string state;
    // This first request also tests the link. If it fails, SendMessage reports the loss and Update
    // marks the device closed, which is why IsClosed is looked at before the answer.
    int read = CommDevice::Get(IC_COMM_STATE, state);
    if (IsClosed()) {
      // The server went away during its first answer.
      status = ST_NOT_OPEN;
    } else {
      // An unreadable state or one other than communicating still counts as a successful
      // connection; polling is merely suspended until a 302 event makes Update resume it.
      SetCommState(read == ST_OK && std::atoi(state.c_str()) == COMM_STATE_COMMUNICATING ? kCommNormal
                                                                                        : kPollSuspended);
      if (!GetPollThread()) CreatePollLoop();
      GetPollThread()->Wake();
    }
  }
  SetStatus(status);
  return status;
}

// Works through a fixed chain in which the first failure skips the rest: data connection, alert
// connection, alert task, login. The alert task therefore already runs during the login and has to
// be undone if the login is refused.
int ClientCommDevice::ConnectTcp() {
  if (pipes_) return ST_OK;
  auto* data = static_cast<TcpSocket*>(DataStream());
  auto* alert = static_cast<TcpSocket*>(alert_stream_.get());
  if (!data || !alert) return ST_NO_STREAM;
  if (data->Open() != ST_OK) {
    Log("Unable to open connection with server");
    return ST_OPEN_FAILED;
  }
  int status = data->Connect(kDataConnectMs);
  if (status == ST_OK) status = alert->Open();
  if (status == ST_OK) status = alert->Connect(kAlertConnectMs);
  if (status == ST_OK) status = StartAlertTask();
  if (status == ST_OK) status = Login();
  if (status != ST_OK) {
    // Whichever place holds the alert stream, it gets closed: stopping the task closes a stream it
    // has taken, and the next line covers a failure before the hand-over, when the member is still
    // set.
    StopAlertTask();
    if (alert_stream_) alert_stream_->Close();
    data->Close();
  }
  return status;
}

int ClientCommDevice::StartAlertTask() {
  // Ownership passes from the member to the task, and from the task to the thread object;
  // resetting `alert_thread_` later therefore closes the stream too.
  LinkStream* stream = alert_stream_.release();
  if (!stream) return ST_NO_STREAM;
  auto* loop = new AlertLoop(this, stream);
  alert_thread_ = std::make_unique<Thread>(loop);
  alert_thread_->Start();
  // The process manager watches the descriptor and runs the task when something arrives; its
  // refusal becomes the result, and the callers then stop the task.
  if (gProcessManager) return gProcessManager->AddFile(loop, stream->GetFd());
  return ST_OK;
}

void ClientCommDevice::StopAlertTask() { alert_thread_.reset(); }

int ClientCommDevice::AttachFifo() {
  // Trailing slashes are cut so that the paths below hold a single one: "/x/gk//" becomes "/x/gk",
  // while "/" alone stays as it is.
  std::string dir = GetGrdkeeprTmpDirectory();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string unattached = "Unable to attach to Server";
  // The daemon makes the pipe directory and its pipes; without them there
  // is no daemon to attach to.
  if (!IsDirectory(dir)) {
    Log(unattached + ": no pipe directory " + text::Printable(dir));
    return ST_NO_PROTOCOL;
  }
  // The lock file is looked up in the process's working directory, not in the pipe directory. The
  // wait comes before any pipe is touched.
  if (!WaitUntilUnlocked("./.init_fifo", kLockWaits)) {
    Log(unattached);
    return ST_NO_PROTOCOL;
  }
  const std::string pid = std::to_string(static_cast<long>(getpid()));
  data_path_ = dir + "/d_client." + pid;
  alert_path_ = dir + "/a_client." + pid;
  // One test serves both paths, as "d_client." and "a_client." are equally long. They are cleared
  // on failure so that RemoveClientPipes finds nothing to do.
  if (data_path_.size() > Fifo::kMaxPath) {
    Log(unattached + ": the pipe directory's name is too long: " + text::Printable(dir));
    data_path_.clear();
    alert_path_.clear();
    return ST_NO_PROTOCOL;
  }
  // The daemon's pipes are only written to, and only while the daemon
  // reads them: they are opened for writing alone (and keep their mode),
  // the public ones now, the two the daemon reads a client's answers on
  // once it asks for them.
  Fifo server[4];
  const char* names[4] = {"pub_dlisten", "pub_alisten", "d_fifo", "a_fifo"};
  for (int i = 0; i < 4; ++i) {
    std::string path = dir + "/" + names[i];
    server[i].Name(path.c_str(), 0);
    // The first two pipes must also open for writing, which shows that the daemon reads them. The
    // last two need only exist as pipes here; HandshakeStep opens them.
    if (!IsFifo(path) || (i < 2 && server[i].OpenForWriting() < 0)) {
      Log(unattached + ": nobody listens on " + text::Printable(path));
      for (Fifo& f : server) f.Close();
      return ST_NO_PROTOCOL;
    }
  }
  pub_data_ = std::make_unique<Fifo>(server[0]);
  pub_alert_ = std::make_unique<Fifo>(server[1]);
  Fifo client_data, client_alert;
  // If the second pipe cannot be made, the first one remains for now; its path is already stored,
  // so the destructor removes it.
  if (!MakeOwnPipe(data_path_, &client_data) || !MakeOwnPipe(alert_path_, &client_alert)) {
    Log(unattached);
    for (Fifo& f : server) f.Close();
    return ST_NO_PROTOCOL;
  }
  // Each pair reads from this client's own pipe and writes to the daemon's: data comes in on
  // d_client and goes out on d_fifo, alerts use a_client and a_fifo.
  SetDataStream(new FifoPair(client_data, server[2]));
  alert_stream_ = std::make_unique<FifoPair>(client_alert, server[3]);
  return ST_OK;
}

int ClientCommDevice::HandshakeStep(FifoPair* pair, const char* failure) {
  char buffer[kHandshakeCapacity + 1] = {};
  int length = kHandshakeCapacity;
  int status = pair->Read(buffer, length, kHandshakeReadMs);
  // The order of the conditions is the handshake itself: the server's word must arrive before the
  // output pipe is opened, and the client's word can go out after that. The first condition that
  // fails skips the rest.
  if (status == ST_OK && IsWord(buffer, length, kServerWord) && pair->GetOutput().OpenForWriting() >= 0 &&
      pair->Write(kClientWord) == ST_OK)
    return ST_OK;
  Log(failure);
  return ST_HANDSHAKE_FAILED;
}

int ClientCommDevice::ConnectFifo() {
  auto* data = static_cast<FifoPair*>(DataStream());
  auto* alert = static_cast<FifoPair*>(alert_stream_.get());
  if (!data || !alert || !pub_data_ || !pub_alert_) return ST_HANDSHAKE_FAILED;
  const char* unconnected = "Unable to make data and alert connections";
  if (!WaitUntilUnlocked("./.fifo_connect", kLockWaits)) {
    Log(unconnected);
    return ST_HANDSHAKE_FAILED;
  }
  // Both of the client's pipes are opened before their names are announced, since a pipe without a
  // reader cannot be opened for writing without blocking. The server may answer as soon as it has
  // read a name.
  if (data->GetInput().Open() < 0 || alert->GetInput().Open() < 0) {
    Log(unconnected);
    return ST_HANDSHAKE_FAILED;
  }
  // The input halves were opened directly, past the pair, so the pair's own state has to be set by
  // hand.
  data->SetPortState(Stream::kOpen);
  alert->SetPortState(Stream::kOpen);
  int status = pub_data_->Write(data_path_.c_str());
  if (status == ST_OK) status = pub_alert_->Write(alert_path_.c_str());
  // The announcements are made: the public pipes are not needed again.
  pub_data_->Close();
  pub_alert_->Close();
  if (status != ST_OK) {
    Log(unconnected);
    return ST_HANDSHAKE_FAILED;
  }
  status = HandshakeStep(data, "Client could not verify data connection");
  if (status == ST_OK) status = HandshakeStep(alert, "Client could not verify alert connection");
  if (status != ST_OK) return ST_HANDSHAKE_FAILED;
  // The alert task starts after the alert handshake; started earlier, it could read the server's
  // word from the pipe and treat it as an alert.
  status = StartAlertTask();
  if (status == ST_OK) status = RegisterClient();
  if (status != ST_OK) StopAlertTask();
  return status;
}

void ClientCommDevice::RemoveClientPipes() {
  // The server removes them once the handshake is verified; after a failed
  // one they are still ours to remove.
  for (const std::string& path : {data_path_, alert_path_}) {
    // A path is removed if it still names a pipe belonging to this process's effective user; a
    // file of another kind or owner that took the name is left alone.
    struct stat st;
    if (!path.empty() && lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid())
      unlink(path.c_str());
  }
}

// ---------------------------------------------------------------------------
// AlertLoop

AlertLoop::AlertLoop(BaseClientCommDevice* device, LinkStream* stream) : device_(device), stream_(stream) {
  if (stream_ && stream_->GetPortState() == Stream::kClosed) stream_->Open();
  SetName("Alert Loop");
}

AlertLoop::~AlertLoop() {
  if (stream_) stream_->Close();
}

int AlertLoop::Dispatch(const char* text, int size) {
  // The text need not end in a NUL, as the copy is limited by `size`; a size of 0 or less gives an
  // empty text. A NUL inside the message ends it for the parser.
  return device_->ParseIncoming(std::string(text, size > 0 ? static_cast<size_t>(size) : 0).c_str());
}

int AlertLoop::Run() {
  if (!stream_ || lost_) return Signal();
  // What has come, without waiting; every whole message of it goes to the
  // device. The rest of a message cut between two reads waits for its end.
  bool alive = stream_->Gather(kGatherLimit);
  std::string message;
  // The loop runs even when Gather found the stream closed, so whole messages that came before the
  // close reach the observers ahead of the loss. An overlong message is dropped and reading goes
  // on, but without a length the start of the next message cannot be found, so the stream is given
  // up.
  for (;;) {
    LinkStream::Input input = stream_->NextMessage(&message);
    if (input == LinkStream::kNothing) break;
    if (input == LinkStream::kMessage) {
      Dispatch(message.data(), static_cast<int>(message.size()));
    } else if (input == LinkStream::kOverlong) {
      Log("Alert dropped: longer than the link carries");
    } else {
      Log("The server's alerts cannot be read any more: a message without its length");
      alive = false;
      break;
    }
  }
  if (!alive) {
    // The server closed its end: it is gone. Told once; the descriptor is
    // watched no more.
    lost_ = true;
    // The watch ends before the loss is told, because a descriptor at its end stays readable and
    // would run the task again and again. The controller leaves the teardown to its timer, so this
    // task is not deleted while it is still running.
    if (gProcessManager) gProcessManager->RemoveFile(this, stream_->GetFd());
    device_->ServerLost();
  }
  return Signal();
}
