// The staged groups of the list dialogs that edit the server's event
// actions, users and paging services: the records' item codes, finding and
// changing a record's fields, and sending a staged group to the server in
// messages the link can carry.
//
// A record is a TransactionItem of type 9 whose code is its key: 20000 +
// event class, 6101 a user (attribute 6001 the user's name, 6011 the name
// the server knows it by when it was renamed), 10032 a paging service
// (10030 its name, 10031 its server name). Its attributes are its fields,
// at most one per code. A staged group may also hold plain items (type 1).
#ifndef GK_CLIENT_DIALOGS_RECORDGROUPS_H
#define GK_CLIENT_DIALOGS_RECORDGROUPS_H

#include <string>
#include <vector>

#include "comm/wire.h"

class Attribute;
class TransactionGroup;
class TransactionItem;
class XVTDialog;

namespace rec {
constexpr int kClassRecordBase = 20000;  // + event class
constexpr int kUserRecord = 6101;
constexpr int kUserName = 6001;
constexpr int kOldUserName = 6011;
constexpr int kRenameUser = 6103;        // Set: rename the selected user
constexpr int kServiceRecord = 10032;
constexpr int kServiceName = 10030;
constexpr int kOldServiceName = 10031;
constexpr int kRenameService = 10104;    // Set: rename the selected service
constexpr int kUserList = 10003;         // the users, comma-separated
constexpr int kServiceList = 6010;       // the paging services, comma-separated
}  // namespace rec

// The server's reply to a request repeats it with a status and an error
// index of up to three digits each; a request of at most this many
// characters comes back in one message too.
constexpr int kReplyGrowth = 8;
constexpr int kMaxRequestChars = wire::kMaxFramed - kReplyGrowth;

// The field `code` of a record; NULL when it has none.
Attribute* FindField(TransactionItem* record, int code);
// Gives the record the field, or its new value when it has it.
void PutField(TransactionItem* record, int code, const char* value);

// The names of a comma-separated list, empty ones skipped.
std::vector<std::string> SplitNames(const char* list);
std::string JoinNames(const std::vector<std::string>& names);

// Reads one field of a record from the server through `dialog`'s GetGroup:
// a type 8 group of the record `record_code` holding, for a user or a
// service, its name (`name`) and then the field (`code`, ""). `value` gets
// the field as the reply left it; answers the read's status.
int ReadRecordField(XVTDialog* dialog, int record_code, const char* name, int code, std::string& value);

// Whether a Set of `code` to `value` travels as one message.
bool PlainItemFits(int code, const std::string& value);

// Sends the items of `staged` to the server through `dialog`'s SetGroup,
// in order, in type 9 groups of at most kMaxRequestChars characters: as
// many items as fit in each, or, with `one_per_message`, each item in a
// group of its own. A record too large for one message goes as several
// records of the same key; a user's or a service's name goes with each of
// them and its rename with the first.
//
// Stops at the first group the server did not take in full (the send's
// status, the group's or an item's status is not 0). What has reached the
// server leaves `staged`; the rest stays there in order, to be sent again.
// `sent` (when given) counts the groups that went through; `refused` tells
// whether the server answered the failing group and refused an item of it
// (rather than the request failing on its way). Answers 0 when
// everything was sent, else the failing status (ST_MESSAGE_TOO_LONG when a
// single field is too long for a message; nothing from that record on is
// sent).
int SendStagedGroup(XVTDialog* dialog, TransactionGroup* staged, bool one_per_message, int* sent = nullptr,
                    bool* refused = nullptr);

// The note of a send that failed: what could not be sent (`what`, e.g.
// "event actions"), the status and whether the server refused it; the
// edits not sent are kept.
void PostSendFailure(const char* what, int status, bool refused);

#endif
