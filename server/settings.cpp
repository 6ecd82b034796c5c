/*
 * Looks settings up by section and key, and turns to a configuration item where the caller names
 * one. Delay lookups also parse the text, and report text that is no delay before falling back. No
 * value is kept between calls.
 */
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
  // Drops the text of a lookup that ended in ST_DEFAULT_USED too, whereas ReadDelayKey accepts it.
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
  // A key found empty becomes ST_NO_VALUE, since the value now comes from the item.
  return r == ST_OK ? ST_NO_VALUE : r;
}

bool ReadDelayKey(const char* section, const char* key, long* seconds, std::string* text) {
  std::string value;
  ConfigManager* config = GkConfig();
  int status = config && section && key ? config->GetValue(section, key, value) : ST_NO_SECTION;
  if (status != ST_OK && status != ST_DEFAULT_USED) return false;
  if (ParseDelayText(value, seconds)) {
    if (text) *text = value;
    return true;
  }
  // Neither name is null here: a null one gave ST_NO_SECTION and returned above.
  ReportBadSetting(std::string("[") + section + "] " + key, value, "a delay in seconds",
                   "the default is used");
  return false;
}

int ReadDelaySetting(const char* section, const char* key, CfgCode fallback, long last_resort, long* seconds,
                     std::string* text) {
  std::string value;
  ConfigManager* config = GkConfig();
  // Serves only the status; ReadDelayKey repeats the lookup to parse and report.
  int status = config && section && key ? config->GetValue(section, key, value) : ST_NO_SECTION;
  if (ReadDelayKey(section, key, seconds, text)) return status;
  // The key was found but its text rejected, so callers see ST_INVALID although the fallback still
  // supplies seconds.
  if (status == ST_OK || status == ST_DEFAULT_USED) status = ST_INVALID;
  ConfigGet(fallback, value);
  if (!ParseDelayText(value, seconds)) {
    ReportBadSetting("Configuration item " + std::to_string(CfgNumber(fallback)), value, "a delay in seconds",
                     std::to_string(last_resort) + " seconds are used");
    *seconds = last_resort;
    // Keeps the text in step with the seconds: 30 gives "30".
    value = std::to_string(last_resort);
  }
  if (text) *text = value;
  return status;
}

bool StoredDelay(const std::string& text, std::string* canonical) {
  long seconds;
  // On failure `canonical` stays untouched.
  if (!ParseDelayText(text, &seconds)) return false;
  *canonical = std::to_string(seconds);
  return true;
}
