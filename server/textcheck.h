// Checks of the texts that clients and the configuration hand to the
// daemon where those texts become something else: a section of the
// configuration file, a line of a modem script, an argument or a line read
// by a script that runs as root. And the comma-separated name lists of the
// event types, matched by whole names only.
#ifndef GK_SERVER_TEXTCHECK_H
#define GK_SERVER_TEXTCHECK_H

#include <cstddef>
#include <string>
#include <vector>

namespace textcheck {

// The longest user or paging-service name.
constexpr size_t kMaxNameLength = 31;
// The longest e-mail address (as the mail standards bound it).
constexpr size_t kMaxMailAddressLength = 254;
// The longest dial string and modem text.
constexpr size_t kMaxDialLength = 64;
constexpr size_t kMaxModemTextLength = 80;
// The longest notification address.
constexpr size_t kMaxNotifyAddressLength = 64;

// Letters, digits, '_', '.' and '-', beginning with a letter, a digit or
// '_', at most kMaxNameLength characters.
bool IsPlainName(const std::string& name);
// The name of a section the system itself uses (compared without case):
// the item table's sections, the event types, the texts, the command files
// and schedules, and every name ending in "Sensor" (the sensor classes').
bool IsReservedSectionName(const std::string& name);
// A name a user or a paging service may take: plain and not reserved.
bool IsEntryName(const std::string& name);

// One address: a local part of letters, digits and ". _ % + -", not
// beginning with '-' or '.', one '@', and a domain of letters, digits, '.'
// and '-' whose labels are not empty and do not begin or end with '-'.
bool IsMailAddress(const std::string& address);
// Digits, '*', '#' and ',' only, at most kMaxDialLength; empty when
// `allow_empty`.
bool IsDialString(const std::string& digits, bool allow_empty);
// Printable characters only, no ';', at most kMaxModemTextLength: nothing
// that ends or adds a modem command.
bool IsModemText(const std::string& text);
// What a notification script reads as one user's address: printable, no
// white space, not beginning with '-', at most kMaxNotifyAddressLength.
bool IsNotifyAddress(const std::string& address);
// A device under /dev: letters, digits, '_', '.', '-' and '/' after it, no
// ".." and at most 64 characters.
bool IsDevicePath(const std::string& path);
// Whether the text holds a control character (a line break, a tab, an
// escape ...).
bool HasControl(const std::string& text);

// The names of a comma-separated list, blanks around each cut, empty
// entries dropped.
std::vector<std::string> SplitList(const std::string& list);
// Whether the list holds `name` as a whole name (ignoring case, as section
// names compare).
bool ListHas(const std::string& list, const std::string& name);
// Every name of the list that is `name` as a whole removed; the others
// joined by commas, without one at the end.
std::string ListWithout(const std::string& list, const std::string& name);
// Every whole `old_name` replaced by `new_name`; a comma at the end stays.
std::string ListRenamed(const std::string& list, const std::string& old_name, const std::string& new_name);
// Whether every name of the list is plain (an empty list is).
bool IsNameList(const std::string& list);

}  // namespace textcheck

#endif
