// The ini file and the configuration manager: a file of any bytes is
// loaded, read, changed by a script and read again.
//
// Input: the ini file's text, then a line "%%" and a script, one operation
// per line (fields split at '|', the last one taking the rest of the line,
// escapes \n \r \t \\ \| \xHH):
//   s SECTION|KEY|VALUE   SetValue          c CODE|VALUE   Set by item code
//   d SECTION|KEY         DeleteKey         e CODE         Delete by item code
//   x SECTION             DeleteSection     r OLD|NEW      RenameSection
//   m                     drop the in-memory copy (the daemon once running)
//   l                     a new manager on the file
//
// Properties, besides the sanitizers:
// - the manager answers every name and item code as a manager newly made on
//   the file does, with or without its in-memory copy;
// - a change that succeeds touches only what it names: every other section
//   and key reads as before, every line it does not name stays as it was,
//   and every section header keeps its name;
// - what a Set stored reads back as it was given, from the file and through
//   the manager; a delete leaves nothing of what it named to read;
// - a change that fails leaves the file as it was.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/inifile.h"
#include "common/utils.h"
#include "tests/fuzz/fuzzing.h"
#include "tests/support/tempinstall.h"

namespace {

using gkfuzz::Shown;

constexpr size_t kMaxFile = 2048;
constexpr int kMaxOps = 8;

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Names as the file's own readers compare them: without case, up to a NUL.
std::string NameKey(const std::string& s) { return Lower(std::string(s.c_str())); }
using Name = std::pair<std::string, std::string>;
Name KeyOf(const std::string& section, const std::string& key) { return {NameKey(section), NameKey(key)}; }

int CountOf(const std::map<std::string, int>& counts, const std::string& name) {
  auto it = counts.find(name);
  return it == counts.end() ? 0 : it->second;
}

// What a fresh reader of the file finds: every section and key with the
// value a lookup by that name answers.
struct View {
  std::string raw;
  std::vector<std::string> sections;          // header names, file order
  std::map<Name, std::string> values;         // found by Get
  std::map<Name, int> occurrences;            // key lines per name in the first such section
  std::map<std::string, int> section_counts;  // headers per name
};

View Look(const std::string& path) {
  View v;
  v.raw = gktest::ReadFile(path);
  LocalIniFile ini(path.c_str());
  for (const auto& c : ini.ReadAll()) {
    v.sections.push_back(c->GetName());
    if (v.section_counts[NameKey(c->GetName())]++ > 0) continue;
    for (const auto& item : c->Items()) ++v.occurrences[KeyOf(c->GetName(), item->GetKey())];
    // A lookup by name finds the first section of that name, and in it the
    // first key of that name.
    std::vector<TAttribute> keys;
    ini.GetSection(c->GetName(), keys);
    for (const TAttribute& k : keys) v.values.emplace(KeyOf(c->GetName(), k.GetName()), k.GetValue());
  }
  return v;
}

// A line of the file as this check reads the format: a header begins with
// '[' in its first column, and its name runs from after the '[' and any
// blanks to the first ']', ',', ';', '=' or the end, without trailing white
// space. NULs are part of the name here.
bool HeaderName(const std::string& line, std::string* name) {
  if (line.empty() || line[0] != '[') return false;
  size_t i = 1;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t end = line.find_first_of("],;=", i);
  if (end == std::string::npos) end = line.size();
  while (end > i && std::string(" \t\r\v\f").find(line[end - 1]) != std::string::npos) --end;
  *name = Lower(line.substr(i, end - i));
  return true;
}

std::vector<std::string> Lines(const std::string& raw) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < raw.size()) {
    size_t nl = raw.find('\n', start);
    if (nl == std::string::npos) nl = raw.size();
    out.push_back(raw.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// The lines only one side has (as multisets), split into header names and
// other lines.
struct LineDiff {
  std::multiset<std::string> removed_headers, added_headers;
  std::vector<std::string> removed_lines, added_lines;
};

LineDiff Diff(const std::string& before, const std::string& after) {
  std::multiset<std::string> a, b;
  for (const auto& l : Lines(before)) a.insert(l);
  for (const auto& l : Lines(after)) b.insert(l);
  LineDiff d;
  auto sort = [](const std::string& line, std::multiset<std::string>* headers, std::vector<std::string>* lines) {
    std::string name;
    if (HeaderName(line, &name)) headers->insert(name);
    else lines->push_back(line);
  };
  for (const auto& l : a) {
    auto it = b.find(l);
    if (it != b.end()) b.erase(it);
    else sort(l, &d.removed_headers, &d.removed_lines);
  }
  for (const auto& l : b) sort(l, &d.added_headers, &d.added_lines);
  return d;
}

std::string Where(const std::string& op, const View& before, const View& after) {
  return " after " + Shown(op) + "\n  file before: " + Shown(before.raw) + "\n  file after:  " + Shown(after.raw);
}

// Every name of `before` and `after` but those `named` picks reads the same.
template <typename Named, typename Where>
void OthersUnchanged(const View& before, const View& after, Named named, Where where) {
  std::map<Name, bool> all;
  for (const auto& kv : before.values) all[kv.first] = true;
  for (const auto& kv : after.values) all[kv.first] = true;
  for (const auto& kv : all) {
    if (named(kv.first)) continue;
    auto b = before.values.find(kv.first);
    auto a = after.values.find(kv.first);
    bool same = (b == before.values.end()) == (a == after.values.end()) &&
                (b == before.values.end() || b->second == a->second);
    FUZZ_CHECK(same, "[" + Shown(kv.first.first) + "] " + Shown(kv.first.second) + " changed from " +
                         (b == before.values.end() ? "nothing" : Shown(b->second)) + " to " +
                         (a == after.values.end() ? "nothing" : Shown(a->second)) + where());
  }
}

// Headers may be rewritten in the written form, never renamed.
template <typename Where>
void HeadersKeepNames(const LineDiff& d, const std::multiset<std::string>& extra_added,
                      const std::multiset<std::string>& extra_removed, Where where) {
  std::multiset<std::string> added = d.added_headers, removed = d.removed_headers;
  for (const auto& n : extra_added) {
    auto it = added.find(n);
    if (it != added.end()) added.erase(it);
  }
  for (const auto& n : extra_removed) {
    auto it = removed.find(n);
    if (it != removed.end()) removed.erase(it);
  }
  FUZZ_CHECK(added == removed, "a section header changed its name" + where());
}

// The manager answers as a manager newly made on the file does.
template <typename What>
void Agree(bool same, What what) {
  if (!same) gkfuzz::Violated(what());
}

// Every row of the table is compared when `whole`, else only the names the
// file holds and those in `extra`.
template <typename Where>
void SameAsFresh(IniConfigManager* mgr, const std::vector<Name>& extra, bool whole, Where where) {
  const std::string path = mgr->GetPath();
  View view = Look(path);
  bool memory = mgr->GetMode() == ConfigManager::kModeMemory;
  std::map<Name, std::pair<std::string, std::string>> names;  // key -> spelled names
  LocalIniFile ini(path.c_str());
  for (const auto& c : ini.ReadAll())
    for (const auto& item : c->Items()) names[KeyOf(c->GetName(), item->GetKey())] = {c->GetName(), item->GetKey()};
  for (const Name& n : extra) names[n] = n;
  std::vector<int> codes;
  for (size_t i = 0; i < kItemTableRows; ++i) {
    const ItemRow& row = kItemTable[i];
    // Without the copy every read scans the file: rows of sections the file
    // lacks answer their defaults without it and are left out.
    bool in_file = names.count(KeyOf(row.section, row.key)) || view.section_counts.count(NameKey(row.section));
    if ((whole && (memory || in_file)) || names.count(KeyOf(row.section, row.key))) {
      names[KeyOf(row.section, row.key)] = {row.section, row.key};
      if (row.code) codes.push_back(row.code);
    }
  }
  ConfigManager* global = GkConfig();
  {
    IniConfigManager fresh(path.c_str());
    SetGkConfig(global);
    for (const auto& kv : names) {
      const std::string& s = kv.second.first;
      const std::string& k = kv.second.second;
      std::string a, b;
      int ra = mgr->GetValue(s.c_str(), k.c_str(), a);
      int rb = fresh.GetValue(s.c_str(), k.c_str(), b);
      bool oka = ra == ST_OK || ra == ST_DEFAULT_USED, okb = rb == ST_OK || rb == ST_DEFAULT_USED;
      // Without the copy a key the file lacks is not found at all, where
      // the copy gives the table's default: only what either of them takes
      // from the file has to agree then.
      bool same = memory ? (ra == rb && a == b)
                         : (ra == ST_OK || rb == ST_OK) ? (ra == rb && a == b) : (!oka || !okb || a == b);
      Agree(same, [&] {
        return "GetValue [" + Shown(s) + "] " + Shown(k) + " answers " + std::to_string(ra) + " " + Shown(a) +
               (memory ? " from memory" : " from the file") + " but a new load answers " + std::to_string(rb) + " " +
               Shown(b) + where();
      });
    }
    for (int code : codes) {
      std::string a, b;
      int ra = mgr->Get(Cfg(code), a);
      int rb = fresh.Get(Cfg(code), b);
      Agree((!memory || ra == rb) && a == b, [&] {
        return "Get " + std::to_string(code) + " answers " + std::to_string(ra) + " " + Shown(a) +
               " but a new load answers " + std::to_string(rb) + " " + Shown(b) + where();
      });
    }
  }
  SetGkConfig(global);
}

class Run {
 public:
  explicit Run(const std::string& path) : path_(path) { mgr_ = std::make_unique<IniConfigManager>(path_.c_str()); }

  // The whole table, once the script has run.
  void Finish() {
    SameAsFresh(mgr_.get(), {}, true, [&] { return " at the end\n  file: " + Shown(Look(path_).raw); });
  }

  void Op(const std::string& line) {
    if (line.empty()) return;
    char op = line[0];
    std::string rest = line.size() > 2 ? line.substr(2) : std::string();
    View before = Look(path_);
    std::vector<Name> extra;
    switch (op) {
      case 's': {
        auto f = gkfuzz::Fields(rest, 3);
        int r = mgr_->SetValue(f[0].c_str(), f[1].c_str(), f[2].c_str());
        AfterSet(line, before, f[0], f[1], f[2], r);
        extra.push_back(KeyOf(f[0], f[1]));
        break;
      }
      case 'c': {
        auto f = gkfuzz::Fields(rest, 2);
        const ItemRow* row = FindItemRow(Cfg(std::atoi(f[0].c_str())));
        int r = mgr_->Set(Cfg(std::atoi(f[0].c_str())), f[1].c_str());
        if (!row) {
          FUZZ_CHECK(r == ST_NOT_IN_TABLE, "Set of a code outside the table answered " + std::to_string(r));
          Unchanged(line, before, r);
          break;
        }
        AfterSet(line, before, row->section, row->key, f[1], r);
        if (r == ST_OK) {
          // Get answers the value without its trailing white space.
          std::string got, want = f[1];
          while (!want.empty() && std::string(" \t\r\v\f").find(want.back()) != std::string::npos) want.pop_back();
          mgr_->Get(Cfg(row->code), got);
          if (!want.empty())
            Agree(got == want, [&] {
              return "Get " + std::to_string(row->code) + " answers " + Shown(got) + " after Set " + Shown(f[1]) +
                     Where(line, before, Look(path_));
            });
        }
        extra.push_back(KeyOf(row->section, row->key));
        break;
      }
      case 'd': {
        auto f = gkfuzz::Fields(rest, 2);
        int r = mgr_->DeleteKey(f[0].c_str(), f[1].c_str());
        AfterDelete(line, before, f[0], f[1], r);
        extra.push_back(KeyOf(f[0], f[1]));
        break;
      }
      case 'e': {
        const ItemRow* row = FindItemRow(Cfg(std::atoi(rest.c_str())));
        int r = mgr_->Delete(Cfg(std::atoi(rest.c_str())));
        if (!row) {
          FUZZ_CHECK(r == ST_NOT_IN_TABLE, "Delete of a code outside the table answered " + std::to_string(r));
          Unchanged(line, before, r);
        } else {
          AfterDelete(line, before, row->section, row->key, r);
        }
        break;
      }
      case 'x': {
        std::string s = gkfuzz::Fields(rest, 1)[0];
        int r = mgr_->DeleteSection(s.c_str());
        AfterDeleteSection(line, before, s, r);
        break;
      }
      case 'r': {
        auto f = gkfuzz::Fields(rest, 2);
        int r = mgr_->RenameSection(f[0].c_str(), f[1].c_str());
        AfterRename(line, before, f[0], f[1], r);
        break;
      }
      case 'm':
        mgr_->ReleaseComponents();
        break;
      case 'l':
        mgr_.reset();
        mgr_ = std::make_unique<IniConfigManager>(path_.c_str());
        break;
      default:
        return;
    }
    SameAsFresh(mgr_.get(), extra, op == 'm' || op == 'l', [&] { return " after " + Shown(line) + "\n  file: " + Shown(Look(path_).raw); });
  }

 private:
  void Unchanged(const std::string& op, const View& before, int r) {
    View after = Look(path_);
    FUZZ_CHECK(after.raw == before.raw, "a change that answered " + std::to_string(r) + " changed the file" +
                                            Where(op, before, after));
  }

  // A change that failed must have left the file as it was (false); one
  // that succeeded gives what the file reads now.
  bool Succeeded(const std::string& op, const View& before, int r, View* after) {
    if (r != ST_OK) {
      Unchanged(op, before, r);
      return false;
    }
    *after = Look(path_);
    return true;
  }

  void AfterSet(const std::string& op, const View& before, const std::string& s, const std::string& k,
                const std::string& v, int r) {
    View after;
    if (!Succeeded(op, before, r, &after)) return;
    auto where = [&] { return Where(op, before, after); };
    Name n = KeyOf(s, k);
    auto it = after.values.find(n);
    FUZZ_CHECK(it != after.values.end(), "the key set cannot be found" + where());
    Agree(it->second == v, [&] { return "the file reads back " + Shown(it->second) + where(); });
    std::string through;
    int rm = mgr_->GetValue(s.c_str(), k.c_str(), through);
    if (!v.empty())
      Agree(rm == ST_OK && through == v, [&] {
        return "the manager reads back " + std::to_string(rm) + " " + Shown(through) + where();
      });
    OthersUnchanged(before, after, [&](const Name& x) { return x == n; }, where);
    LineDiff d = Diff(before.raw, after.raw);
    bool same_line = d.added_lines.empty() && d.removed_lines.empty();
    bool one_line = d.added_lines.size() == 1 && d.added_lines[0] == " " + k + " = " + v && d.removed_lines.size() <= 1;
    FUZZ_CHECK(same_line || one_line, "the change rewrote lines it did not name" + where());
    std::multiset<std::string> created;
    if (!before.section_counts.count(NameKey(s))) created.insert(Lower(s));
    HeadersKeepNames(d, created, {}, where);
  }

  void AfterDelete(const std::string& op, const View& before, const std::string& s, const std::string& k, int r) {
    View after;
    if (!Succeeded(op, before, r, &after)) return;
    auto where = [&] { return Where(op, before, after); };
    Name n = KeyOf(s, k);
    auto occ = before.occurrences.find(n);
    if (occ == before.occurrences.end() || occ->second <= 1) {
      FUZZ_CHECK(!after.values.count(n), "the deleted key still reads " + Shown(after.values.at(n)) + where());
    }
    OthersUnchanged(before, after, [&](const Name& x) { return x == n; }, where);
    LineDiff d = Diff(before.raw, after.raw);
    FUZZ_CHECK(d.added_lines.empty() && d.removed_lines.size() <= 1, "the delete rewrote lines it did not name" + where());
    HeadersKeepNames(d, {}, {}, where);
  }

  void AfterDeleteSection(const std::string& op, const View& before, const std::string& s, int r) {
    View after;
    if (!Succeeded(op, before, r, &after)) return;
    auto where = [&] { return Where(op, before, after); };
    std::string key = NameKey(s);
    if (CountOf(before.section_counts, key) <= 1)
      FUZZ_CHECK(!after.section_counts.count(key), "the deleted section is still there" + where());
    OthersUnchanged(before, after, [&](const Name& x) { return x.first == key; }, where);
    LineDiff d = Diff(before.raw, after.raw);
    FUZZ_CHECK(d.added_lines.empty(), "the delete wrote lines of its own" + where());
    HeadersKeepNames(d, {}, {Lower(s)}, where);
  }

  void AfterRename(const std::string& op, const View& before, const std::string& from, const std::string& to,
                   int r) {
    View after;
    if (!Succeeded(op, before, r, &after)) return;
    auto where = [&] { return Where(op, before, after); };
    std::string a = NameKey(from), b = NameKey(to);
    OthersUnchanged(before, after, [&](const Name& x) { return x.first == a || x.first == b; }, where);
    // The keys of the renamed section read under the new name, unless an
    // earlier section of that name hides them.
    if (!before.section_counts.count(b) && CountOf(before.section_counts, a) == 1) {
      for (const auto& kv : before.values) {
        if (kv.first.first != a) continue;
        auto it = after.values.find({b, kv.first.second});
        FUZZ_CHECK(it != after.values.end() && it->second == kv.second,
                   "key " + Shown(kv.first.second) + " of the renamed section is lost" + where());
      }
    }
    LineDiff d = Diff(before.raw, after.raw);
    FUZZ_CHECK(d.added_lines.empty() && d.removed_lines.empty(), "the rename rewrote other lines" + where());
  }

  std::string path_;
  std::unique_ptr<IniConfigManager> mgr_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gkfuzz::BeginInput();
  gkfuzz::Scratch& scratch = gkfuzz::Scratch::Get();
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string file, script;
  gkfuzz::SplitScript(input, &file, &script);
  if (file.size() > kMaxFile) file.resize(kMaxFile);
  scratch.WriteIni(file);
  {
    Run run(scratch.IniPath());
    gkfuzz::Reader ops(script);
    for (int i = 0; i < kMaxOps && !ops.Empty(); ++i) run.Op(ops.Line());
    run.Finish();
  }
  return 0;
}
