/*
 * Connects the owner, the two tables of event types and the parts that act on events. An event
 * goes through Update: the first matching row of the current table gets its actions refreshed,
 * then the responders are given row and event. Get and Set pass single items to the part that a
 * code's thousands select, while GetEventConfig and SetEventConfig walk a record's attributes for
 * one class, user or service. The parts are made by Init and stay null when no factory is given,
 * so they are tested before use.
 */
#include "server/flexmgr.h"

#include <cstring>

#include "common/config.h"
#include "common/event.h"
#include "common/transact.h"
#include "common/utils.h"
#include "server/schedule.h"

namespace {

constexpr int kUserNameChars = 128;

bool In(int code, int low, int high) { return code >= low && code <= high; }

// What a read of a part answers the client: that nothing answers the code,
// or 0 (the part's own status is its business).
int Answered(int status) { return status == ST_NO_NODE ? ST_NO_NODE : ST_OK; }

// Takes the member by reference so that the member itself becomes null, and code that asks the
// manager for that part later finds none instead of a deleted one.
template <class T>
void Destroy(T*& part) {
  delete part;
  part = nullptr;
}

}  // namespace

// Null when owner_ is null or is not a FlexManager, so callers have to test it.
FlexManager* Responder::Manager() const { return dynamic_cast<FlexManager*>(owner_); }

FlexManager::FlexManager(UpdateObj* owner) : owner_(owner) {
  BuildFlexTable(1, table1_);
  BuildFlexTable(2, table2_);
}

// The parts go before the tables because Respond has handed them pointers to the rows. Deleting a
// null part or slot does nothing.
FlexManager::~FlexManager() {
  Destroy(event_logger_);
  Destroy(notifier_);
  Destroy(script_runner_);
  Destroy(shutdowner_);
  Destroy(pager_);
  Destroy(users_);
  Destroy(services_);
  Destroy(mailer_);
  for (int i = 0; i < kFlexTableSlots; ++i) {
    delete table1_[i];
    delete table2_[i];
  }
}

// Call it once, since a second call would overwrite the pointers without deleting the parts. A
// factory that looks at the manager finds only the parts made before its own: event_logger_ comes
// first, services_ last.
int FlexManager::Init(const FlexParts& parts) {
  if (parts.event_logger) event_logger_ = parts.event_logger(this);
  if (parts.notifier) notifier_ = parts.notifier(this);
  if (parts.script_runner) script_runner_ = parts.script_runner(this);
  if (parts.shutdowner) shutdowner_ = parts.shutdowner(this);
  if (parts.pager) pager_ = parts.pager(this);
  if (parts.mailer) mailer_ = parts.mailer(this);
  if (parts.users) users_ = parts.users(this);
  if (parts.services) services_ = parts.services(this);
  return ST_OK;
}

// Tables and model bits ------------------------------------------------------------

bool FlexManager::UsesSecondTable() {
  // Asked anew at every lookup, so a change counts at once. The text must be exactly Yes; anything
  // else, or no owner, selects the first table.
  std::string v;
  if (owner_) owner_->Get(IC_SECOND_TABLE, v);
  return v == "Yes";
}

FlexEvent* const* FlexManager::CurrentTable() { return UsesSecondTable() ? table2_ : table1_; }

FlexEvent* FlexManager::FindMatch(const Event* event) {
  FlexEvent* const* table = CurrentTable();
  for (int i = 0; i < kFlexTableSlots && table[i]; ++i) {
    if (table[i]->Matches(event)) return table[i];
  }
  return nullptr;
}

// The rows of a class share their name and default actions, so the first can speak for all: class
// 2000 gives the row with identifier 200001.
FlexEvent* FlexManager::FindEventByClass(long event_class) {
  FlexEvent* const* table = CurrentTable();
  for (int i = 0; i < kFlexTableSlots && table[i]; ++i) {
    if (table[i]->GetClass() == event_class) return table[i];
  }
  return nullptr;
}

