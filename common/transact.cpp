/*
 * Keeps batches of coded items together with their attributes and the messages built for them. A
 * group takes in items whose type fits its own and from then on deletes them, as an item does with
 * its attributes. Identifiers are drawn in the constructors from two process-wide counters, one
 * for items and one for groups. The First and Next calls share one cursor per list, while the
 * lookups by code walk the nodes themselves and leave that cursor alone.
 */
#include "common/transact.h"

#include "common/counters.h"

namespace {
// A static inside the function is built at the first call, so an item constructed during static
// initialisation still finds its counter ready.
ProcessCounter& ItemIds() {
  static ProcessCounter c(0);
  return c;
}
ProcessCounter& GroupIds() {
  static ProcessCounter c(0);
  return c;
}
}  // namespace

void ResetTransactionIds() {
  ItemIds().Reset();
  GroupIds().Reset();
}

TransactionObject::~TransactionObject() { children_.ClearAndDelete(); }

TransactionItem::TransactionItem(int type, int code, const char* value)
    : TransactionObject(type), code_(code), value_(value) {
  SetId(ItemIds().Next());
}

TransactionItem::~TransactionItem() {
  attributes_.ClearAndDelete();
  DeleteChildren();
}

int TransactionItem::Equal(const Obj* other) const {
  // The class check has to come before the cast; value, type and identifier play no part, so items
  // that differ in them can still be equal.
  if (!other || other->ClassId() != ClassId()) return 0;
  return static_cast<const TransactionItem*>(other)->code_ == code_;
}

void TransactionItem::AddAttribute(int code, const char* value) { attributes_.Append(new Attribute(code, value)); }

void TransactionItem::AppendAttribute(Attribute* attribute) {
  if (attribute) attributes_.Append(attribute);
}

Attribute* TransactionItem::FirstAttribute() { return static_cast<Attribute*>(attr_cursor_.Reset()); }

Attribute* TransactionItem::NextAttribute() { return static_cast<Attribute*>(attr_cursor_.Next()); }

const char* TransactionItem::GetAttribute(int code) const {
  for (Node* n = attributes_.Head(); n; n = n->next) {
    auto* a = static_cast<Attribute*>(n->element);
    if (a->GetCode() == code) return a->GetValue();
  }
  return nullptr;
}

TransactionGroup::TransactionGroup(int type) : TransactionObject(type) { SetId(GroupIds().Next()); }

TransactionGroup::~TransactionGroup() {
  items_.ClearAndDelete();
  DeleteChildren();
}

int TransactionGroup::Equal(const Obj* other) const {
  if (!other || other->ClassId() != ClassId()) return 0;
  return static_cast<const TransactionGroup*>(other)->GetId() == GetId();
}

bool TransactionGroup::Accepts(int group_type, int item_type) {
  return item_type == group_type || (group_type == TT_RECORD_GET && item_type == TT_GET) ||
         (group_type == TT_RECORD_SET && item_type == TT_SET);
}

int TransactionGroup::AddItem(TransactionItem* item) {
  if (!item) return ST_INVALID;
  // The types are compared only here, so a later SetType on the group or the item is not checked
  // against the other.
  if (!Accepts(GetType(), item->GetType())) {
    item->SetStatus(ST_WRONG_TYPE);
    return ST_WRONG_TYPE;
  }
  items_.Append(item);
  return ST_OK;
}

TransactionItem* TransactionGroup::FirstItem() { return static_cast<TransactionItem*>(item_cursor_.Reset()); }

TransactionItem* TransactionGroup::NextItem() { return static_cast<TransactionItem*>(item_cursor_.Next()); }

TransactionItem* TransactionGroup::FindItem(int code) const {
  for (Node* n = items_.Head(); n; n = n->next) {
    auto* it = static_cast<TransactionItem*>(n->element);
    if (it->GetCode() == code) return it;
  }
  return nullptr;
}
