/*
 * Checks and edits strings without touching the configuration; the callers decide what to do with
 * a refusal. The checks test length and characters against what is allowed and answer with a plain
 * bool. IsEntryName joins the form check with a list of reserved names that is built once. The
 * list functions share SplitList, and with it the trimming and the dropping of empty entries.
 */
#include "server/textcheck.h"

#include <cctype>
#include <cstring>

#include "common/config.h"
#include "common/utils.h"
#include "server/flexevent.h"

namespace textcheck {

namespace {

// The cast is needed because isalnum is undefined for negative values, which a plain char can
// hold.
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Sections that the item table does not name but the system reads.
const char* const kOtherSections[] = {
    "EVENTTEXT", "EventText", "PopupText", "COMMANDFILE", "FlexEventNames", "SmartShutdownSchedule",
    "Network",   "Email",     "Users",     "Services",
};

// Gathers names from the fixed list, the item table and both event tables. A name may appear
// twice, which does no harm to a lookup that stops at the first match.
std::vector<std::string> BuildReserved() {
  std::vector<std::string> names;
  for (const char* s : kOtherSections) names.emplace_back(s);
  for (size_t i = 0; i < kItemTableRows; ++i) {
    if (kItemTable[i].section) names.emplace_back(kItemTable[i].section);
  }
  for (int table = 1; table <= 2; ++table) {
    FlexEvent* rows[kFlexTableSlots];
    BuildFlexTable(table, rows);
    for (FlexEvent* f : rows) {
      if (!f) continue;
      names.emplace_back(f->GetName());
      // The rows belong to this function; the name was copied into the vector before its row goes.
      delete f;
    }
  }
  return names;
}

bool SameName(const std::string& a, const std::string& b) { return strcmpi(a.c_str(), b.c_str()) == 0; }

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ',';
    out += n;
  }
  return out;
}

}  // namespace

bool IsPlainName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  // Narrower than the loop below: "a-b" passes, "-a" and ".a" fail here.
  if (!IsAlnum(name[0]) && name[0] != '_') return false;
  for (char c : name) {
    if (!IsAlnum(c) && c != '_' && c != '.' && c != '-') return false;
  }
  return true;
}

bool IsReservedSectionName(const std::string& name) {
  // Every sensor class keeps its settings in a section of its name.
  static const std::string kSensor = "Sensor";
  // The length test keeps the pointer from starting before the text. "TempSensor" is compared from
  // index 4; "Sensor" alone is reserved too.
  if (name.size() >= kSensor.size() &&
      strcmpi(name.c_str() + name.size() - kSensor.size(), kSensor.c_str()) == 0) {
    return true;
  }
  // Built by the first call that gets this far and kept for the life of the process.
  static const std::vector<std::string> reserved = BuildReserved();
  for (const std::string& r : reserved) {
    if (SameName(r, name)) return true;
  }
  return false;
}

bool IsEntryName(const std::string& name) { return IsPlainName(name) && !IsReservedSectionName(name); }

bool IsMailAddress(const std::string& address) {
  if (address.empty() || address.size() > kMaxMailAddressLength) return false;
  // A name without a domain is a mailbox on this host ("john_smith"), as
  // the users dialog proposes for a new user.
  size_t at = address.find('@');
  // Refuses an empty local part and a second '@'. The local part is therefore never empty when its
  // first character is read below.
  if (at == 0 || (at != std::string::npos && address.find('@', at + 1) != std::string::npos)) return false;
  std::string local = address.substr(0, at);
  if (local[0] == '-' || local[0] == '.') return false;
  for (char c : local) {
    if (!IsAlnum(c) && !std::strchr("._%+-", c)) return false;
  }
  if (at == std::string::npos) return true;
  std::string domain = address.substr(at + 1);
  if (domain.empty()) return false;
  size_t start = 0;
  // The comparison includes the end, so a dot at the end yields one more, empty label: "a.b." is
  // refused at start 4.
  while (start <= domain.size()) {
    size_t dot = domain.find('.', start);
    std::string label = domain.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!IsAlnum(c) && c != '-') return false;
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return true;
}

bool IsDialString(const std::string& digits, bool allow_empty) {
  if (digits.empty()) return allow_empty;
  if (digits.size() > kMaxDialLength) return false;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '*' && c != '#' && c != ',') return false;
  }
  return true;
}

bool IsModemText(const std::string& text) {
  if (text.size() > kMaxModemTextLength) return false;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes above 0x7e fail, and with them all non-ASCII text in UTF-8. An empty text passes.
    if (u < 0x20 || u > 0x7e || c == ';') return false;
  }
  return true;
}

bool IsNotifyAddress(const std::string& address) {
  if (address.empty() || address.size() > kMaxNotifyAddressLength || address[0] == '-') return false;
  for (char c : address) {
    unsigned char u = static_cast<unsigned char>(c);
    // Unlike IsModemText this refuses the space as well, but allows ';'.
    if (u <= 0x20 || u > 0x7e) return false;
  }
  return true;
}

bool IsDevicePath(const std::string& path) {
  // "/dev/" alone has five characters, so at least one must follow it.
  if (path.size() <= 5 || path.size() > 64 || path.compare(0, 5, "/dev/") != 0) return false;
  // Refused anywhere in the path, even inside a name such as "/dev/a..b".
  if (path.find("..") != std::string::npos) return false;
  for (char c : path) {
    if (!IsAlnum(c) && !std::strchr("_./-", c)) return false;
  }
  return true;
}

bool HasControl(const std::string& text) { return HasControlCharacter(text); }

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  // start may equal the size after a comma at the end; substr then gives an empty entry, which is
  // dropped. " a, ,b," becomes "a" and "b".
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string name = TrimBlanks(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!name.empty()) out.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool ListHas(const std::string& list, const std::string& name) {
  for (const std::string& n : SplitList(list)) {
    if (SameName(n, name)) return true;
  }
  return false;
}

std::string ListWithout(const std::string& list, const std::string& name) {
  std::vector<std::string> kept;
  for (const std::string& n : SplitList(list)) {
    // Whole names count: "ann,joann,Ann" without "ann" leaves "joann".
    if (!SameName(n, name)) kept.push_back(n);
  }
  return Joined(kept);
}

std::string ListRenamed(const std::string& list, const std::string& old_name, const std::string& new_name) {
  std::vector<std::string> names = SplitList(list);
  for (std::string& n : names) {
    if (SameName(n, old_name)) n = new_name;
  }
  std::string out = Joined(names);
  std::string t = TrimBlanks(list);
  // Joined writes no comma at the end, so the one the caller's list had is put back: "ann, bob,"
  // with bob renamed to rob becomes "ann,rob,".
  if (!out.empty() && !t.empty() && t.back() == ',') out += ',';
  return out;
}

bool IsNameList(const std::string& list) {
  for (const std::string& n : SplitList(list)) {
    if (!IsPlainName(n)) return false;
  }
  return true;
}

}  // namespace textcheck