// Ignores case and answers the first row's identifier, so lowbattery gives 200301. No row has
// identifier 0, which leaves it free to mean not found.
long FlexManager::FindEventIdByName(const char* name) {
  if (!name) return 0;
  FlexEvent* const* table = CurrentTable();
  for (int i = 0; i < kFlexTableSlots && table[i]; ++i) {
    if (strcmpi(table[i]->GetName(), name) == 0) return table[i]->GetId();
  }
  return 0;
}

// The identifier rules are tried in this order and the first that applies
// decides: the simple-signalling UPS; a first character '5' or '0'; then the
// second character (the end of a one-character identifier counting as '@'
// or below). The accessory adds its bit to any of them.
int FlexManager::ModelBits() {
  std::string model;
  if (owner_) owner_->Get(IC_MODEL_ID, model);
  int bits;
  if (model == "Q") {
    bits = 2;
  } else if (!model.empty() && (model[0] == '5' || model[0] == '0')) {
    // Adds up to 61; with the accessory it becomes 125 and so also meets the rows of mask 64.
    bits = 1 | 4 | 8 | 16 | 32;
  } else {
    // As a signed char, a byte above 127 is negative and falls to the last case instead of
    // counting as beyond P.
    signed char second = model.size() >= 2 ? static_cast<signed char>(model[1]) : '\0';
    if (second >= 'A' && second <= 'P') {
      bits = 4 | 128;
    } else if (second > 'P') {
      bits = 8 | 128;
    } else {
      // Callers take -1 as no filter at all. It already has every bit set, so the accessory's bit
      // would add nothing.
      return -1;
    }
  }
  std::string accessory;
  if (owner_) owner_->Get(IC_ACCESSORY_PRESENT, accessory);
  if (strcmpi(accessory.c_str(), "YES") == 0) bits |= 64;
  return bits;
}

// Model Q without the accessory has bits 2: 63 & 2 is 2, so LineFail is supported, while 29 & 2 is
// 0, so BatteryDischarged is not.
int FlexManager::SupportsEvent(const FlexEvent* row) {
  if (!row) return 0;
  int bits = ModelBits();
  return (bits == -1 || (row->GetModelMask() & bits) != 0) ? 1 : 0;
}

// Events -----------------------------------------------------------------------------

int FlexManager::Update(Event* event) {
  if (!event) return ST_OK;
  int code = event->GetCode();
  if (code == IC_LAST_EVENT_LINES) return UpdateObj::Update(event);
  if (code == IC_FINAL_SHUTDOWN || code == IC_ADMIN_SHUTDOWN || code == IC_CANCEL_SHUTDOWN) UpdateObj::Update(event);
  FlexEvent* row = FindMatch(event);
  if (!row) return ST_OK;
  // Called for its effect, not its answer: it loads the letters that the row's letter tests read.
  // Without it the responders would see those left from an earlier call.
  row->GetActions();
  for (Responder* r : {shutdowner_, event_logger_, notifier_, script_runner_, pager_, mailer_}) {
    if (r) r->Respond(row, event);
  }
  return ST_OK;
}

// Items ------------------------------------------------------------------------------

int FlexManager::Get(int code, std::string& value) {
  // -1 / 1000 is 0, so without this test a small negative code would reach the owner.
  if (code < 0) return ST_OK;
  // The thousands choose the part: 4003 goes to the owner, 5007 to the event logger, 10038 to
  // GetPerEvent. A code that no case covers answers ST_OK with the value untouched.
  switch (code / 1000) {
    case 0: case 1: case 2: case 4:
      return owner_ ? owner_->Get(code, value) : ST_OK;
    case 3:
      return Answered(notifier_ ? notifier_->Get(code, value) : ST_NO_NODE);
    case 5:
      return Answered(event_logger_ ? event_logger_->Get(code, value) : ST_NO_NODE);
    case 6:
      if (code == IC_SERVICE_LIST) return Answered(services_ ? services_->Get(code, value) : ST_NO_NODE);
      return Answered(users_ ? users_->Get(code, value) : ST_NO_NODE);
    case 8:
      return Answered(shutdowner_ ? shutdowner_->Get(code, value) : ST_NO_NODE);
    case 9:
      return pager_ ? pager_->Get(code, value) : ST_NO_NODE;
    case 10: case 20:
      return GetPerEvent(code, value);
    default:
      return ST_OK;
  }
}

