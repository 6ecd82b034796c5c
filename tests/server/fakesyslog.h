// A system log that keeps the messages it is given, installed while it lives.
#ifndef GK_TESTS_SERVER_FAKESYSLOG_H
#define GK_TESTS_SERVER_FAKESYSLOG_H

#include <string>
#include <utility>
#include <vector>

#include "server/syslogsink.h"

namespace gktest {

class FakeSyslog : public SyslogSink {
 public:
  FakeSyslog() { SetGkSyslog(this); }
  ~FakeSyslog() override { SetGkSyslog(nullptr); }
  void Send(int priority, const char* text) override { messages.emplace_back(priority, text ? text : ""); }
  std::vector<std::pair<int, std::string>> messages;
};

}  // namespace gktest

#endif
