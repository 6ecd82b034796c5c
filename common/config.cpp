/*
 * Answers configuration reads from an in-memory copy or straight from the ini file, depending on
 * the mode. Access by code finds the first table row with that code and goes on by section and
 * key; such a read falls back on the row's default when no value is stored. Writes change the file
 * first: a successful one patches the copy, while deletions and renames load it again.
 * Constructing an IniConfigManager installs it process-wide, and the free functions at the end go
 * through that pointer, reading from the table alone when it is null.
 */
#include "common/config.h"

#include "common/cdefine.h"
#include "common/errlog.h"
#include "common/numtext.h"
#include "common/utils.h"

namespace {

// Not owned: IniConfigManager sets it in its constructor and clears it in its destructor.
ConfigManager* g_config = nullptr;

const ItemRow* RowByName(const char* section, const char* key) {
  if (!section || !key) return nullptr;
  for (size_t i = 0; i < kItemTableRows; ++i) {
    if (strcmpi(kItemTable[i].section, section) == 0 && strcmpi(kItemTable[i].key, key) == 0) return &kItemTable[i];
  }
  return nullptr;
}

// The default the in-memory copy gives a key: its last row's, as loading
// walks the table in order.
const char* MemoryDefault(const char* section, const char* key) {
  const char* found = nullptr;
  for (size_t i = 0; i < kItemTableRows; ++i) {
    if (strcmpi(kItemTable[i].section, section) == 0 && strcmpi(kItemTable[i].key, key) == 0) {
      found = kItemTable[i].default_value;
    }
  }
  return found;
}

// A line feed is not in the set and stops the cut. "9600 \t" becomes "9600"; a value of blanks
// alone becomes empty.
void CutTrailingSpace(std::string& value) {
  while (!value.empty()) {
    char c = value.back();
    if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') break;
    value.pop_back();
  }
}

}  // namespace

const ItemRow* FindItemRow(CfgCode code) {
  if (CfgNumber(code) == 0) return nullptr;  // rows without a code
  for (size_t i = 0; i < kItemTableRows; ++i) {
    if (kItemTable[i].code == CfgNumber(code)) return &kItemTable[i];
  }
  return nullptr;
}

int ItemCode::Equal(const Obj* other) const {
  // The class check must come before the cast, which is unchecked.
  if (!other || other->ClassId() != ClassId()) return 0;
  auto* o = static_cast<const ItemCode*>(other);
  return code_ == o->code_ && TextsEqual(GetSection(), o->GetSection()) && TextsEqual(GetKey(), o->GetKey()) ? 1 : 0;
}

// Only the latest text is kept for each setting, so a text that changes from A to B and back to A
// is reported three times.
bool ConfigManager::FirstReport(const std::string& what, const std::string& text) {
  auto it = reported_.find(what);
  if (it != reported_.end() && it->second == text) return false;
  reported_[what] = text;
  return true;
}

void ConfigManager::ReleaseComponents() {
  // The mode has to change along with the copy: an emptied copy in memory mode would answer
  // ST_NOT_IN_MEMORY instead of sending reads to the file.
  mode_ = kModeFile;
  components_.clear();
}

// IniConfigManager ---------------------------------------------------------------

IniConfigManager::IniConfigManager(const char* path) : ini_(path) {
  SetGkConfig(this);
  SetStatus(ini_.GetStatus());
  Load();
}

IniConfigManager::~IniConfigManager() {
  ReleaseComponents();
  // A manager installed later must stay in place when an older one is destroyed.
  if (GkConfig() == this) SetGkConfig(nullptr);
}

std::unique_ptr<ItemCode> IniConfigManager::FindItemByCode(CfgCode code) const {
  const ItemRow* row = FindItemRow(code);
  return row ? std::make_unique<ItemCode>(*row) : nullptr;
}

std::unique_ptr<ItemCode> IniConfigManager::FindItemByName(const char* section, const char* key) const {
  const ItemRow* row = RowByName(section, key);
  return row ? std::make_unique<ItemCode>(*row) : nullptr;
}

// The result belongs to components_ and is dangling after the next Load or ReleaseComponents, so
// it must not be kept across calls that change the file.
Component* IniConfigManager::FindComponent(const char* section) const {
  if (!section) return nullptr;
  for (const auto& c : components_) {
    if (strcmpi(c->GetName(), section) == 0) return c.get();
  }
  return nullptr;
}

int IniConfigManager::SetValueInMemory(const char* section, const char* key, const char* value,
                                       const char* default_value) {
  if (mode_ == kModeFile || !section || !key) return ST_OK;
  Component* c = FindComponent(section);
  if (!c) {
    components_.push_back(std::make_unique<Component>(section));
    c = components_.back().get();
  }
  Item* item = c->FindItem(key);
  if (!item) {
    c->AddItem(key, value, default_value);
    return ST_OK;
  }
  if (value) item->SetValue(value);
  if (default_value) item->SetDefault(default_value);
  return ST_OK;
}

// The failing paths leave the output untouched; GetValue is what puts kNoDefault there.
int IniConfigManager::GetValueFromMemory(const char* section, const char* key, std::string& value) {
  if (mode_ == kModeFile) return ST_NOT_IN_MEMORY;
  Component* c = FindComponent(section);
  Item* item = c ? c->FindItem(key) : nullptr;
  if (!item) return ST_NOT_IN_MEMORY;
  if (item->GetValue() && *item->GetValue()) {
    value = item->GetValue();
    return ST_OK;
  }
  if (item->GetDefault()) {
    value = item->GetDefault();
    return ST_DEFAULT_USED;
  }
  return ST_NO_VALUE;
}