int FlexManager::GetPerEvent(int code, std::string& value) {
  switch (code) {
    case IC_SUPPORTED_CLASSES: {
      std::string list;
      long last = -1;
      FlexEvent* const* table = CurrentTable();
      int bits = ModelBits();
      for (int i = 0; i < kFlexTableSlots && table[i]; ++i) {
        FlexEvent* row = table[i];
        if (bits != -1 && (row->GetModelMask() & bits) == 0) continue;
        // Comparing with the last class is enough because the rows of a class stand together in
        // the table; a class split over two places would be listed twice. With bits 2 the list
        // starts 1000,1001,2000,1003 and, like any list with entries, it ends in a comma.
        if (row->GetClass() == last) continue;
        last = row->GetClass();
        list += std::to_string(last) + ",";
      }
      value = list;
      return ST_OK;
    }
    case 10003: case 10004: case 10020: case 10024:
      return users_ ? users_->Get(code, value) : ST_OK;
    case IC_SECONDS_TO_SHUTDOWN:
      return shutdowner_ ? shutdowner_->Get(code, value) : ST_OK;
    case IC_LINE_FAIL_SHUTS_DOWN: {
      std::string actions;
      int r = ST_NO_KEY;
      if (ConfigManager* config = GkConfig()) r = config->GetValue("LineFail", "Actions", actions);
      if (r == ST_NO_VALUE) actions.clear();
      // With no configured key the current table's default decides: LUS in table 1 gives Yes, LU
      // in table 2 gives No. A key that is present but empty gives No.
      if (r != ST_OK && r != ST_NO_VALUE) {
        actions.clear();
        FlexEvent* const* table = CurrentTable();
        for (int i = 0; i < kFlexTableSlots && table[i]; ++i) {
          if (table[i]->GetClass() == 2000) actions = table[i]->GetDefaultActions();
        }
      }
      value = actions.find('S') != std::string::npos ? "Yes" : "No";
      // An answer is always given; a key that is not configured is no failure.
      return ST_OK;
    }
    default:
      return ST_NO_NODE;
  }
}

int FlexManager::Set(int code, const char* value) {
  if (code < 0) return ST_OK;
  switch (code / 1000) {
    case 0: case 1: case 2: case 4:
      return owner_ ? owner_->Set(code, value) : ST_OK;
    case 3:
      return notifier_ ? notifier_->Set(code, value) : ST_NO_NODE;
    case 5:
      return event_logger_ ? event_logger_->Set(code, value) : ST_NO_NODE;
    case 6: {
      int r = ST_NO_NODE;
      if (code == IC_SERVICE_LIST) {
        if (services_) r = services_->Set(code, value);
      } else if (users_) {
        r = users_->Set(code, value);
      }
      // A refused list must reach the client that sent it.
      return r == ST_INVALID || r == ST_NO_NODE ? r : ST_OK;
    }
    case 8:
      // A refused shutdown request must reach the client that made it.
      return shutdowner_ ? shutdowner_->Set(code, value) : ST_NO_NODE;
    case 9:
      return pager_ ? pager_->Set(code, value) : ST_NO_NODE;
    case 10: case 20:
      if (code != 10003) return ST_NO_NODE;
      if (users_ && users_->Set(code, value) == ST_INVALID) return ST_INVALID;
      return ST_OK;
    default:
      return ST_OK;
  }
}

// Per-event settings -------------------------------------------------------------------

Responder* FlexManager::EventItemOwner(int code, bool for_write) {
  // A null answer means that nobody owns the item, and the callers then return ST_OK. 10010 has an
  // owner for reading only. 9000 to 9999 belong to script_runner_ here, whereas Get and Set send
  // them to pager_.
  if (In(code, 3000, 3999)) return notifier_;
  if (In(code, 5000, 5999)) return event_logger_;
  if (In(code, 8000, 8999)) return shutdowner_;
  if (In(code, 9000, 9999)) return script_runner_;
  if (In(code, 10005, 10016)) return (for_write && code == 10010) ? nullptr : notifier_;
  if (code == 10017) return shutdowner_;
  if (code == 10018 || code == 10019) return script_runner_;
  if (In(code, 10021, 10023)) return pager_;
  if (In(code, 10025, 10027)) return mailer_;
  return nullptr;
}

