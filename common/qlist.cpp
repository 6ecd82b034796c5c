/*
 * Links Obj pointers through heap nodes that the list owns, while the elements stay with the
 * caller except in ClearAndDelete. Lookups work either by the key's Equal or by pointer identity.
 * The protected variants hold a lock for the length of a call and run the base version by
 * qualified name, so the lock is taken once. A cursor keeps a bare node pointer, so its node must
 * stay in the list while the cursor is in use.
 */
#include "common/qlist.h"

List::~List() { Clear(); }

int List::Equal(const Obj* other) const {
  if (!other || other->ClassId() != ClassId()) return 0;
  auto* o = dynamic_cast<const List*>(other);
  if (!o || o->count_ != count_) return 0;
  // The counts match here, so both chains end together; a null element on this side makes the
  // lists unequal.
  for (Node *a = head_, *b = o->head_; a && b; a = a->next, b = b->next) {
    if (!a->element || !a->element->Equal(b->element)) return 0;
  }
  return 1;
}

Node* List::FindNode(const Obj* key) const {
  if (!key) return nullptr;
  for (Node* n = head_; n; n = n->next) {
    // The key's Equal decides, not the element's, so the key's class sets what counts as a match.
    if (key->Equal(n->element)) return n;
  }
  return nullptr;
}

List* List::Prepend(Obj* element) {
  Node* n = new Node(element, head_, nullptr);
  if (head_) head_->prev = n;
  head_ = n;
  if (!tail_) tail_ = n;
  ++count_;
  return this;
}

List* List::Append(Obj* element) {
  Node* n = new Node(element, nullptr, tail_);
  if (tail_) tail_->next = n;
  tail_ = n;
  if (!head_) head_ = n;
  ++count_;
  return this;
}

void List::RemoveNode(Node* node) {
  if (!node) return;
  if (node->prev) node->prev->next = node->next; else head_ = node->next;
  if (node->next) node->next->prev = node->prev; else tail_ = node->prev;
  --count_;
  delete node;
}

// Without a match FindNode gives null, which RemoveNode ignores.
void List::Remove(const Obj* key) { RemoveNode(FindNode(key)); }

bool List::RemoveElement(const Obj* element) {
  for (Node* n = head_; n; n = n->next) {
    if (n->element == element) {
      RemoveNode(n);
      return true;
    }
  }
  return false;
}

bool List::Contains(const Obj* element) const {
  for (Node* n = head_; n; n = n->next) {
    if (n->element == element) return true;
  }
  return false;
}

void List::Clear() {
  Node* n = head_;
  while (n) {
    Node* next = n->next;
    delete n;
    n = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
}

void List::ClearAndDelete() {
  // Unlink first so that an element's destructor never sees a half-cleared list.
  Node* n = head_;
  head_ = tail_ = nullptr;
  count_ = 0;
  while (n) {
    Node* next = n->next;
    delete n->element;
    delete n;
    n = next;
  }
}

ListIterator* List::NewIterator() { return new ListIterator(this); }

Obj* List::Find(const Obj* key) const {
  Node* n = FindNode(key);
  return n ? n->element : nullptr;
}

void List::InsertSortedUnlocked(QsxSortable* element) {
  Node* at = head_;
  while (at) {
    auto* e = static_cast<QsxSortable*>(at->element);
    // Putting 3 into 1, 3, 5 stops at the old 3 and links the new one before it.
    if (!e->IsLess(element)) break;
    at = at->next;
  }
  if (!at) {
    // Qualified so that a ProtectedSortedList, already holding its lock, does not enter its own
    // Append and lock again.
    List::Append(element);
    return;
  }
  Node* n = new Node(element, at, at->prev);
  if (at->prev) at->prev->next = n; else head_ = n;
  at->prev = n;
  ++count_;
}

Obj* ListIterator::CurrentThenAdvance() {
  if (!current_) return nullptr;
  Obj* e = current_->element;
  // The cursor stays on the last node, so a loop cannot use a null answer as its end.
  if (current_->next) current_ = current_->next;
  return e;
}

Obj* ListIterator::AdvanceThenCurrent() {
  if (current_ && current_->next) {
    current_ = current_->next;
    return current_->element;
  }
  return nullptr;
}

Obj* ListIterator::Reset() {
  current_ = list_ ? list_->Head() : nullptr;
  return Current();
}

// A no-op lock by default; the destructor deletes whatever lock_ points to, so a replacement must
// come from new.
ProtectedList::ProtectedList() : lock_(new NullMutexLock) {}

ProtectedList::~ProtectedList() {
  lock_->Lock();
  // ~List runs Clear once more after this, by then on an empty list and without the lock.
  List::Clear();
  lock_->Unlock();
  delete lock_;
}

namespace {
// Holds a lock for the life of a scope.
class Held {
 public:
  explicit Held(MutexLock* l) : l_(l) { l_->Lock(); }
  ~Held() { l_->Unlock(); }

 private:
  MutexLock* l_;
};
}  // namespace

List* ProtectedList::Prepend(Obj* e) { Held h(lock_); return List::Prepend(e); }
List* ProtectedList::Append(Obj* e) { Held h(lock_); return List::Append(e); }
void ProtectedList::Remove(const Obj* k) { Held h(lock_); List::Remove(k); }
void ProtectedList::Clear() { Held h(lock_); List::Clear(); }
void ProtectedList::ClearAndDelete() { Held h(lock_); List::ClearAndDelete(); }
int ProtectedList::Count() const { Held h(lock_); return List::Count(); }
ListIterator* ProtectedList::NewIterator() { Held h(lock_); return List::NewIterator(); }
Obj* ProtectedList::First() const { Held h(lock_); return List::First(); }
Obj* ProtectedList::Find(const Obj* k) const { Held h(lock_); return List::Find(k); }

void ProtectedSortedList::InsertSorted(QsxSortable* element) {
  Held h(lock_);
  InsertSortedUnlocked(element);
}
