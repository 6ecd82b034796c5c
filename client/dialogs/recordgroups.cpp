#include "client/dialogs/recordgroups.h"

#include <memory>

#include "client/dialogs/dialog.h"
#include "client/toolkit/xvt.h"
#include "comm/gcip.h"
#include "common/calendar.h"
#include "common/transact.h"

Attribute* FindField(TransactionItem* record, int code) {
  if (!record) return nullptr;
  for (Node* n = record->GetAttributeList()->Head(); n; n = n->next) {
    auto* a = static_cast<Attribute*>(n->element);
    if (a->GetCode() == code) return a;
  }
  return nullptr;
}

void PutField(TransactionItem* record, int code, const char* value) {
  if (!record) return;
  if (Attribute* a = FindField(record, code)) {
    a->SetValue(value);
  } else {
    record->AddAttribute(code, value);
  }
}

std::vector<std::string> SplitNames(const char* list) {
  std::vector<std::string> names;
  TokenString tokens(list ? list : "", ",");
  for (char* t = tokens.NextToken(); t; t = tokens.NextToken()) names.emplace_back(t);
  return names;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ",";
    out += n;
  }
  return out;
}

namespace {

bool Fits(const TransactionGroup& group) {
  return GcipProtocol::Text(&group).size() <= static_cast<size_t>(kMaxRequestChars);
}

// The fields of a record that name it, sent with every part of it, and the
// one that renames it, sent with the first.
int NameField(int record_code) {
  if (record_code == rec::kUserRecord) return rec::kUserName;
  if (record_code == rec::kServiceRecord) return rec::kServiceName;
  return 0;
}

int RenameField(int record_code) {
  if (record_code == rec::kUserRecord) return rec::kOldUserName;
  if (record_code == rec::kServiceRecord) return rec::kOldServiceName;
  return 0;
}

// One group on its way, and which fields of which staged items it carries.
class Outgoing {
 public:
  explicit Outgoing(TransactionGroup* staged) : staged_(staged) {}

  bool Empty() const { return parts_.empty(); }
  // Whether the group holds parts besides the current one.
  bool HasOthers() const { return parts_.size() > 1; }

  // Starts the current part: a copy of `source` holding none of its fields
  // yet, its name field excepted.
  TransactionItem* Begin(TransactionItem* source) {
    bool record = source->GetType() == TT_RECORD_SET;
    auto* copy = new TransactionItem(record ? TT_RECORD_SET : TT_SET, source->GetCode(), source->GetValue());
    group_->AddItem(copy);
    parts_.push_back({source, copy, {}, false});
    if (Attribute* name = FindField(source, NameField(source->GetCode()))) {
      copy->AddAttribute(name->GetCode(), name->GetValue());
    }
    return copy;
  }
  // Adds a field of the current part's item; false (and nothing added)
  // when the group would no longer fit.
  bool Add(Attribute* field) {
    Part& p = parts_.back();
    p.copy->AddAttribute(field->GetCode(), field->GetValue());
    if (Fits(*group_)) {
      p.fields.push_back(field);
      return true;
    }
    auto* added = static_cast<Attribute*>(p.copy->GetAttributeList()->Last());
    p.copy->GetAttributeList()->RemoveElement(added);
    delete added;
    return false;
  }
  // Whether the group still fits with the current part as it is.
  bool CurrentFits() const { return Fits(*group_); }
  // Drops the current part (it did not fit beside the others).
  void DropCurrent() {
    group_->GetItemList()->RemoveElement(parts_.back().copy);
    delete parts_.back().copy;
    parts_.pop_back();
  }
  bool CurrentHasFields() const { return !parts_.back().fields.empty(); }
  void FinishCurrent() { parts_.back().completes = true; }

  // Sends the group; on success what it carried leaves the staged group.
  // `refused` tells whether the server answered and refused an item.
  int Send(XVTDialog* dialog, bool* refused) {
    int st = dialog->SetGroup(group_.get());
    int item_st = ST_OK;
    for (Node* n = group_->GetItemList()->Head(); n && item_st == ST_OK; n = n->next) {
      item_st = static_cast<TransactionItem*>(n->element)->GetStatus();
    }
    // The reply's own status or an item's: the server answered, and said no.
    int answered_st = group_->GetStatus() != ST_OK ? group_->GetStatus() : item_st;
    if (refused) *refused = answered_st != ST_OK;
    if (st == ST_OK) st = answered_st;
    if (st == ST_OK) {
      for (Part& p : parts_) {
        for (Attribute* f : p.fields) {
          p.source->GetAttributeList()->RemoveElement(f);
          delete f;
        }
        if (p.completes) {
          staged_->GetItemList()->RemoveElement(p.source);
          delete p.source;
        }
      }
      staged_->FirstItem();  // the group's own cursor may have pointed at a removed item
    }
    parts_.clear();
    group_ = std::make_unique<TransactionGroup>(TT_RECORD_SET);
    return st;
  }

