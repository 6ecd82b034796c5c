// Batches of item reads and writes that cross devices and connections.
#ifndef GK_COMMON_TRANSACT_H
#define GK_COMMON_TRANSACT_H

#include <memory>

#include "common/obj.h"
#include "common/qlist.h"

class Attribute;

class TransactionObject : public Obj {
 public:
  explicit TransactionObject(int type) : type_(type) {}
  TransactionObject(const TransactionObject&) = delete;
  TransactionObject& operator=(const TransactionObject&) = delete;
  ~TransactionObject() override;

  int GetType() const { return type_; }
  void SetType(int type) { type_ = type; }
  int GetId() const { return id_; }
  void SetId(int id) { id_ = id; }
  List* GetChildList() { return &children_; }
  // Appends `child`, which the transaction then owns.
  void AddChild(Obj* child) { children_.Append(child); }

 protected:
  void DeleteChildren() { children_.ClearAndDelete(); }

 private:
  int32_t type_;
  int32_t id_ = 0;
  List children_;  // the messages built for this transaction, owned
};

class TransactionItem : public TransactionObject {
 public:
  // Takes its identifier from the process-wide item counter (first is 0).
  TransactionItem(int type, int code, const char* value);
  ~TransactionItem() override;

  int ClassId() const override { return CID_TRANSACTIONITEM; }
  // Same item code.
  int Equal(const Obj* other) const override;

  int GetCode() const { return code_; }
  void SetCode(int code) { code_ = code; }
  const char* GetValue() const { return value_.Get(); }
  void SetValue(const char* value) { value_.Assign(value); }
  List* GetAttributeList() { return &attributes_; }
  const List* GetAttributeList() const { return &attributes_; }
  void AddAttribute(int code, const char* value);
  // Appends `attribute`, which the item then owns.
  void AppendAttribute(Attribute* attribute);
  Attribute* FirstAttribute();
  Attribute* NextAttribute();
  // The value of the first attribute with `code`, NULL when none.
  const char* GetAttribute(int code) const;

 private:
  int32_t code_;
  NullableText value_;
  List attributes_;  // Attribute*, owned
  ListIterator attr_cursor_{&attributes_};
};

class TransactionGroup : public TransactionObject {
 public:
  // Takes its identifier from the process-wide group counter (first is 0).
  explicit TransactionGroup(int type);
  ~TransactionGroup() override;

  int ClassId() const override { return CID_TRANSACTIONGROUP; }
  // Same identifier.
  int Equal(const Obj* other) const override;

  const char* GetCommunity() const { return community_.Get(); }
  void SetCommunity(const char* community) { community_.Assign(community); }
  // Accepts an item of the group's type, a type 0 item into a type 8 group
  // and a type 1 item into a type 9 group; the group then owns it. Any other
  // item gets status 13, stays the caller's, and 13 is returned.
  int AddItem(TransactionItem* item);
  TransactionItem* FirstItem();
  TransactionItem* NextItem();
  List* GetItemList() { return &items_; }
  const List* GetItemList() const { return &items_; }
  // The first item with this code, NULL when none.
  TransactionItem* FindItem(int code) const;
  int GetErrorIndex() const { return error_index_; }
  void SetErrorIndex(int index) { error_index_ = index; }
  const char* GetFirstChoice() const { return first_choice_.Get(); }
  void SetFirstChoice(const char* value) { first_choice_.Assign(value); }
  int GetChoiceWrapped() const { return choice_wrapped_; }
  void SetChoiceWrapped(int wrapped) { choice_wrapped_ = wrapped; }

  // Whether an item of `item_type` fits a group of `group_type`.
  static bool Accepts(int group_type, int item_type);

 private:
  NullableText community_;
  List items_;  // TransactionItem*, owned
  ListIterator item_cursor_{&items_};
  NullableText first_choice_;
  int32_t choice_wrapped_ = 0;
  int32_t error_index_ = 0;
};

void ResetTransactionIds();

#endif
