// A served link for end-to-end tests: a fake application, the
// client-serving controller and the runtime's loop in a thread of its own,
// and ways to act inside that loop.
#ifndef GK_TESTS_COMM_E2E_H
#define GK_TESTS_COMM_E2E_H

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/listener.h"
#include "comm/srvctrl.h"
#include "common/procmgr.h"

namespace gke2e {

// An application that answers Get from a table and records Sets.
class App : public UpdateObj {
 public:
  int Get(int code, std::string& value) override {
    std::lock_guard<std::mutex> g(mu);
    auto it = values.find(code);
    if (it == values.end()) return ST_NO_NODE;
    value = it->second;
    return statuses.count(code) ? statuses[code] : ST_OK;
  }
  int Set(int code, const char* value) override {
    std::lock_guard<std::mutex> g(mu);
    sets.push_back(std::to_string(code) + "=" + (value ? value : ""));
    return statuses.count(code) ? statuses[code] : ST_OK;
  }
  std::mutex mu;
  std::map<int, std::string> values;
  std::map<int, int> statuses;
  std::vector<std::string> sets;
};

// Runs functions inside the loop, posted from the test's thread.
class Inbox : public Threadable {
 public:
  Inbox() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) { SetName("Test Inbox"); }
  ~Inbox() override { close(fd_); }
  int Fd() const { return fd_; }
  void Post(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> g(mu_);
      queue_.push_back(std::move(f));
    }
    uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
  }
  int Run() override {
    uint64_t n;
    (void)!read(fd_, &n, sizeof n);
    std::vector<std::function<void()>> todo;
    {
      std::lock_guard<std::mutex> g(mu_);
      todo.swap(queue_);
    }
    for (auto& f : todo) f();
    return 0;
  }

 private:
  int fd_;
  std::mutex mu_;
  std::vector<std::function<void()>> queue_;
};

class Served {
 public:
  // `use_tcp` is the [Network] UseTCP value; `address` "" for any address.
  Served(const std::string& use_tcp, const std::string& address, int data_port, int alert_port,
         const std::string& pipe_dir = "")
      : pm_(ProcessManager::kLoop), controller_(&app) {
    controller_.SetUseTcp(use_tcp);
    controller_.SetTcpEndpoint(address, data_port, alert_port);
    controller_.SetPipeDirectory(pipe_dir);
    controller_.SetHostName("daemonhost");
    inbox_ = new Inbox();
    inbox_thread_ = std::make_unique<Thread>(inbox_);
    inbox_thread_->Start();
    pm_.AddFile(inbox_, inbox_->Fd());
    open_status = controller_.Open();
  }
  ~Served() { Stop(); }

  void Start() {
    if (!loop_.joinable()) loop_ = std::thread([this] { pm_.Run(); });
  }
  void Stop() {
    if (loop_.joinable()) {
      inbox_->Post([this] { pm_.Stop(); });
      loop_.join();
    }
  }
  // Runs `f` in the loop and waits for it.
  void InLoop(std::function<void()> f) {
    std::mutex m;
    std::unique_lock<std::mutex> lock(m);
    std::condition_variable done;
    bool finished = false;
    inbox_->Post([&] {
      f();
      std::lock_guard<std::mutex> g(m);
      finished = true;
      done.notify_one();
    });
    done.wait(lock, [&] { return finished; });
  }
  int DataPort() {
    auto* l = dynamic_cast<TcpListener*>(controller_.GetListener());
    return l ? l->DataPort() : -1;
  }
  int AlertPort() {
    auto* l = dynamic_cast<TcpListener*>(controller_.GetListener());
    return l ? l->AlertPort() : -1;
  }
  ServerCommController& Controller() { return controller_; }
  ProcessManager& Manager() { return pm_; }
  Inbox* GetInbox() { return inbox_; }

  App app;
  int open_status = -1;

 private:
  ProcessManager pm_;
  ServerCommController controller_;
  Inbox* inbox_;
  std::unique_ptr<Thread> inbox_thread_;
  std::thread loop_;
};

}  // namespace gke2e

#endif
