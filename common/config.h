// The configuration manager: all configuration of both programs, read and
// written by configuration item code through the built-in item table (which
// supplies a default for every code), and by section and key.
//
// At construction the manager loads the whole ini file into an in-memory
// copy completed from the table (mode 2); ReleaseComponents drops the copy
// (mode 0), after which every read goes to the file. Every write goes to the
// file at once, and the copy follows the file: it changes only when the
// file did, and always as a new load of the file would have it.
#ifndef GK_COMMON_CONFIG_H
#define GK_COMMON_CONFIG_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/inifile.h"
#include "common/obj.h"

// Configuration item codes: a numeric space of their own, apart from the item
// codes objects are read and written by.
enum class CfgCode : int32_t {};
constexpr CfgCode Cfg(int32_t code) { return static_cast<CfgCode>(code); }
constexpr int32_t CfgNumber(CfgCode code) { return static_cast<int32_t>(code); }

// The codes the library itself reads.
constexpr CfgCode CFG_EVENT_LOG_NAME = Cfg(9);
constexpr CfgCode CFG_EVENT_LOG_MAX_SIZE = Cfg(10);
constexpr CfgCode CFG_EVENT_LOG_ROLL_PERCENT = Cfg(11);
constexpr CfgCode CFG_DATA_LOG_NAME = Cfg(13);
constexpr CfgCode CFG_DATA_LOG_MAX_SIZE = Cfg(14);
constexpr CfgCode CFG_DATA_LOG_ROLL_PERCENT = Cfg(16);
constexpr CfgCode CFG_ERROR_LOG_NAME = Cfg(107);
constexpr CfgCode CFG_ERROR_LOG_MAX_SIZE = Cfg(108);
constexpr CfgCode CFG_ERROR_LOG_ROLL_PERCENT = Cfg(109);
// The display name of UPS model character c is CfgUpsModel(c).
constexpr CfgCode CfgUpsModel(char model) { return Cfg(400 + static_cast<unsigned char>(model)); }

// The text a read answers when it has no value to give.
constexpr const char* kNoDefault = "NoDefault";

// One row of the item table. Rows without a code of their own have code 0,
// which no lookup by code finds.
struct ItemRow {
  int32_t code;
  const char* section;
  const char* key;
  const char* default_value;
};

// The built-in table in table order; lookups take the first matching row.
extern const ItemRow kItemTable[];
extern const size_t kItemTableRows;
// The first row with that code; nullptr when there is none (or for 0).
const ItemRow* FindItemRow(CfgCode code);

// One row of the table as handed to a caller.
class ItemCode : public Obj {
 public:
  explicit ItemCode(const ItemRow& row)
      : code_(Cfg(row.code)), section_(row.section), key_(row.key), default_(row.default_value) {}
  int ClassId() const override { return CID_ITEMCODE; }
  // Same class, code, section and key (case counts).
  int Equal(const Obj* other) const override;

  CfgCode GetCode() const { return code_; }
  const char* GetSection() const { return section_.Get(); }
  const char* GetKey() const { return key_.Get(); }
  const char* GetDefault() const { return default_.Get(); }

 private:
  CfgCode code_;
  NullableText section_, key_, default_;
};

class ConfigManager : public Obj {
 public:
  static constexpr int kModeFile = 0;
  static constexpr int kModeMemory = 2;

  ConfigManager() = default;
  ConfigManager(const ConfigManager&) = delete;
  ConfigManager& operator=(const ConfigManager&) = delete;

