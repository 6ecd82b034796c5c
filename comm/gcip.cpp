/*
 * Turns transaction groups into the "|"-separated text of the link and reads such text back.
 * Building joins a length prefix, a header and the items, and stores the result in the group's
 * first child message. Parsing takes the header field by field, then hands the rest to one segment
 * scanner that requests and replies share. A request yields a new group, while a reply is written
 * into the current group, which must be set beforehand. Build and both parsers ask CarriesStatus
 * which header fields a type has, so a change there alters writing and reading together.
 */
#include "comm/gcip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "comm/loglimit.h"
#include "comm/textutil.h"
#include "common/errlog.h"
#include "common/message.h"
#include "common/transact.h"
#include "ups/cmdtable.h"

namespace {

constexpr const char kSource[] = "gcip";
constexpr const char kBadGroup[] = "Internal Error: Bad Transaction Group";
constexpr const char kBadMessage[] = "Internal Error: Bad Message";
// Highest item or attribute code accepted from a text, which keeps the casts from long to int
// below lossless.
constexpr long kMaxCode = 99999;

// Reads "|"-separated fields of a text from a position on.
class FieldReader {
 public:
  // Keeps a reference to the text, not a copy, so the string must outlive the reader.
  FieldReader(const std::string& text, size_t pos) : text_(text), pos_(pos) {}
  // The next field up to its "|"; false (nothing consumed) when no "|" ends it.
  bool Next(std::string& field) {
    size_t bar = text_.find('|', pos_);
    if (bar == std::string::npos) return false;
    field.assign(text_, pos_, bar - pos_);
    pos_ = bar + 1;
    return true;
  }
  // A field that is no number within max is still consumed: Next has already moved the position,
  // so a caller cannot read it again as text.
  bool NextNumber(long max, long* value) {
    std::string field;
    return Next(field) && text::ParseDecimal(field, max, value);
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  size_t Pos() const { return pos_; }

 private:
  const std::string& text_;
  size_t pos_;
};

// The header fields common to requests and replies.
struct Header {
  std::string version;
  std::string community;
  // ReadHeader leaves this at 0. The parsers fill it in once CheckType has accepted the type text.
  int type = 0;
};

// Skips the length prefix (the decimal text before the first "|") and reads
// version, community and type, each at least one character.
bool ReadHeader(FieldReader& fields, Header& header, std::string& type) {
  std::string prefix;
  // The prefix must be a number up to 9999, but its value is dropped here and not compared with
  // the length of the text.
  if (!fields.Next(prefix) || !text::ParseDecimal(prefix, 9999, nullptr)) return false;
  if (!fields.Next(header.version) || header.version.empty()) return false;
  if (!fields.Next(header.community) || header.community.empty()) return false;
  if (!fields.Next(type) || type.empty()) return false;
  return true;
}

// One item segment: code {TAB acode "~" avalue} "~" value.
struct Segment {
  int code = 0;
  std::vector<std::pair<int, std::string>> attributes;
  std::string value;
};

// Example: "12<TAB>3~ab~xy" gives code 12, attribute 3 with "ab", and value "xy". Without
// attributes, "12~a~b" gives code 12 and value "a~b", since the first "~" after the code ends the
// scan.
bool ScanSegment(const std::string& seg, Segment& out) {
  size_t p = seg.find_first_of("\t~");
  if (p == std::string::npos) return false;
  long code = 0;
  if (!text::ParseDecimal(seg.substr(0, p), kMaxCode, &code)) return false;
  out.code = static_cast<int>(code);
  size_t pos = p;
  // On each pass pos stands on a TAB, which opens another attribute, or on the "~" that opens the
  // value, so indexing seg here stays in range.
  while (seg[pos] == '\t') {
    ++pos;
    size_t tilde = seg.find('~', pos);
    if (tilde == std::string::npos) return false;
    long acode = 0;
    if (!text::ParseDecimal(seg.substr(pos, tilde - pos), kMaxCode, &acode)) return false;
    pos = tilde + 1;
    size_t end = seg.find_first_of("\t~", pos);
    if (end == std::string::npos) return false;  // the item's own "~" is missing
    out.attributes.emplace_back(static_cast<int>(acode), seg.substr(pos, end - pos));
    pos = end;
  }
  // What follows is the value, whatever it holds: a value with a '~' or a
  // TAB is kept whole, so that the server can refuse it in a Set.
  out.value = seg.substr(pos + 1);
  return true;
}

// Cuts the item part of a text into segments and scans each; calls `each`
// for every good one. Answers false when a segment could not be read or the
// last one was not ended by "|".
template <typename F>
bool ForEachSegment(const std::string& text, size_t pos, F each) {
  // Segments are handed on as they are read, so those before a bad one have already reached `each`
  // when false comes back. An empty rest counts as good, with no items.
  while (pos < text.size()) {
    size_t bar = text.find('|', pos);
    if (bar == std::string::npos) return false;
    Segment seg;
    if (!ScanSegment(text.substr(pos, bar - pos), seg)) return false;
    each(seg);
    pos = bar + 1;
  }
  return true;
}

struct Entry {
  int code;
  int pollable;
};

// The codes of the link and whether a client may poll them.
constexpr Entry kItemTable[] = {
    {1, 1},    {2, 1},    {6, 1},    {8, 1},    {9, 1},    {11, 1},   {12, 1},   {13, 1},   {14, 1},
    {15, 1},   {16, 1},   {17, 1},   {18, 1},   {24, 1},   {25, 1},   {26, 1},   {27, 1},   {30, 1},
    {39, 1},   {41, 1},   {42, 1},   {43, 1},   {63, 1},   {101, 1},  {201, 1},  {202, 1},  {203, 1},
    {205, 1},  {206, 1},  {209, 1},  {210, 1},  {211, 1},  {213, 1},  {214, 1},  {1001, 1}, {1002, 1},
    {1007, 1}, {2026, 1},
    {3, 0},    {4, 0},    {5, 0},    {10, 0},   {20, 0},   {21, 0},   {22, 0},   {23, 0},   {28, 0},
    {29, 0},   {31, 0},   {32, 0},   {33, 0},   {34, 0},   {35, 0},   {82, 0},   {83, 0},   {84, 0},
    {85, 0},   {86, 0},   {87, 0},   {88, 0},   {89, 0},   {90, 0},   {220, 0},  {401, 0},  {402, 0},
    {403, 0},  {404, 0},  {405, 0},  {406, 0},  {407, 0},  {408, 0},  {409, 0},  {1028, 0}, {5007, 0},
    {7001, 0}, {7003, 0}, {8008, 0}, {8009, 0}, {8010, 0}, {8011, 0}, {8012, 0}, {8013, 0}, {8014, 0},
    {8016, 0},
};
// An entry added to or taken from the table needs the same change in kNumEntries, or the build
// stops here.
static_assert(sizeof(kItemTable) / sizeof(kItemTable[0]) == GcipProtocol::kNumEntries, "item table size");

// The listed codes get five times the time-out of the others, 375 against 75. This counts only for
// entries made as GcipItemParam; those taken from the UPS table keep their own.
int TimeoutFor(int code) {
  switch (code) {
    case 7001: case 7003: case 39: case 42: case 43: case 63: case 5007:
      return 375;
    default:
      return 75;
  }
}

}  // namespace

GcipProtocol::GcipProtocol() { FillItemTable(); }

namespace {
// Holds the UPS command table so that the link's table can take its entries.
class UpsCommands : public Protocol {
 public:
  // The constructor does all the work of this class. The overrides below are stubs that let it be
  // instantiated, and its table is emptied entry by entry in FillItemTable.
  UpsCommands() { BuildCommandTable(this, kDefaultTimeoutFactor, std::make_shared<RegisterClaims>()); }
  int Build(TransactionGroup*) override { return ST_OK; }
  int CheckAndBuild(TransactionGroup*) override { return ST_OK; }
  int ParseResponse(Message*, List*, List*) override { return ST_OK; }
  TransactionGroup* ParseRequest(const char*) override { return nullptr; }
  int ParseValue(Message*, const char*) override { return ST_OK; }
};
}  // namespace

void GcipProtocol::FillItemTable() {
  // A code that is also a UPS command gets an entry of that command's class
  // (same command, time-out and kind), unless the link polls it otherwise.
  UpsCommands ups;
  for (const Entry& e : kItemTable) {
    // The pointer owns the entry taken out, so it outlives `ups` once SetParam has it. When the
    // pollable flags differ it is freed at the end of the pass.
    std::unique_ptr<PollParam> p = ups.TakeParam(e.code);
    if (p && p->IsPollable() == e.pollable) SetParam(std::move(p));
    else SetParam(std::make_unique<GcipItemParam>(e.code, TimeoutFor(e.code), e.pollable));
  }
}

int GcipProtocol::CheckType(const char* t) {
  if (!t) return ST_BAD_MODE;
  size_t n = std::strlen(t);
  // At most two digits are let through, so atoi below cannot overflow. A leading zero is accepted:
  // "07" is read as 7.
  if (n < 1 || n > 2) return ST_BAD_MODE;
  for (size_t i = 0; i < n; ++i)
    if (t[i] < '0' || t[i] > '9') return ST_BAD_MODE;
  int v = std::atoi(t);
  return (v >= kMinType && v <= kMaxType) ? ST_OK : ST_BAD_MODE;
}

// Types whose header goes on with three numbers: id, status and error index. Alerts carry
// "ServerName" and an id instead, and other types have nothing between the type and the items.
bool GcipProtocol::CarriesStatus(int type) {
  return type == TT_GET || type == TT_SET || type == 2 || type == TT_RECORD_GET || type == TT_RECORD_SET;
}

// Refuses null, empty text, control characters, bytes from 0x7f up and the separators "|" and "~".
// BuildHeader then writes "public" in place of the refused name.
bool GcipProtocol::IsPlainCommunity(const char* community) {
  if (!community || !*community) return false;
  for (const char* c = community; *c; ++c) {
    auto u = static_cast<unsigned char>(*c);
    if (u < ' ' || u >= 0x7f || u == '|' || u == '~') return false;
  }
  return true;
}

// Null counts as fit to travel, so MakeWireSafe leaves an item without a value as it is, while
// WireSafe writes it as empty text.
bool GcipProtocol::IsWireSafe(const char* value) { return !value || std::strpbrk(value, "|~\t") == nullptr; }

std::string GcipProtocol::WireSafe(const char* value) {
  std::string s = value ? value : "";
  // Each separator becomes one blank, so the text keeps its length and its other characters keep
  // their places.
  for (char& c : s)
    if (c == '|' || c == '~' || c == '\t') c = ' ';
  return s;
}

bool GcipProtocol::MakeWireSafe(TransactionItem* item) {
  if (IsWireSafe(item->GetValue())) return false;
  item->SetValue(WireSafe(item->GetValue()).c_str());
  return true;
}

// The number counts its own digits, so the width grows until the sum fits. A body of 13 gives
// "016" and one of 996 gives "999". For 997, 997 + 3 needs four digits, so the width becomes 4 and
// the prefix "1001". FrameReader takes a four-digit prefix as broken.
std::string GcipProtocol::Prefix(size_t n) {
  size_t width = 3;
  while (std::to_string(n + width).size() > width) ++width;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%03zu", n + width);
  return buf;
}

std::string GcipProtocol::BuildHeader(const TransactionGroup* g) {
  const char* community = g->GetCommunity();
  // The text starts with the "|" that ends the prefix. For type 2, community "x", id 7 and zero
  // status and index it is "|1|x|2|7|0|0|", 13 characters, and 16 with the prefix.
  std::string h = "|1|";
  h += IsPlainCommunity(community) ? std::string(community) : std::string("public");
  h += "|" + std::to_string(g->GetType()) + "|";
  if (CarriesStatus(g->GetType())) {
    h += std::to_string(g->GetId()) + "|" + std::to_string(g->GetStatus()) + "|" + std::to_string(g->GetErrorIndex()) +
         "|";
  } else if (g->GetType() == TT_ALERT) {
    h += "ServerName|" + std::to_string(g->GetId()) + "|";
  }
  return h;
}

namespace {
// Writes the form that ScanSegment reads: code, attributes, "~", value, "|". Values pass through
// WireSafe because a "|" inside one would end the segment early and a "~" or TAB would shift the
// attributes.
std::string Items(const TransactionGroup* g) {
  std::string s;
  for (Node* n = g->GetItemList()->Head(); n; n = n->next) {
    auto* item = static_cast<const TransactionItem*>(n->element);
    s += std::to_string(item->GetCode());
    for (Node* a = item->GetAttributeList()->Head(); a; a = a->next) {
      auto* attr = static_cast<const Attribute*>(a->element);
      s += '\t';
      s += std::to_string(attr->GetCode());
      s += '~';
      s += GcipProtocol::WireSafe(attr->GetValue());
    }
    s += '~';
    s += GcipProtocol::WireSafe(item->GetValue());
    s += '|';
  }
  return s;
}
}  // namespace

// Counts header and items without the prefix. It uses the same two functions as Text, so the
// figure matches the body that is sent.
int GcipProtocol::BodyLength(const TransactionGroup* g) {
  return static_cast<int>(BuildHeader(g).size() + Items(g).size());
}

std::string GcipProtocol::Text(const TransactionGroup* g) {
  std::string body = BuildHeader(g) + Items(g);
  return Prefix(body.size()) + body;
}

int GcipProtocol::Build(TransactionGroup* group) {
  if (!group) return ST_NO_VALUE;
  std::string text = Text(group);
  // A group built before keeps its message and just gets new text, so repeated builds do not add
  // children.
  auto* message = static_cast<Message*>(group->GetChildList()->First());
  if (!message) {
    message = new Message(999, group->GetType());
    group->AddChild(message);
  }
  message->SetText(text.c_str());
  return ST_OK;
}

void GcipProtocol::Log(const char* message) { Log(message, message); }

// `kind` goes to the limiter beside the line, so messages with varying details can share one kind.
// Without a limiter it is ignored and the line is logged directly.
void GcipProtocol::Log(const char* kind, const std::string& line) {
  if (limiter_) limiter_->Log(kind, line);
  else LogError(line.c_str(), kSource, 0, false);
}

int GcipProtocol::CheckAndBuild(TransactionGroup* group) {
  if (!group) return ST_NO_VALUE;
  // All codes are looked up before anything is built, so an unknown one leaves the group's message
  // as it was.
  for (Node* n = group->GetItemList()->Head(); n; n = n->next) {
    auto* item = static_cast<TransactionItem*>(n->element);
    if (!GetParam(item->GetCode())) return ST_GCIP_UNKNOWN_CODE;
  }
  return Build(group);
}

TransactionGroup* GcipProtocol::ParseRequest(const char* raw) {
  // Both flags are cleared first, so after an early return they do not still describe the previous
  // request.
  complete_ = false;
  header_complete_ = false;
  if (!raw) {
    Log(kBadGroup);
    return nullptr;
  }
  std::string text = raw;
  FieldReader fields(text, 0);
  Header h;
  std::string type;
  if (!ReadHeader(fields, h, type)) {
    Log(kBadGroup);
    return nullptr;
  }
  // Up to the type check there is no usable type to make a group with, so failures answer null.
  // Later ones answer the group as far as it was filled, with complete_ still false, and the
  // caller owns it.
  if (h.version != "1") {
    std::string msg = "Bad GCIP Version Number -- Is " + text::Printable(h.version) + " Should Be 1";
    Log(msg.c_str());
    return nullptr;
  }
  if (CheckType(type.c_str()) != ST_OK) {
    Log(kBadGroup);
    return nullptr;
  }
  h.type = std::atoi(type.c_str());
  auto group = std::make_unique<TransactionGroup>(h.type);
  group->AddChild(new Message(999, h.type));
  static_cast<Message*>(group->GetChildList()->First())->SetText(raw);
  group->SetCommunity(h.community.c_str());
  // Something must follow the type, even for types without further header fields; a text that
  // stops there is refused.
  if (fields.AtEnd()) {
    Log(kBadGroup);
    return group.release();
  }
  long id = 0, unused = 0;
  bool ok = true;
  if (CarriesStatus(h.type)) {
    // Status and error index must be numbers in a request too, but just the id is kept.
    ok = fields.NextNumber(2147483647L, &id) && fields.NextNumber(2147483647L, &unused) &&
         fields.NextNumber(2147483647L, &unused);
  } else if (h.type == TT_ALERT) {
    std::string word;
    ok = fields.Next(word) && word == "ServerName" && fields.NextNumber(2147483647L, &id);
  }
  if (!ok) {
    Log(kBadGroup);
    return group.release();
  }
  if (CarriesStatus(h.type) || h.type == TT_ALERT) group->SetId(static_cast<int>(id));
  header_complete_ = true;
  // The position may equal the length of the text. The rest is then empty, and a request without
  // items is complete.
  if (ParseRequestItems(text.c_str() + fields.Pos(), group.get()) != ST_OK) {
    Log(kBadGroup);
    return group.release();
  }
  complete_ = true;
  return group.release();
}

int GcipProtocol::ParseRequestItems(const char* rest, TransactionGroup* group) {
  int gtype = group->GetType();
  // Items of a record group start out with the plain type, so one without attributes stays a Get
  // or Set item inside it.
  int itype = gtype == TT_RECORD_GET ? TT_GET : gtype == TT_RECORD_SET ? TT_SET : gtype;
  int status = ST_OK;
  bool ok = ForEachSegment(rest, 0, [&](const Segment& seg) {
    // ForEachSegment cannot be stopped from here, so after a refused item the remaining segments
    // are scanned but add nothing.
    if (status != ST_OK) return;
    int type = itype;
    // Attributes make a record item, but only where the group takes records;
    // in a plain Get or Set group the item keeps its place and type.
    if (!seg.attributes.empty() && (gtype == TT_RECORD_GET || gtype == TT_RECORD_SET))
      type = itype == TT_GET ? TT_RECORD_GET : itype == TT_SET ? TT_RECORD_SET : itype;
    auto* item = new TransactionItem(type, seg.code, seg.value.c_str());
    for (const auto& a : seg.attributes) item->AddAttribute(a.first, a.second.c_str());
    if (group->AddItem(item) != ST_OK) {
      // The group did not take the item, so it is freed here; items added earlier stay in the
      // group.
      delete item;
      status = ST_WRONG_TYPE;
    }
  });
  // A malformed segment outweighs a refused item: when both occur the answer is ST_INVALID.
  return ok ? status : ST_INVALID;
}

int GcipProtocol::ParseResponse(Message* message, List*, List*) {
  TransactionGroup* group = GetCurrentGroup();
  if (!message || !message->GetReply() || !group) {
    Log(kBadMessage);
    return ST_NO_NODE;
  }
  std::string text = message->GetReply();
  FieldReader fields(text, 0);
  Header h;
  std::string type;
  if (!ReadHeader(fields, h, type) || CheckType(type.c_str()) != ST_OK) {
    Log(kBadMessage);
    return ST_NO_NODE;
  }
  h.type = std::atoi(type.c_str());
  // From here on the current group is changed step by step and not restored, so a reply that fails
  // later can leave its community, status fields or some values behind.
  group->SetCommunity(h.community.c_str());
  if (fields.AtEnd()) {
    Log(kBadMessage);
    return ST_NO_NODE;
  }
  // The reply's own type, not the group's, decides which fields are expected here.
  if (CarriesStatus(h.type)) {
    long id = 0, status = 0, index = 0;
    if (!fields.NextNumber(2147483647L, &id) || !fields.NextNumber(2147483647L, &status) ||
        !fields.NextNumber(2147483647L, &index)) {
      Log(kBadMessage);
      return ST_NO_NODE;
    }
    // Stored only after all three numbers were read, so the group does not get a new id with an
    // old status.
    group->SetId(static_cast<int>(id));
    group->SetStatus(static_cast<int>(status));
    group->SetErrorIndex(static_cast<int>(index));
  } else if (h.type == TT_ALERT) {
    std::string word;
    long id = 0;
    // The alert's id is checked and passed over; the group keeps the one it has.
    if (!fields.Next(word) || word != "ServerName" || !fields.NextNumber(2147483647L, &id)) {
      Log(kBadMessage);
      return ST_NO_NODE;
    }
  }
  if (ParseResponseItems(group, text.c_str() + fields.Pos()) != ST_OK) {
    Log(kBadMessage);
    return ST_NO_NODE;
  }
  return ST_OK;
}

int GcipProtocol::ParseResponseItems(TransactionGroup* group, const char* rest) {
  bool ok = ForEachSegment(rest, 0, [&](const Segment& seg) {
    TransactionItem* item = group->FindItem(seg.code);
    // A reply cannot add items: codes that the group did not ask for are passed over without an
    // error.
    if (!item) return;
    for (const auto& a : seg.attributes) {
      Attribute* found = nullptr;
      for (Node* n = item->GetAttributeList()->Head(); n; n = n->next) {
        auto* attr = static_cast<Attribute*>(n->element);
        if (attr->GetCode() == a.first) {
          found = attr;
          break;
        }
      }
      if (found) {
        found->SetValue(a.second.c_str());
      } else {
        item->AddAttribute(a.first, a.second.c_str());
        // An attribute the item did not have makes it a record item. Overwriting one it already
        // had leaves the type alone.
        if (item->GetType() == TT_GET) item->SetType(TT_RECORD_GET);
        else if (item->GetType() == TT_SET) item->SetType(TT_RECORD_SET);
      }
    }
    // Only the item's value needs the check below, as ScanSegment ends attribute values at the
    // first "~" or TAB. From "12~a~b|" the item first gets "a~b", then "a b".
    item->SetValue(seg.value.c_str());
    // What the server hands on is shown, kept and sent back: it is read as
    // the link writes values, with blanks for what may not travel.
    if (MakeWireSafe(item))
      Log("value that may not travel", "Reply value of item " + std::to_string(seg.code) +
                                           " holds '~' or a TAB; blanks stand for them");
  });
  return ok ? ST_OK : ST_INVALID;
}
