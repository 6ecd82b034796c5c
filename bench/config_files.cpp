// The cost of configuration and log files, on the real file system:
//   - a read by code with no in-memory copy (one open and scan of the file),
//   - a change (the whole file rewritten and put in place),
//   - loading a full 750 kB log for paging,
//   - appending to a log at its size limit, by roll percentage (0 drops
//     at least a tenth, as 10 does).
//
//   gk_bench_files [directory, default /tmp]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/file.h"
#include "common/logfile.h"

namespace {

using Clock = std::chrono::steady_clock;

void Report(const char* what, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  std::printf("%-40s median %8.1f us   worst %8.1f us   (%zu runs)\n", what, us[us.size() / 2], us.back(), us.size());
}

template <typename F>
std::vector<double> Time(int runs, F f) {
  std::vector<double> us;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f(i);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return us;
}

long MaxRssKb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = argc > 1 ? argv[1] : "/tmp";
  std::string dir = base + "/gkbench.XXXXXX";
  if (!mkdtemp(dir.data())) return 1;
  std::string ini = dir + "/gridkeeper.ini";

  // About 300 lines: every section of the table with its keys, then the
  // asked-for key near the end.
  FILE* f = fopen(ini.c_str(), "w");
  std::string last;
  for (size_t i = 0; i < kItemTableRows; ++i) {
    if (last != kItemTable[i].section) {
      last = kItemTable[i].section;
      std::fprintf(f, "\n[%s]\n", last.c_str());
    }
    std::fprintf(f, " %s = %s\n", kItemTable[i].key, kItemTable[i].default_value);
  }
  for (int i = 0; i < 40; ++i) std::fprintf(f, "; comment line %d\n", i);
  fclose(f);

  {
    IniConfigManager config(ini.c_str());
    config.ReleaseComponents();
    std::string v;
    auto get = Time(2000, [&](int) { config.Get(Cfg(405), v); });
    Report("Get by code from the file (mode 0)", get);
    auto set = Time(200, [&](int i) { config.Set(Cfg(172), std::to_string(i).c_str()); });
    Report("Set by code (rewrite of the file)", set);
  }

  std::string log = dir + "/gridkeeper.log";
  f = fopen(log.c_str(), "w");
  for (long n = 0; n < 750000;) n += std::fprintf(f, "%06ld 01/01/27 00:00:00 UPS on battery power (line failed)\n", n);
  fclose(f);
  long rss0 = MaxRssKb();
  DelimitedFile view(log.c_str(), "a", '\n');
  auto load = Time(20, [&](int) { view.ReadAll(); });
  Report("ReadAll of a 750 kB log", load);
  std::printf("%-40s %ld kB more peak memory\n", "ReadAll of a 750 kB log", MaxRssKb() - rss0);

  for (int percent : {0, 10, 30}) {
    std::string rolled = dir + "/rolled" + std::to_string(percent) + ".log";
    LogFile at_limit(rolled.c_str(), "a", '\n', "Id     Date     Time     Event\n", 50000, percent);
    for (int i = 0; i < 1000; ++i) at_limit.Append("100000 01/01/27 00:00:00 UPS on battery power (line failed)");
    auto appends = Time(2000, [&](int) {
      at_limit.Append("100000 01/01/27 00:00:00 UPS on battery power (line failed)");
    });
    std::string what = "Append at a 50 kB limit, roll " + std::to_string(percent) + "%";
    double total = 0;
    for (double us : appends) total += us;
    std::printf("%-40s mean %8.1f us\n", what.c_str(), total / appends.size());
  }

  std::string cmd = "rm -rf '" + dir + "'";
  return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
