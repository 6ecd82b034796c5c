// Helpers of the UPS-layer tests: replies parsed by the command table's own
// parameters, events written as text, and exchanges carried out against the
// simulator's state machine in-process.
#ifndef GK_TESTS_UPS_UPSTEST_H
#define GK_TESTS_UPS_UPSTEST_H

#include <algorithm>
#include <string>
#include <vector>

#include "common/event.h"
#include "common/message.h"
#include "common/qlist.h"
#include "common/transact.h"
#include "tests/sim/simline.h"
#include "ups/tellwire.h"
#include "ups/upscodes.h"

namespace upstest {

// "code:value", with "/cause" when the event has a bypass cause.
inline std::vector<std::string> EventTexts(List* alerts) {
  std::vector<std::string> out;
  for (Node* n = alerts->Head(); n; n = n->next) {
    auto* e = static_cast<Event*>(n->element);
    std::string t = std::to_string(e->GetCode()) + ":" + (e->GetValue() ? e->GetValue() : "");
    if (const char* cause = e->GetAttribute(IC_BYPASS_CAUSE)) t += std::string("/") + cause;
    out.push_back(t);
  }
  return out;
}

// Carries out groups the way the communication device does: each message
// written and read on the line, parsed, its follow-ups depth first.
class LineRunner {
 public:
  LineRunner(TellwireProtocol* protocol, upssim::SimLine* line) : protocol_(protocol), line_(line) {}
  ~LineRunner() { alerts_.ClearAndDelete(); }

  int Send(Message* m) {
    m->SetStatus(ST_OK);
    const char* text = m->GetText() ? m->GetText() : "";
    line_->Write(text, std::max(70, m->GetCharDelay()), 70);
    std::string reply;
    if (line_->Read(&reply, m->GetTimeout()) != ST_OK) {
      int judged = protocol_->ParseValue(m, "");
      if (judged != ST_OK) {
        m->SetStatus(judged == UPS_ACCESSORY_SILENT ? judged : UPS_NO_REPLY);
        return m->GetStatus();
      }
    }
    m->SetReply(reply.c_str());
    return ST_OK;
  }

  int Transact(List* messages) {
    for (Node* n = messages->Head(); n; n = n->next) {
      auto* m = static_cast<Message*>(n->element);
      if (int st = Send(m)) return st;
      List follow_ups;
      protocol_->ParseResponse(m, &alerts_, &follow_ups);
      int result = m->GetStatus();
      if (result == ST_OK && follow_ups.Count() > 0) result = Transact(&follow_ups);
      follow_ups.ClearAndDelete();
      if (result != ST_OK) return result;
    }
    return ST_OK;
  }

  // One item; answers the status and, for a Get, the value.
  int Run(int type, int code, const char* value, std::string* out = nullptr) {
    TransactionGroup group(type);
    auto* item = new TransactionItem(type, code, value);
    group.AddItem(item);
    int r = protocol_->Build(&group);
    if (r != ST_OK) return r;
    protocol_->SetCurrentGroup(&group);
    r = Transact(group.GetChildList());
    protocol_->SetCurrentGroup(nullptr);
    if (out && item->GetValue()) *out = item->GetValue();
    return r != ST_OK ? r : item->GetStatus();
  }
  int Set(int code, const char* value) { return Run(TT_SET, code, value); }
  int Get(int code, std::string* out) { return Run(TT_GET, code, "", out); }

  List* Alerts() { return &alerts_; }

 private:
  TellwireProtocol* protocol_;
  upssim::SimLine* line_;
  List alerts_;
};

}  // namespace upstest

#endif
