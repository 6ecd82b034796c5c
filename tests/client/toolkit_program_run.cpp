// xgridkeeper started where no X server answers: its user must read one
// line, the program's own, saying that there is no display, and the program
// must fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempinstall.h"

namespace {

// A display number with no server behind it on this machine.
std::string UnservedDisplay() {
  for (int n = 4242; n < 4342; ++n) {
    struct stat st;
    if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0) return ":" + std::to_string(n);
  }
  return ":4342";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(XGridkeeperWithoutADisplay, TheUserReadsOneLineFromTheProgramAndItFails) {
  const std::string unserved = UnservedDisplay();
  struct Case {
    const char* name;
    const char* display;  // nullptr: DISPLAY unset
  };
  const Case cases[] = {
      {"DISPLAY names no server", unserved.c_str()},
      {"DISPLAY unset", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gktest::TempInstall inst;
    gktest::ScopedEnv display("DISPLAY", c.display);
    const std::string out_path = inst.InWork("output.txt");
    gktest::ForkedChild child([&](gktest::ForkedChild&) {
      int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return 126;
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
      execl(GK_XGRIDKEEPER_PATH, GK_XGRIDKEEPER_PATH, static_cast<char*>(nullptr));
      return 127;
    });
    EXPECT_EQ(child.Wait(), 1);
    std::vector<std::string> lines = Lines(gktest::ReadFile(out_path));
    ASSERT_EQ(lines.size(), 1u) << gktest::ReadFile(out_path);
    EXPECT_EQ(lines[0], std::string(GK_XGRIDKEEPER_PATH) + ": cannot open the display");
  }
}

}  // namespace