int FlexManager::GetEventItem(const char* section, int code, std::string& value) {
  if (code == IC_EVENT_ACTIONS) {
    // The name leads to an identifier and that to the first row of its class: LineFail gives
    // 200001, then class 2000. An unknown name leaves the value as it was.
    long id = FindEventIdByName(section);
    FlexEvent* row = id ? FindEventByClass(id / 100) : nullptr;
    if (row) value = row->GetActions();
    return ST_OK;
  }
  if (code == 10003 || code == 10004 || code == 10020 || code == 10024) {
    return users_ ? users_->Get(code, value) : ST_OK;
  }
  Responder* r = EventItemOwner(code, false);
  return r ? r->GetEventItem(section, code, value) : ST_OK;
}

int FlexManager::SetEventItem(const char* section, int code, const char* value) {
  if (code == IC_EVENT_ACTIONS) {
    ConfigManager* config = GkConfig();
    // Only the configuration is written. Update calls GetActions for each event it matches, so the
    // new letters count from the next event on.
    return config ? config->SetValue(section, "Actions", value) : ST_INI_IO;
  }
  Responder* r = EventItemOwner(code, true);
  return r ? r->SetEventItem(section, code, value) : ST_OK;
}

// Configuration records -------------------------------------------------------------------

int FlexManager::GetEventConfig(TransactionItem* record) {
  if (!record) return ST_OK;
  int key = record->GetCode();
  // Codes 20000 to 29999 are class records. A key of no known kind answers ST_OK and leaves the
  // record as it came.
  if (key / 10000 == 2) return ReadClassRecord(record);
  if (key == IC_USER_RECORD) return ReadUserRecord(record);
  if (key == IC_SERVICE_RECORD) return ReadServiceRecord(record);
  return ST_OK;
}

int FlexManager::SetEventConfig(TransactionItem* record) {
  if (!record) return ST_OK;
  int key = record->GetCode();
  if (key / 10000 == 2) return WriteClassRecord(record);
  if (key == IC_USER_RECORD) return WriteUserRecord(record);
  if (key == IC_SERVICE_RECORD) return WriteServiceRecord(record);
  return ST_OK;
}

namespace {

// Calls `fn` for every attribute of the record, in order.
template <class Fn>
void EachAttribute(TransactionItem* record, Fn fn) {
  // The next pointer is read after fn returns, so fn may set values but must not take the
  // attribute off the list.
  for (Node* n = record->GetAttributeList()->Head(); n; n = n->next) fn(static_cast<Attribute*>(n->element));
}

// A record's write answers its first refusal: the settings after it are
// still written, but the client learns that one was not.
void Keep(int* status, int result) {
  if (*status == ST_OK) *status = result;
}

}  // namespace

int FlexManager::ReadClassRecord(TransactionItem* record) {
  FlexEvent* row = FindEventByClass(record->GetCode() - IC_CLASS_RECORD_BASE);
  if (!row) return ST_OK;
  EachAttribute(record, [&](Attribute* a) {
    if (a->GetCode() == IC_EVENT_ACTIONS) {
      a->SetValue(row->GetActions());
    } else if (a->GetCode() == IC_DEFAULT_ACTIONS) {
      a->SetValue(row->GetDefaultActions());
    } else {
      // Starts from the value already there, so that an item nobody answers keeps it.
      std::string v = a->GetValue() ? a->GetValue() : "";
      GetEventItem(row->GetName(), a->GetCode(), v);
      // An attribute without a value stays that way unless something was found, so a null is not
      // turned into an empty text.
      if (a->GetValue() || !v.empty()) a->SetValue(v.c_str());
    }
  });
  return ST_OK;
}

