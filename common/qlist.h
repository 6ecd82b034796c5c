// The library's one container: a doubly linked list of Obj pointers, its
// sorted and lock-protected variants, cursors, and the no-op locks.
#ifndef GK_COMMON_QLIST_H
#define GK_COMMON_QLIST_H

#include <cstdint>

#include "common/obj.h"

class ListIterator;

class Node : public Obj {
 public:
  Node(Obj* element, Node* next, Node* prev) : next(next), prev(prev), element(element) {}
  int ClassId() const override { return CID_NODE; }
  // The element's own equality with `other`.
  int Equal(const Obj* other) const override { return element ? element->Equal(other) : 0; }

  Node* next;
  Node* prev;
  Obj* element;  // not owned
};

// Owns its nodes, not its elements: Clear and the destructor delete the nodes
// only; ClearAndDelete deletes the elements too.
class List : public Obj {
 public:
  List() = default;
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  ~List() override;

  // Same class, same count and pairwise equal elements, in order.
  int Equal(const Obj* other) const override;
  // First node, from the head, whose element `key` is equal to.
  virtual Node* FindNode(const Obj* key) const;
  virtual List* Prepend(Obj* element);
  virtual List* Append(Obj* element);
  // Unlinks the first node found by FindNode; the element is not deleted.
  virtual void Remove(const Obj* key);
  virtual void Clear();
  virtual void ClearAndDelete();
  virtual int Count() const { return count_; }
  virtual ListIterator* NewIterator();
  virtual Obj* First() const { return head_ ? head_->element : nullptr; }
  virtual Obj* Last() const { return tail_ ? tail_->element : nullptr; }
  virtual Obj* Find(const Obj* key) const;

  // Unlinks exactly this node (found by identity) and deletes it.
  void RemoveNode(Node* node);
  // Removes the node holding this very element (by identity, not Equal).
  bool RemoveElement(const Obj* element);
  bool Contains(const Obj* element) const;

  Node* Head() const { return head_; }
  Node* Tail() const { return tail_; }

 protected:
  // The sorted insertion shared by the sorted lists.
  void InsertSortedUnlocked(QsxSortable* element);

 private:
  int32_t count_ = 0;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;

  friend class ListIterator;
};

// A cursor over a List. Whoever asked List::NewIterator for it deletes it.
class ListIterator {
 public:
  explicit ListIterator(List* list) : list_(list), current_(list ? list->Head() : nullptr) {}
  virtual ~ListIterator() = default;

  virtual Obj* Current() const { return current_ ? current_->element : nullptr; }
  // Returns the current element, then moves on; at the last node it stays.
  virtual Obj* CurrentThenAdvance();
  // Moves to the next node and answers its element; NULL (no move) at the end.
  virtual Obj* AdvanceThenCurrent();
  virtual Obj* Reset();
  Obj* Next() { return AdvanceThenCurrent(); }

 private:
  List* list_;
  Node* current_;
};

class SortedList : public List {
 public:
  // Places the element before the first one that is not less than it, so
  // that equal keys end up newest first.
  virtual void InsertSorted(QsxSortable* element) { InsertSortedUnlocked(element); }
  // Does nothing: a sorted list cannot be put out of order from the head.
  List* Prepend(Obj*) override { return this; }
};

class MutexLock : public Obj {
 public:
  virtual int Lock() { return TimedLock(-1); }
  virtual int TimedLock(int ms) = 0;
  virtual int TryLock() = 0;
  virtual int Unlock() = 0;
};

class NullMutexLock : public MutexLock {
 public:
  int TimedLock(int) override { return 0; }
  int TryLock() override { return 0; }
  int Unlock() override { return 0; }
};

class Semaphore : public Obj {
 public:
  virtual int Post() = 0;
  virtual int Notify() = 0;
  virtual int Signal() {
    int r = Post();
    Notify();
    return r;
  }
  virtual int TryWait() = 0;
  virtual int Wait() { return TimedWait(-1); }
  virtual int TimedWait(int ms) = 0;
};

class NullSemaphore : public Semaphore {
 public:
  int Post() override { return 0; }
  int Notify() override { return 0; }
  int TryWait() override { return 0; }
  int Wait() override { return 0; }
  int TimedWait(int) override { return 0; }
};

// Takes its lock around every operation but FindNode, Last and Equal.
class ProtectedList : public List {
 public:
  ProtectedList();
  ~ProtectedList() override;

  List* Prepend(Obj* element) override;
  List* Append(Obj* element) override;
  void Remove(const Obj* key) override;
  void Clear() override;
  void ClearAndDelete() override;
  int Count() const override;
  ListIterator* NewIterator() override;
  Obj* First() const override;
  Obj* Find(const Obj* key) const override;

 protected:
  MutexLock* lock_;
};

class ProtectedSortedList : public ProtectedList {
 public:
  virtual void InsertSorted(QsxSortable* element);
  List* Prepend(Obj*) override { return this; }
};

#endif
