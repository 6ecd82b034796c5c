// Reading the responders' settings: a key of an event type's (or a user's)
// section, else a configuration item, and the delays they give.
#ifndef GK_SERVER_SETTINGS_H
#define GK_SERVER_SETTINGS_H

#include <string>

#include "common/config.h"

// [section] key: ST_OK with its value (empty for a key present without
// one), otherwise the lookup's status with an empty value.
int ReadSectionKey(const char* section, const char* key, std::string& value);
// Whether [section] key is "Yes" (ignoring case).
bool SectionKeyIsYes(const char* section, const char* key);
// [section] key when it holds a value (or, with `empty_counts`, when it is
// there at all: an empty user list means nobody), else the item (its
// default when it is not stored). The status of the key lookup: ST_OK only
// when the key's value was taken.
int ReadKeyOrItem(const char* section, const char* key, CfgCode item, std::string& value, bool empty_counts = false);
// A delay of [section] `key`: true with the seconds (and `text`, the value)
// when the key holds a delay (ParseDelayText); false when it is missing or
// empty, and also when its value is no delay, which is reported (once).
bool ReadDelayKey(const char* section, const char* key, long* seconds, std::string* text = nullptr);
// A delay setting: [section] `key` when it holds a delay (ReadDelayKey),
// else the configuration item `fallback`; an item that is no delay either
// is reported and gives `last_resort`. `text` gets the text the value came
// from; the result is the status of the section lookup (0 when it was
// used, ST_INVALID when it held no delay).
int ReadDelaySetting(const char* section, const char* key, CfgCode fallback, long last_resort, long* seconds,
                     std::string* text = nullptr);
// A delay a client writes, as it is stored: true with `canonical` its
// number in plain decimal, false when the text is no delay.
bool StoredDelay(const std::string& text, std::string* canonical);

#endif
