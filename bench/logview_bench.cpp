// The event log viewer filling its list from a long log, on the Motif
// toolkit (a private X server is started when there is no display): the
// time to read and show logs of growing length, and the time per row, which
// stays about the same when the reading is linear in the log's length. The
// log is served in pages of five lines as the daemon serves it, without a
// link, so only the client's side is timed.
//   build/bench/gk_bench_logview [largest number of lines, default 16000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/dialogs/dialog.h"
#include "client/dialogs/listcontrols.h"
#include "client/dialogs/logdialogs.h"
#include "client/toolkit/xvtl_test.h"
#include "common/transact.h"
#include "tests/client/toolkit_support.h"

namespace {

// A viewer that reads from a log in memory, paged as the daemon pages it.
class BenchViewer : public XVTEventLogDialog {
 public:
  explicit BenchViewer(const std::vector<std::string>& lines) : XVTEventLogDialog(nullptr), lines_(lines) {}

  int GetGroup(TransactionGroup* group) override {
    for (TransactionItem* item = group->FirstItem(); item; item = group->NextItem()) {
      size_t start = static_cast<size_t>(std::atoi(item->GetValue() ? item->GetValue() : ""));
      std::string page;
      for (size_t i = start; i < start + 5 && i < lines_.size(); ++i) page += lines_[i] + "\n";
      item->SetValue(page.empty() ? "0" : page.c_str());
    }
    return 0;
  }
  int Set(int, const char*) override { return 0; }
  int FillList() override {
    auto begin = std::chrono::steady_clock::now();
    int st = XVTEventLogDialog::FillList();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    rows = GetList() ? static_cast<size_t>(xvt_list_count_all(GetList()->GetWindow())) : 0;
    return st;
  }

  double seconds = 0;
  size_t rows = 0;

 private:
  const std::vector<std::string>& lines_;
};

std::vector<std::string> EventLog(int count) {
  std::vector<std::string> lines = {"Id     Date     Time     Event"};
  for (int i = 1; i < count; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "2001%02d 12/27/26 %02d:%02d:%02d Power failed at ups-host: blackout (%d)",
                  i % 100, i / 3600 % 24, i / 60 % 60, i % 60, i);
    lines.push_back(line);
  }
  return lines;
}

// Closes the viewer as soon as its loop is idle, once it has read the log.
int CloseWhenShown(void*) {
  WINDOW dlg = xvtl_test_find_dialog(XVTEventLogDialog::kRid);
  if (dlg == NULL_WIN) return 0;
  return xvtl_test_click(xvt_win_get_ctl(dlg, kIdOk)) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int largest = argc > 1 ? std::atoi(argv[1]) : 16000;
  std::string why;
  if (!gktest::EnsureDisplay(&why)) {
    std::fprintf(stderr, "no display: %s\n", why.c_str());
    return 1;
  }
  std::printf("%8s %10s %12s\n", "lines", "seconds", "us per row");
  for (int count = 1000; count <= largest; count *= 2) {
    std::vector<std::string> lines = EventLog(count);
    double seconds = 0;
    size_t rows = 0;
    gktest::RunApp([&](WINDOW) {
      xvtl_test_on_idle(&CloseWhenShown, nullptr);
      BenchViewer viewer(lines);
      viewer.Run();
      xvtl_test_on_idle(nullptr, nullptr);
      seconds = viewer.seconds;
      rows = viewer.rows;
    });
    if (rows != lines.size()) {
      std::fprintf(stderr, "%zu rows shown of %zu lines\n", rows, lines.size());
      return 1;
    }
    std::printf("%8d %10.3f %12.1f\n", count, seconds, seconds * 1e6 / count);
    std::fflush(stdout);
  }
  return 0;
}
