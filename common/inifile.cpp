#include "common/inifile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/cdefine.h"
#include "common/errlog.h"
#include "common/rlock.h"
#include "common/utils.h"

// Items and components ---------------------------------------------------------

Item* Component::FindItem(const char* key) const {
  if (!key) return nullptr;
  for (const auto& item : items_) {
    if (strcmpi(item->GetKey(), key) == 0) return item.get();
  }
  return nullptr;
}

Item* Component::AddItem(const char* key, const char* value, const char* default_value) {
  items_.push_back(std::make_unique<Item>(key, value, default_value));
  return items_.back().get();
}

// Parsing ------------------------------------------------------------------------

namespace {

enum class LineKind { kOther, kHeader, kComment, kKey };

struct Parsed {
  LineKind kind = LineKind::kOther;
  std::string name;   // section name or key
  std::string value;  // key value
};

// Names compare without case, and whole: a NUL inside one is part of it, so
// that a name holding one matches no name a caller can give.
bool SameName(const std::string& name, const char* wanted) {
  return wanted && strlen(wanted) == name.size() && strncasecmp(name.data(), wanted, name.size()) == 0;
}

bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

Parsed ParseLine(const std::string& line) {
  Parsed p;
  size_t n = line.size();
  if (n > 0 && line[0] == '[') {
    size_t i = 1;
    while (i < n && IsBlank(line[i])) ++i;
    size_t end = line.find_first_of("],;=\n", i);
    if (end == std::string::npos) end = n;
    while (end > i && IsSpace(line[end - 1])) --end;
    p.kind = LineKind::kHeader;
    p.name = line.substr(i, end - i);
    return p;
  }
  size_t i = 0;
  while (i < n && IsSpace(line[i])) ++i;
  if (i == n) return p;
  if (line[i] == ';') {
    p.kind = LineKind::kComment;
    return p;
  }
  size_t end = i;
  while (end < n && !IsBlank(line[end]) && line[end] != '=') ++end;
  if (end == i) return p;  // "=value": no key
  p.kind = LineKind::kKey;
  p.name = line.substr(i, end - i);
  size_t j = end;
  while (j < n && IsBlank(line[j])) ++j;
  if (j < n && line[j] == '=') {
    ++j;
    while (j < n && IsBlank(line[j])) ++j;
    p.value = line.substr(j);
  }
  // A key or value with a NUL in it cannot be read back as it stands: the
  // line is kept, but it is no key.
  if (HoldsNul(p.name) || HoldsNul(p.value)) p.kind = LineKind::kOther;
  return p;
}

std::string HeaderLine(const std::string& name) { return "[ " + name + " ]\n"; }

std::string KeyLine(const std::string& key, const std::string& value) { return " " + key + " = " + value + "\n"; }

bool HasLineBreak(const char* text) { return strpbrk(text, "\r\n") != nullptr; }

// The writers' lock of the ini file for one rewrite, so that two processes
// rewriting it (the daemon and a client on the same host) do not lose each
// other's change. Only a writer can hold it up, and only for a moment.
class WriterTurn {
 public:
  explicit WriterTurn(const std::string& path) {
    WriterLock lock;
    fd_ = OpenForWriter(path, O_RDWR, &lock);
    if (fd_ >= 0 && lock == WriterLock::kBusy) {
      LogError("Configuration file busy; writing without waiting longer", "inifile", __LINE__, false);
    }
  }
  ~WriterTurn() {
    if (fd_ >= 0) close(fd_);
  }
  WriterTurn(const WriterTurn&) = delete;
  WriterTurn& operator=(const WriterTurn&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

// The three scanning steps of a rewrite over the loaded lines.
class LocalIniFile::Scan {
 public:
  enum Stop { kAtKey, kAtHeader, kAtEnd };

  explicit Scan(const Lines& lines) : lines_(lines) {}

  // Copies lines up to the header of `section` (not copied); false at the end.
  bool ToSection(const char* section) {
    pos_ = 0;
    while (pos_ < lines_.size()) {
      const Line& l = lines_[pos_++];
      Parsed p = ParseLine(l.text);
      if (p.kind == LineKind::kHeader && SameName(p.name, section)) return true;
      Copy(l);
    }
    return false;
  }

  // Within a section: copies (when `copy`) lines up to the line of `key`
  // (NULL: none matches) or the next header, neither of which is copied;
  // the header's name is kept in `next`.
  Stop ToKey(const char* key, bool copy, std::string* next) {
    while (pos_ < lines_.size()) {
      const Line& l = lines_[pos_++];
      Parsed p = ParseLine(l.text);
      if (p.kind == LineKind::kHeader) {
        *next = p.name;
        return kAtHeader;
      }
      if (key && p.kind == LineKind::kKey && SameName(p.name, key)) return kAtKey;
      if (copy) Copy(l);
    }
    return kAtEnd;
  }

  void Rest() {
    while (pos_ < lines_.size()) Copy(lines_[pos_++]);
  }

  // A line of our own; the copied text before it ends its line first.
  void Write(const std::string& text) {
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    out_ += text;
  }

  const std::string& Out() const { return out_; }

 private:
  void Copy(const Line& l) {
    out_ += l.text;
    if (l.newline) out_ += '\n';
  }

  const Lines& lines_;
  size_t pos_ = 0;
  std::string out_;
};

// LocalIniFile -------------------------------------------------------------------

LocalIniFile::LocalIniFile(const char* path) : file_(path, "r") {
  struct stat st;
  if (!path || stat(path, &st) != 0) {
    SetStatus(ST_CONFIG_MISSING);
    file_.SetStatus(ST_CONFIG_MISSING);
  }
}

bool LocalIniFile::IsWritableSectionName(const char* name) {
  if (!name || !*name || HasLineBreak(name)) return false;
  Parsed p = ParseLine(HeaderLine(name).substr(0, strlen(name) + 4));
  return p.kind == LineKind::kHeader && p.name == name;
}

bool LocalIniFile::IsWritableKey(const char* key) {
  if (!key || !*key || HasLineBreak(key)) return false;
  Parsed p = ParseLine(KeyLine(key, "v").substr(0, strlen(key) + 5));
  return p.kind == LineKind::kKey && p.name == key;
}

bool LocalIniFile::IsWritableValue(const char* value) {
  // The blanks after '=' are not part of the value when it is read back.
  return value && !HasLineBreak(value) && *value != ' ' && *value != '\t';
}

int LocalIniFile::Load(Lines* lines) {
  FILE* f = file_.Open("r");
  if (!f) return ST_INI_IO;
  lines->clear();
  std::string text;
  int c;
  while ((c = fgetc(f)) != EOF) {
    if (c == '\n') {
      lines->push_back({text, true});
      text.clear();
    } else {
      text += static_cast<char>(c);
    }
  }
  bool failed = ferror(f) != 0;
  if (!text.empty()) lines->push_back({text, false});
  file_.Close();
  return failed ? ST_INI_IO : ST_OK;
}

template <typename Build>
int LocalIniFile::Rewrite(Build build) {
  if (GetStatus() == ST_CONFIG_MISSING) return ST_INI_IO;
  WriterTurn turn(file_.GetPath());
  Lines lines;
  if (Load(&lines) != ST_OK) return ST_INI_IO;
  Scan scan(lines);
  int r = build(scan);
  if (r != ST_OK) return r;
  ReplacementFile out(file_.GetPath());
  if (!out.Open() || fwrite(scan.Out().data(), 1, scan.Out().size(), out.Stream()) != scan.Out().size() ||
      out.Commit() != ST_OK) {
    std::string msg = std::string("Cannot rewrite ") + file_.GetPath() + ": ";
    LogError(msg.c_str(), "inifile", __LINE__, true);
    return ST_INI_IO;
  }
  return ST_OK;
}

ComponentList LocalIniFile::ReadAll() {
  ComponentList all;
  Lines lines;
  if (GetStatus() == ST_CONFIG_MISSING || Load(&lines) != ST_OK) return all;
  bool named = false;  // the keys' section has a name a caller can give
  for (const Line& l : lines) {
    Parsed p = ParseLine(l.text);
    if (p.kind == LineKind::kHeader) {
      named = !HoldsNul(p.name);
      if (named) all.push_back(std::make_unique<Component>(p.name.c_str()));
    } else if (p.kind == LineKind::kKey && named) {
      all.back()->AddItem(p.name.c_str(), p.value.c_str(), nullptr);
    }
  }
  return all;
}

int LocalIniFile::GetSection(const char* section, std::vector<TAttribute>& out) {
  out.clear();
  Lines lines;
  if (GetStatus() == ST_CONFIG_MISSING || Load(&lines) != ST_OK) return ST_INI_IO;
  if (!section) return ST_NO_SECTION;
  bool inside = false;
  for (const Line& l : lines) {
    Parsed p = ParseLine(l.text);
    if (p.kind == LineKind::kHeader) {
      if (inside) break;
      inside = SameName(p.name, section);
    } else if (inside && p.kind == LineKind::kKey) {
      out.emplace_back(p.name.c_str(), p.value.c_str());
    }
  }
  return inside ? ST_OK : ST_NO_SECTION;
}

int LocalIniFile::Get(const char* section, const char* key, std::string& value) {
  Lines lines;
  if (GetStatus() == ST_CONFIG_MISSING || Load(&lines) != ST_OK) return ST_INI_IO;
  if (!section || !key) return ST_NO_SECTION;
  bool inside = false;
  for (const Line& l : lines) {
    Parsed p = ParseLine(l.text);
    if (p.kind == LineKind::kHeader) {
      if (inside) return ST_NO_KEY;
      inside = SameName(p.name, section);
    } else if (inside && p.kind == LineKind::kKey && SameName(p.name, key)) {
      value = p.value;
      return ST_OK;
    }
  }
  return inside ? ST_NO_KEY : ST_NO_SECTION;
}

int LocalIniFile::Set(const char* section, const char* key, const char* value) {
  if (!IsWritableSectionName(section) || !IsWritableKey(key) || !IsWritableValue(value)) return ST_INVALID;
  return Rewrite([&](Scan& scan) {
    if (!scan.ToSection(section)) {
      scan.Write(HeaderLine(section));
      scan.Write(KeyLine(key, value));
      return ST_OK;
    }
    scan.Write(HeaderLine(section));
    std::string next;
    Scan::Stop stop = scan.ToKey(key, true, &next);
    scan.Write(KeyLine(key, value));
    if (stop == Scan::kAtHeader) scan.Write(HeaderLine(next));
    scan.Rest();
    return ST_OK;
  });
}

int LocalIniFile::DeleteSection(const char* section) {
  if (!section) return ST_NO_SECTION;
  return Rewrite([&](Scan& scan) {
    if (!scan.ToSection(section)) return ST_NO_SECTION;
    std::string next;
    if (scan.ToKey(nullptr, false, &next) == Scan::kAtHeader) scan.Write(HeaderLine(next));
    scan.Rest();
    return ST_OK;
  });
}

int LocalIniFile::DeleteKey(const char* section, const char* key) {
  if (!section || !key) return GetStatus() == ST_CONFIG_MISSING ? ST_INI_IO : ST_OK;
  int r = Rewrite([&](Scan& scan) {
    if (!scan.ToSection(section)) return ST_NO_SECTION;
    scan.Write(HeaderLine(section));
    std::string next;
    if (scan.ToKey(key, true, &next) == Scan::kAtHeader) scan.Write(HeaderLine(next));
    scan.Rest();
    return ST_OK;
  });
  return r == ST_NO_SECTION ? ST_OK : r;
}

int LocalIniFile::RenameSection(const char* old_name, const char* new_name) {
  if (!old_name) return ST_NO_SECTION;
  if (!IsWritableSectionName(new_name)) return ST_INVALID;
  return Rewrite([&](Scan& scan) {
    if (!scan.ToSection(old_name)) return ST_NO_SECTION;
    scan.Write(HeaderLine(new_name));
    scan.Rest();
    return ST_OK;
  });
}