int FlexManager::WriteClassRecord(TransactionItem* record) {
  FlexEvent* row = FindEventByClass(record->GetCode() - IC_CLASS_RECORD_BASE);
  if (!row) return ST_OK;
  int status = ST_OK;
  EachAttribute(record, [&](Attribute* a) {
    const char* v = a->GetValue() ? a->GetValue() : "";
    // Writing LUS for LineFail under table 1 removes the key instead of storing it, and the class
    // then follows the LU of table 2 if that table comes into use.
    if (a->GetCode() == IC_EVENT_ACTIONS && std::strcmp(v, row->GetDefaultActions()) == 0) {
      // The class follows its default again.
      ConfigManager* config = GkConfig();
      Keep(&status, config ? config->DeleteKey(row->GetName(), "Actions") : ST_INI_IO);
    } else {
      Keep(&status, SetEventItem(row->GetName(), a->GetCode(), v));
    }
  });
  return status;
}

int FlexManager::ReadUserRecord(TransactionItem* record) {
  const char* name = record->GetAttribute(IC_USER_NAME);
  if (!name || !users_) return ST_OK;
  std::string user(name, strnlen(name, kUserNameChars));
  int status = ST_OK;
  EachAttribute(record, [&](Attribute* a) {
    if (a->GetCode() == IC_USER_NAME) return;
    std::string v;
    // A field that cannot be read leaves its attribute as it came, and the walk goes on to the
    // next.
    status = users_->GetUserField(user.c_str(), a->GetCode(), v);
    if (status == ST_OK) a->SetValue(v.c_str());
  });
  return status;
}

int FlexManager::WriteUserRecord(TransactionItem* record) {
  const char* name = record->GetAttribute(IC_USER_NAME);
  if (!name || !users_) return ST_OK;
  std::string user(name, strnlen(name, kUserNameChars));
  int status = ST_OK;
  if (const char* old = record->GetAttribute(IC_USER_OLD_NAME)) {
    std::string old_user(old, strnlen(old, kUserNameChars));
    // The rename comes first because the fields below are written under the new name.
    status = users_->SetUserField(old_user.c_str(), IC_USER_RENAME, user.c_str());
    // A refused rename must not write the fields into another user's section.
    if (status != ST_OK) return status;
  }
  EachAttribute(record, [&](Attribute* a) {
    if (a->GetCode() == IC_USER_NAME || a->GetCode() == IC_USER_OLD_NAME) return;
    Keep(&status, users_->SetUserField(user.c_str(), a->GetCode(), a->GetValue() ? a->GetValue() : ""));
  });
  return status;
}

int FlexManager::ReadServiceRecord(TransactionItem* record) {
  // A service's name is passed on at full length, while a user's is cut to kUserNameChars.
  const char* name = record->GetAttribute(IC_SERVICE_NAME);
  if (!name || !services_) return ST_OK;
  int status = ST_OK;
  EachAttribute(record, [&](Attribute* a) {
    if (a->GetCode() == IC_SERVICE_NAME) return;
    std::string v;
    status = services_->GetServiceField(name, a->GetCode(), v);
    if (status == ST_OK) a->SetValue(v.c_str());
  });
  return status;
}

int FlexManager::WriteServiceRecord(TransactionItem* record) {
  const char* name = record->GetAttribute(IC_SERVICE_NAME);
  if (!name || !services_) return ST_OK;
  int status = ST_OK;
  if (const char* old = record->GetAttribute(IC_SERVICE_OLD_NAME)) {
    status = services_->SetServiceField(old, IC_SERVICE_RENAME, name);
    // Stops before the fields, which would otherwise be written under a name the service did not
    // get.
    if (status != ST_OK) return status;
  }
  EachAttribute(record, [&](Attribute* a) {
    if (a->GetCode() == IC_SERVICE_NAME || a->GetCode() == IC_SERVICE_OLD_NAME) return;
    // An attribute without a value is written as an empty text.
    Keep(&status, services_->SetServiceField(name, a->GetCode(), a->GetValue() ? a->GetValue() : ""));
  });
  return status;
}
