// The ini file "gridkeeper.ini": read and rewritten by section and key.
//
// Format: a section header is a line beginning, in its first column, with
// '['; its name runs from after the '[' and any blanks up to the first ']',
// ',', ';', '=' or the end of the line, without trailing blanks. A line whose
// first non-blank character is ';' is a comment. Any other line holding a
// word is a key line: the key up to the first blank, tab or '=', then
// optional blanks, '=', optional blanks, and the value, the rest of the line
// (trailing blanks included); no '=' means an empty value. Names compare
// without case; the first matching section, and in it the first matching
// key, counts. Headers are written "[ name ]", key lines " key = value".
//
// The file is kept nowhere in memory: every operation reads it anew, and
// every change writes a complete new version beside it and renames it into
// place, so that the file is never missing or half-written and keeps its
// mode and owner. Writers in different processes take turns.
#ifndef GK_COMMON_INIFILE_H
#define GK_COMMON_INIFILE_H

#include <memory>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/obj.h"

// One key of a loaded configuration: name, value (may be absent) and the
// default that the item table gives it (may be absent).
class Item : public Obj {
 public:
  Item(const char* key, const char* value, const char* default_value)
      : entry_(key, value), default_(default_value) {}
  const char* GetKey() const { return entry_.GetName(); }
  const char* GetValue() const { return entry_.GetValue(); }
  void SetValue(const char* value) { entry_.SetValue(value); }
  const char* GetDefault() const { return default_.Get(); }
  void SetDefault(const char* value) { default_.Assign(value); }

 private:
  TAttribute entry_;
  NullableText default_;
};

// One section of a loaded configuration, its keys in file order.
class Component : public Obj {
 public:
  explicit Component(const char* name) : name_(name ? name : "") {}
  const char* GetName() const { return name_.c_str(); }
  void SetName(const char* name) { name_ = name ? name : ""; }
  // The first key of that name, compared without case; NULL when none.
  Item* FindItem(const char* key) const;
  Item* AddItem(const char* key, const char* value, const char* default_value);
  const std::vector<std::unique_ptr<Item>>& Items() const { return items_; }

 private:
  std::string name_;
  std::vector<std::unique_ptr<Item>> items_;
};

using ComponentList = std::vector<std::unique_ptr<Component>>;

class IniFile : public Obj {
 public:
  // Every section in file order with its keys (no defaults); empty when the
  // file cannot be read.
  virtual ComponentList ReadAll() = 0;
  // The keys of the first section of that name, in file order; `out` is
  // always replaced. 0, ST_INI_IO, ST_NO_SECTION.
  virtual int GetSection(const char* section, std::vector<TAttribute>& out) = 0;
  // 0 with the value (empty for a key without one), ST_INI_IO,
  // ST_NO_SECTION, ST_NO_KEY.
  virtual int Get(const char* section, const char* key, std::string& value) = 0;
  // Sets the key, adding it at the end of its section, or the section at the
  // end of the file. 0, ST_INI_IO, or ST_INVALID for a value holding a line
  // break or a name that would not read back as itself.
  virtual int Set(const char* section, const char* key, const char* value) = 0;
};

class LocalIniFile : public IniFile {
 public:
  // When `path` does not exist now, the object's status is
  // ST_CONFIG_MISSING and every operation answers ST_INI_IO for good.
  explicit LocalIniFile(const char* path);

  ComponentList ReadAll() override;
  int GetSection(const char* section, std::vector<TAttribute>& out) override;
  int Get(const char* section, const char* key, std::string& value) override;
  int Set(const char* section, const char* key, const char* value) override;
  // 0, ST_INI_IO, ST_NO_SECTION (file unchanged).
  virtual int DeleteSection(const char* section);
  // 0 also when the section is missing (file unchanged); ST_INI_IO.
  virtual int DeleteKey(const char* section, const char* key);
  // 0, ST_INI_IO, ST_NO_SECTION (file unchanged), ST_INVALID for a new
  // name that would not read back as itself.
  virtual int RenameSection(const char* old_name, const char* new_name);

  const char* GetPath() const { return file_.GetPath(); }

  // Whether `name` written as a header, or as a key, reads back as itself.
  static bool IsWritableSectionName(const char* name);
  static bool IsWritableKey(const char* key);
  // Whether `value` reads back as itself: no line break, and no blank or
  // tab at its start.
  static bool IsWritableValue(const char* value);

 private:
  struct Line {
    std::string text;  // without its newline
    bool newline;      // false only for a last line without one
  };
  using Lines = std::vector<Line>;
  class Scan;

  int Load(Lines* lines);
  // Reads, lets `build` make the new contents (answering 0 to write them,
  // anything else to leave the file alone), writes them.
  template <typename Build>
  int Rewrite(Build build);

  File file_;
};

#endif
