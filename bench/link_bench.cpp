// Requests per second and the 50th and 99th percentile latency of Get
// requests over the link on loopback, for 1, 16 and the client limit of
// logged-in clients, then the same while one hostile peer stalls: one that
// sent half a message and one that stopped reading its replies.
//   bench_link [seconds per run, default 2] [client counts, default 1 16 32]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "comm/gcip.h"
#include "common/accountdb.h"
#include "comm/login.h"
#include "comm/srvctrl.h"
#include "tests/comm/e2e.h"
#include "tests/peer/gcippeer.h"

namespace {

constexpr const char kHash[] = "$1$abcdefgh$cHJi5PXp/ki/ktXzqlk6I1";
// The same text that kHash begins with, up to its last dollar sign, so the two constants have to
// change together for the logins in Run to succeed.
constexpr const char kSalt[] = "$1$abcdefgh$";

// The product account with a known password ("secret").
class BenchAccounts : public AccountDb {
 public:
  bool FindAccount(const char*, AccountIdentity*) override { return false; }
  bool PasswordField(const char*, SecretText*) override { return false; }
  // The one lookup that can succeed, and only for kProductAccount; every other name gets false and
  // leaves out untouched.
  bool ShadowHash(const char* name, SecretText* out) override {
    if (std::string(name) != kProductAccount) return false;
    out->Assign(kHash);
    return true;
  }
};

struct Result {
  double rps = 0;
  double p50_us = 0, p99_us = 0;
  long failures = 0;
};

// Each call builds its own server and logs in the hostile peers before the measured clients, so
// they already hold their places when timing starts. The client threads then send one request
// after another until stop is set, and their samples are merged into one list for the percentiles.
Result Run(int clients, bool hostile, double seconds) {
  gke2e::Served served("YES", "127.0.0.1", 0, 0);
  served.app.values = {{4, "230.4"}, {6, "99"}};
  // Two extra places for stall and sink, so 16 measured clients need a limit of 18.
  served.Controller().SetClientLimit(clients + (hostile ? 2 : 0));
  served.Start();
  int dp = served.DataPort(), ap = served.AlertPort();

  gkpeer::Peer stall, sink;
  if (hostile) {
    stall.Connect("127.0.0.1", dp, ap);
    stall.Login("secret", kSalt);
    gkpeer::WriteAll(stall.DataFd(), "500|1|public|0|5|0|0|4~");  // and never the rest
    sink.Connect("127.0.0.1", dp, ap);
    sink.Login("secret", kSalt);
  }
  std::vector<std::unique_ptr<gkpeer::Peer>> peers;
  for (int i = 0; i < clients; ++i) {
    peers.push_back(std::make_unique<gkpeer::Peer>());
    // A failed connection becomes -1 and so takes the same exit as a refused login.
    int st = peers.back()->Connect("127.0.0.1", dp, ap) ? peers.back()->Login("secret", kSalt) : -1;
    if (st != 0) {
      std::fprintf(stderr, "client %d could not log in: %d\n", i, st);
      std::exit(1);
    }
  }
  // Asks for the two codes given values above, 4 and 6. The 24 equals the length of the literal
  // appended to the prefix, so keep them equal when editing the request.
  std::string get = GcipProtocol::Prefix(24) + "|1|public|0|5|0|0|4~|6~|";
  std::mutex mu;
  std::vector<double> latencies;
  std::atomic<long> failures{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  auto start = std::chrono::steady_clock::now();
  for (auto& p : peers) {
    // The peer pointer is copied because p changes with each pass; the rest is captured by
    // reference, which holds because the threads are joined before Run returns.
    threads.emplace_back([&, peer = p.get()] {
      std::vector<double> mine;
      std::string reply;
      while (!stop) {
        auto t0 = std::chrono::steady_clock::now();
        if (peer->Exchange(get, &reply, 9000) != 0) {
          // A failed exchange ends this client's thread, so failures counts each client at most
          // once and the failed attempt adds no latency sample.
          ++failures;
          break;
        }
        mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      }
      std::lock_guard<std::mutex> g(mu);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  std::thread flood;
  if (hostile) {
    // Replies to sink are never read. MSG_DONTWAIT keeps a full socket from blocking send, so the
    // loop still sees stop.
    flood = std::thread([&] {
      while (!stop) send(sink.DataFd(), get.data(), get.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  if (flood.joinable()) flood.join();
  // Taken after the joins, because exchanges still in flight when stop was set are counted too.
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  served.Stop();

  Result r;
  std::sort(latencies.begin(), latencies.end());
  r.rps = latencies.size() / elapsed;
  if (!latencies.empty()) {
    r.p50_us = latencies[latencies.size() / 2];
    // With 200 sorted samples, p50 is index 100 and p99 is index 198.
    r.p99_us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
  r.failures = failures;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  BenchAccounts accounts;
  SetGkAccountDb(&accounts);
  // Setting BENCH_VERBOSE keeps stderr, where Run also reports failed logins.
  if (!std::getenv("BENCH_VERBOSE")) std::freopen("/dev/null", "w", stderr);  // the hostile peers' error lines
  std::printf("%-8s %-8s %12s %10s %10s %8s\n", "clients", "hostile", "requests/s", "p50 us", "p99 us", "failed");
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 16, ServerCommController::kDefaultClientLimit};
  for (bool hostile : {false, true}) {
    for (int clients : counts) {
      Result r = Run(clients, hostile, seconds);
      std::printf("%-8d %-8s %12.0f %10.1f %10.1f %8ld\n", clients, hostile ? "yes" : "no", r.rps, r.p50_us, r.p99_us,
                  r.failures);
      std::fflush(stdout);
    }
  }
  return 0;
}
