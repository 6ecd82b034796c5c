// The link's message parser: any text read as a request, and any text read
// as the reply to a request.
//
// Input: a first byte choosing the reading, then the text.
//   even: the text is a request (the server's reading). A request read
//         whole is written again and read back: the written text carries its
//         own length, reads back whole and writes as the same text again, and
//         every item keeps its code, type, attributes and (made fit to
//         travel) its value.
//   odd:  the text up to its first line feed is a request, the rest the
//         reply to it (the client's reading). The reply changes nothing but
//         the request's items and header: no item is added or lost, every
//         code stays, and a reply that is not read whole says so.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/gcip.h"
#include "common/message.h"
#include "common/transact.h"
#include "tests/fuzz/fuzzing.h"

namespace {

using gkfuzz::Shown;

constexpr size_t kMaxText = 4096;

std::string Describe(const TransactionGroup* g) { return Shown(GcipProtocol::Text(g)); }

void CheckRequest(GcipProtocol& protocol, const std::string& text) {
  std::unique_ptr<TransactionGroup> group(protocol.ParseRequest(text.c_str()));
  if (!group) return;
  FUZZ_CHECK(group->GetType() >= GcipProtocol::kMinType && group->GetType() <= GcipProtocol::kMaxType,
             "a request of type " + std::to_string(group->GetType()) + " was read from " + Shown(text));
  if (!protocol.LastParseComplete()) return;

  std::string written = GcipProtocol::Text(group.get());
  size_t bar = written.find('|');
  FUZZ_CHECK(bar != std::string::npos && std::strtoul(written.substr(0, bar).c_str(), nullptr, 10) == written.size(),
             "the written text " + Shown(written) + " does not carry its own length");
  FUZZ_CHECK(static_cast<int>(written.size() - bar) == GcipProtocol::BodyLength(group.get()),
             "BodyLength disagrees with the text written: " + Shown(written));

  std::unique_ptr<TransactionGroup> again(protocol.ParseRequest(written.c_str()));
  FUZZ_CHECK(again && protocol.LastParseComplete(),
             "the written text " + Shown(written) + " of the request " + Shown(text) + " does not read back whole");
  std::string rewritten = GcipProtocol::Text(again.get());
  FUZZ_CHECK(rewritten == written,
             "the request " + Shown(text) + " writes as " + Shown(written) + " but that reads back as " + Shown(rewritten));

  FUZZ_CHECK(group->GetItemList()->Count() == again->GetItemList()->Count(),
             "items lost between " + Shown(text) + " and " + Shown(written));
  Node* b = again->GetItemList()->Head();
  for (Node* a = group->GetItemList()->Head(); a && b; a = a->next, b = b->next) {
    auto* x = static_cast<TransactionItem*>(a->element);
    auto* y = static_cast<TransactionItem*>(b->element);
    FUZZ_CHECK(x->GetCode() == y->GetCode() && x->GetType() == y->GetType() &&
                   GcipProtocol::WireSafe(x->GetValue()) == (y->GetValue() ? y->GetValue() : "") &&
                   x->GetAttributeList()->Count() == y->GetAttributeList()->Count(),
               "item " + std::to_string(x->GetCode()) + " changed between " + Shown(text) + " and " + Shown(written));
    FUZZ_CHECK(GcipProtocol::IsWireSafe(y->GetValue()),
               "a value read back from a written text holds what may not travel: " + Shown(written));
  }
}

void CheckReply(GcipProtocol& protocol, const std::string& request, const std::string& reply) {
  std::unique_ptr<TransactionGroup> group(protocol.ParseRequest(request.c_str()));
  if (!group) return;
  std::string before = Describe(group.get());
  std::vector<int> codes;
  for (Node* n = group->GetItemList()->Head(); n; n = n->next)
    codes.push_back(static_cast<TransactionItem*>(n->element)->GetCode());

  protocol.Build(group.get());
  auto* message = static_cast<Message*>(group->GetChildList()->First());
  FUZZ_CHECK(message, "Build made no message");
  message->SetReply(reply.c_str());
  protocol.SetCurrentGroup(group.get());
  int r = protocol.ParseResponse(message, nullptr, nullptr);
  protocol.SetCurrentGroup(nullptr);
  FUZZ_CHECK(r == ST_OK || r == ST_NO_NODE, "ParseResponse answered " + std::to_string(r));

  size_t i = 0;
  for (Node* n = group->GetItemList()->Head(); n; n = n->next, ++i) {
    auto* item = static_cast<TransactionItem*>(n->element);
    FUZZ_CHECK(i < codes.size() && item->GetCode() == codes[i],
               "the reply " + Shown(reply) + " changed the items of " + before + " into " + Describe(group.get()));
  }
  FUZZ_CHECK(i == codes.size(), "the reply " + Shown(reply) + " dropped items of " + before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gkfuzz::BeginInput();
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kMaxText));
  // The link hands the parser C texts: a NUL ends the text.
  text.resize(std::strlen(text.c_str()));
  static GcipProtocol* protocol = new GcipProtocol();
  if ((data[0] & 1) == 0) {
    CheckRequest(*protocol, text);
  } else {
    size_t nl = text.find('\n');
    if (nl == std::string::npos) return 0;
    CheckReply(*protocol, text.substr(0, nl), text.substr(nl + 1));
  }
  return 0;
}