  // The first row with that code; nullptr when there is none.
  virtual std::unique_ptr<ItemCode> FindItemByCode(CfgCode code) const = 0;
  // The first row with that section and key, compared without case.
  virtual std::unique_ptr<ItemCode> FindItemByName(const char* section, const char* key) const = 0;
  // In mode 2: creates the section and key when missing; a non-NULL value or
  // default replaces the key's. Does nothing in mode 0. Answers 0.
  virtual int SetValueInMemory(const char* section, const char* key, const char* value, const char* default_value) = 0;
  // ST_NOT_IN_MEMORY in mode 0 or when the section or key is absent; 0 with
  // the value; ST_DEFAULT_USED with the default for an absent or empty value;
  // ST_NO_VALUE with neither.
  virtual int GetValueFromMemory(const char* section, const char* key, std::string& value) = 0;
  virtual Component* FindSectionInMemory(const char* section) = 0;
  virtual int Load() { return 0; }
  // The value of a configuration item: 0 with the stored value, or
  // ST_DEFAULT_USED with the table default (missing, empty or unreadable);
  // trailing white space is cut. ST_NOT_IN_TABLE with "NoDefault".
  virtual int Get(CfgCode code, std::string& value) = 0;
  // 0 or ST_DEFAULT_USED with a value; otherwise "NoDefault" and the reason
  // (ST_NOT_IN_MEMORY, ST_NO_VALUE, ST_INI_IO, ST_NO_SECTION, ST_NO_KEY).
  virtual int GetValue(const char* section, const char* key, std::string& value) = 0;
  // The section's keys and values in file order, always from the file.
  virtual int GetSection(const char* section, std::vector<TAttribute>& out) = 0;
  // Writes to the file, then to the copy. 0, ST_NOT_IN_TABLE, ST_INVALID
  // (line break or unreadable name), ST_INI_IO (nothing changed).
  virtual int Set(CfgCode code, const char* value) = 0;
  virtual int SetValue(const char* section, const char* key, const char* value) = 0;
  virtual int Delete(CfgCode code) = 0;
  virtual int DeleteSection(const char* section) = 0;
  virtual int DeleteKey(const char* section, const char* key) = 0;
  virtual int RenameSection(const char* old_name, const char* new_name) = 0;

  // Drops the in-memory copy; from then on every read goes to the file.
  void ReleaseComponents();
  int GetMode() const { return mode_; }
  void SetMode(int mode) { mode_ = mode; }

  // Whether a bad setting (`what`, holding `text`) is met for the first
  // time: each is reported once, and again only when its text changes.
  bool FirstReport(const std::string& what, const std::string& text);

 protected:
  ComponentList components_;
  int32_t mode_ = kModeFile;

 private:
  std::map<std::string, std::string> reported_;
};

class IniConfigManager : public ConfigManager {
 public:
  // Becomes the process-wide manager; status ST_CONFIG_MISSING when the
  // file does not exist (reads then answer table defaults, writes fail).
  explicit IniConfigManager(const char* path);
  ~IniConfigManager() override;

  std::unique_ptr<ItemCode> FindItemByCode(CfgCode code) const override;
  std::unique_ptr<ItemCode> FindItemByName(const char* section, const char* key) const override;
  int SetValueInMemory(const char* section, const char* key, const char* value, const char* default_value) override;
  int GetValueFromMemory(const char* section, const char* key, std::string& value) override;
  // None: sections are read from the file.
  Component* FindSectionInMemory(const char*) override { return nullptr; }
  int Load() override;
  int Get(CfgCode code, std::string& value) override;
  int GetValue(const char* section, const char* key, std::string& value) override;
  int GetSection(const char* section, std::vector<TAttribute>& out) override;
  int Set(CfgCode code, const char* value) override;
  int SetValue(const char* section, const char* key, const char* value) override;
  int Delete(CfgCode code) override;
  int DeleteSection(const char* section) override;
  int DeleteKey(const char* section, const char* key) override;
  int RenameSection(const char* old_name, const char* new_name) override;

  const char* GetPath() const { return ini_.GetPath(); }

 private:
  Component* FindComponent(const char* section) const;
  // After a change to the file: the copy made again from it.
  int Reloaded(int status);

  LocalIniFile ini_;
};

// The process-wide manager; nullptr when there is none.
ConfigManager* GkConfig();
void SetGkConfig(ConfigManager* config);

// Reads an item through the process-wide manager, or from the table alone
// when there is none (ST_DEFAULT_USED).
int ConfigGet(CfgCode code, std::string& value);
// Writes an item through the process-wide manager; ST_INI_IO without one.
int ConfigSet(CfgCode code, const char* value);

// The item as a whole number from `min` to `max`. A text that is none is
// reported in the error log (once) and the item's table default is used.
long ConfigNumber(CfgCode code, long min, long max);
// Reports a bad setting in the error log, once (FirstReport): "`what`
// \"`text`\" is not `expected`; `instead`".
void ReportBadSetting(const std::string& what, const std::string& text, const std::string& expected,
                      const std::string& instead);

#endif