int IniConfigManager::Load() {
  components_ = ini_.ReadAll();
  // Set before the loop, because SetValueInMemory does nothing in file mode and the defaults would
  // be lost.
  mode_ = kModeMemory;
  // Every key of the table gets its default; missing keys are added.
  for (size_t i = 0; i < kItemTableRows; ++i) {
    const ItemRow& row = kItemTable[i];
    // The null value leaves a value read from the file as it is; only the default is filled in.
    SetValueInMemory(row.section, row.key, nullptr, row.default_value);
  }
  return ST_OK;
}

// Reloading gives a deleted key its table default again, so it then reads as ST_DEFAULT_USED. The
// mode is checked because Load switches to memory mode and would bring back a copy that was
// released.
int IniConfigManager::Reloaded(int status) {
  if (status == ST_OK && mode_ == kModeMemory) Load();
  return status;
}

int IniConfigManager::GetValue(const char* section, const char* key, std::string& value) {
  int r;
  if (mode_ == kModeMemory) {
    r = GetValueFromMemory(section, key, value);
  } else {
    r = ini_.Get(section, key, value);
    // An empty value answers as the in-memory copy would answer it.
    if (r == ST_OK && value.empty()) {
      const char* d = MemoryDefault(section, key);
      if (d) value = d;
      r = d ? ST_DEFAULT_USED : ST_NO_VALUE;
    }
  }
  if (r != ST_OK && r != ST_DEFAULT_USED) value = kNoDefault;
  return r;
}

int IniConfigManager::Get(CfgCode code, std::string& value) {
  const ItemRow* row = FindItemRow(code);
  if (!row) {
    value = kNoDefault;
    return ST_NOT_IN_TABLE;
  }
  int r = GetValue(row->section, row->key, value);
  // ST_DEFAULT_USED comes through here too. Where rows share a section and key, GetValue answers
  // the last row's default, while a read by code has to answer the default of its own row.
  if (r != ST_OK) {
    value = row->default_value ? row->default_value : "";
    r = ST_DEFAULT_USED;
  }
  CutTrailingSpace(value);
  return r;
}

int IniConfigManager::GetSection(const char* section, std::vector<TAttribute>& out) {
  return ini_.GetSection(section, out);
}

int IniConfigManager::SetValue(const char* section, const char* key, const char* value) {
  int r = ini_.Set(section, key, value);
  // The null default keeps the one the copy already holds, so the key can still fall back on it if
  // the new value is empty.
  if (r == ST_OK) SetValueInMemory(section, key, value, nullptr);
  return r;
}

int IniConfigManager::Set(CfgCode code, const char* value) {
  const ItemRow* row = FindItemRow(code);
  if (!row) return ST_NOT_IN_TABLE;
  return SetValue(row->section, row->key, value);
}

int IniConfigManager::Delete(CfgCode code) {
  const ItemRow* row = FindItemRow(code);
  if (!row) return ST_NOT_IN_TABLE;
  return DeleteKey(row->section, row->key);
}

int IniConfigManager::DeleteSection(const char* section) { return Reloaded(ini_.DeleteSection(section)); }

int IniConfigManager::DeleteKey(const char* section, const char* key) { return Reloaded(ini_.DeleteKey(section, key)); }

int IniConfigManager::RenameSection(const char* old_name, const char* new_name) {
  return Reloaded(ini_.RenameSection(old_name, new_name));
}

// Process-wide access -------------------------------------------------------------

ConfigManager* GkConfig() { return g_config; }

void SetGkConfig(ConfigManager* config) { g_config = config; }

int ConfigGet(CfgCode code, std::string& value) {
  if (ConfigManager* c = GkConfig()) return c->Get(code, value);
  const ItemRow* row = FindItemRow(code);
  if (!row) {
    value = kNoDefault;
    return ST_NOT_IN_TABLE;
  }
  value = row->default_value ? row->default_value : "";
  return ST_DEFAULT_USED;
}

int ConfigSet(CfgCode code, const char* value) {
  ConfigManager* c = GkConfig();
  return c ? c->Set(code, value) : ST_INI_IO;
}

void ReportBadSetting(const std::string& what, const std::string& text, const std::string& expected,
                      const std::string& instead) {
  ConfigManager* c = GkConfig();
  // Without a manager nothing remembers earlier reports, so each call is logged.
  if (c && !c->FirstReport(what, text)) return;
  std::string msg = what + " \"" + text + "\" is not " + expected + "; " + instead;
  LogError(msg.c_str(), "config", __LINE__, false);
}

// With limits 1 to 100, a stored "abc" and a table default of "50", the answer is 50 and the
// report names both. A code without a row or without a default yields the minimum, here 1.
long ConfigNumber(CfgCode code, long min, long max) {
  std::string text;
  ConfigGet(code, text);
  long v = 0;
  if (ParseWholeNumber(text, min, max, &v)) return v;
  const ItemRow* row = FindItemRow(code);
  long fallback = min;
  if (row && row->default_value) ParseWholeNumber(row->default_value, min, max, &fallback);
  ReportBadSetting("Configuration item " + std::to_string(CfgNumber(code)), text,
                   "a number from " + std::to_string(min) + " to " + std::to_string(max),
                   std::to_string(fallback) + " is used");
  return fallback;
}