 private:
  struct Part {
    TransactionItem* source;
    TransactionItem* copy;
    std::vector<Attribute*> fields;  // the source's fields the copy carries
    bool completes;
  };
  TransactionGroup* staged_;
  std::unique_ptr<TransactionGroup> group_ = std::make_unique<TransactionGroup>(TT_RECORD_SET);
  std::vector<Part> parts_;
};

// The fields of a record in the order they travel: the rename first, then
// the others as staged; the name field goes with every part by itself.
std::vector<Attribute*> TravelOrder(TransactionItem* item) {
  std::vector<Attribute*> fields;
  int name = NameField(item->GetCode()), rename = RenameField(item->GetCode());
  if (Attribute* r = FindField(item, rename)) fields.push_back(r);
  for (Node* n = item->GetAttributeList()->Head(); n; n = n->next) {
    auto* a = static_cast<Attribute*>(n->element);
    if (a->GetCode() != name && a->GetCode() != rename) fields.push_back(a);
  }
  return fields;
}

}  // namespace

int ReadRecordField(XVTDialog* dialog, int record_code, const char* name, int code, std::string& value) {
  TransactionGroup query(TT_RECORD_GET);
  auto* record = new TransactionItem(TT_RECORD_GET, record_code, nullptr);
  if (int name_code = NameField(record_code)) record->AddAttribute(name_code, name ? name : "");
  record->AddAttribute(code, "");
  query.AddItem(record);
  int st = dialog ? dialog->GetGroup(&query) : ST_NO_NODE;
  const char* answer = record->GetAttribute(code);
  value = answer ? answer : "";
  return st;
}

bool PlainItemFits(int code, const std::string& value) {
  TransactionGroup group(TT_SET);
  group.AddItem(new TransactionItem(TT_SET, code, value.c_str()));
  return Fits(group);
}

int SendStagedGroup(XVTDialog* dialog, TransactionGroup* staged, bool one_per_message, int* sent, bool* refused) {
  if (sent) *sent = 0;
  if (refused) *refused = false;
  if (!dialog || !staged) return ST_OK;
  std::vector<TransactionItem*> items;
  for (Node* n = staged->GetItemList()->Head(); n; n = n->next) items.push_back(static_cast<TransactionItem*>(n->element));
  Outgoing out(staged);
  auto flush = [&]() -> int {
    if (out.Empty()) return ST_OK;
    int st = out.Send(dialog, refused);
    if (st == ST_OK && sent) ++*sent;
    return st;
  };
  for (TransactionItem* item : items) {
    out.Begin(item);
    if (!out.CurrentFits()) {
      // Not even its key fits beside the items before it: they go first.
      if (!out.HasOthers()) return ST_MESSAGE_TOO_LONG;
      out.DropCurrent();
      if (int st = flush()) return st;
      out.Begin(item);
      if (!out.CurrentFits()) return ST_MESSAGE_TOO_LONG;
    }
    for (Attribute* f : TravelOrder(item)) {
      if (out.Add(f)) continue;
      // The field does not fit: the group goes as it is (with this item's
      // fields so far, or without the item when it has none in it yet),
      // and the item goes on in the next group.
      if (!out.CurrentHasFields()) {
        if (!out.HasOthers()) return ST_MESSAGE_TOO_LONG;
        out.DropCurrent();
      }
      if (int st = flush()) return st;
      out.Begin(item);
      if (!out.Add(f)) return ST_MESSAGE_TOO_LONG;
    }
    out.FinishCurrent();
    if (one_per_message) {
      if (int st = flush()) return st;
    }
  }
  return flush();
}

void PostSendFailure(const char* what, int status, bool refused) {
  if (refused) {
    xvt_dm_post_error(
        "Error (%d): The server refused the %s.\nWhat it did not take is kept: correct it and press OK to send it "
        "again, or Cancel to discard it.",
        status, what);
    return;
  }
  xvt_dm_post_error(
      "Error (%d): Unable to send the %s to the server.\nWhat was not sent is kept: press OK to try again, or Cancel "
      "to discard it.",
      status, what);
}
