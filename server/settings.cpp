#include "server/settings.h"

#include "common/numtext.h"
#include "common/utils.h"

int ReadSectionKey(const char* section, const char* key, std::string& value) {
  ConfigManager* config = GkConfig();
  if (!config || !section || !key) {
    value.clear();
    return ST_NO_KEY;
  }
  int r = config->GetValue(section, key, value);
  if (r == ST_OK) return ST_OK;
  value.clear();
  // A key present without a value.
  return r == ST_NO_VALUE ? ST_OK : r;
}

bool SectionKeyIsYes(const char* section, const char* key) {
  std::string v;
  return ReadSectionKey(section, key, v) == ST_OK && strcmpi(v.c_str(), "Yes") == 0;
}

int ReadKeyOrItem(const char* section, const char* key, CfgCode item, std::string& value, bool empty_counts) {
  int r = ReadSectionKey(section, key, value);
  if (r == ST_OK && (empty_counts || !value.empty())) return ST_OK;
  ConfigGet(item, value);
  return r == ST_OK ? ST_NO_VALUE : r;
}

long DelaySeconds(const std::string& text) {
  long v = 0;
  return ParseDelayText(text, &v) ? v : 0;
}
