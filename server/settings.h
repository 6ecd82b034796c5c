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
// A delay in seconds as a setting writes it (see ParseDelayText); one that
// is no delay counts as 0.
long DelaySeconds(const std::string& text);

#endif
