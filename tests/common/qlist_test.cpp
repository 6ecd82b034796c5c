/*
 * Checks the order, ownership and end-of-list behaviour of the list classes, then the return
 * values of the null lock classes. Most list tests put stack objects in a list, read them back
 * through an iterator and compare tags or addresses. Lists hold plain pointers, so whether an
 * element is deleted depends on which call empties the list; the counter given to Keyed makes that
 * visible.
 */
#include "common/qlist.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A sortable element with a key and a tag that tells equal keys apart.
class Keyed : public QsxSortable {
 public:
  Keyed(int key, int tag, int* deleted = nullptr) : key(key), tag(tag), deleted_(deleted) {}
  ~Keyed() override {
    // The counter is optional, but when given it has to outlive the element.
    if (deleted_) ++*deleted_;
  }
  // The cast is unchecked, so a sorted list under test may hold only Keyed elements. Both
  // comparisons are strict: equal keys answer 0 to each.
  int IsGreater(const QsxSortable* o) const override { return key > static_cast<const Keyed*>(o)->key; }
  int IsLess(const QsxSortable* o) const override { return key < static_cast<const Keyed*>(o)->key; }
  int key, tag;

 private:
  int* deleted_;
};

std::vector<int> Tags(List& l) {
  std::vector<int> out;
  std::unique_ptr<ListIterator> it(l.NewIterator());
  // The loop must test what Next() returns. At the end Current() still answers the last element,
  // so a loop on Current() would not finish.
  for (Obj* o = it->Current(); o; o = it->Next()) out.push_back(static_cast<Keyed*>(o)->tag);
  return out;
}

}  // namespace

TEST(SortedList, EqualKeysEndUpNewestFirst) {
  SortedList l;
  Keyed a(5, 1), b(5, 2), c(5, 3), low(1, 4), high(9, 5);
  l.InsertSorted(&a);
  l.InsertSorted(&high);
  l.InsertSorted(&b);
  l.InsertSorted(&low);
  l.InsertSorted(&c);
  // Tags 1, 2 and 3 share key 5 and were inserted in that order, so each went in front of its
  // equals. Key 1 leads and key 9 closes.
  EXPECT_EQ(Tags(l), (std::vector<int>{4, 3, 2, 1, 5}));
  EXPECT_EQ(l.Count(), 5);
  EXPECT_EQ(l.Last(), &high);

  // The greatest becomes the tail, and Append links after it.
  Keyed top(20, 6), appended(0, 7);
  l.InsertSorted(&top);
  EXPECT_EQ(l.Last(), &top);
  l.Append(&appended);
  EXPECT_EQ(Tags(l).back(), 7);
  // The elements were declared after the list and are destroyed before it, so it is emptied while
  // they still exist.
  l.Clear();
}

TEST(SortedList, PrependDoesNothing) {
  SortedList s;
  ProtectedSortedList p;
  Keyed a(1, 1), b(0, 2);
  s.InsertSorted(&a);
  p.InsertSorted(&a);
  s.Prepend(&b);
  p.Prepend(&b);
  EXPECT_EQ(s.Count(), 1);
  EXPECT_EQ(p.Count(), 1);
  EXPECT_EQ(s.First(), &a);
  EXPECT_EQ(p.First(), &a);
}

TEST(List, ClearKeepsElementsClearAndDeleteDeletesThem) {
  int deleted = 0;
  {
    List l;
    l.Append(new Keyed(1, 1, &deleted))->Append(new Keyed(2, 2, &deleted));
    Keyed* kept = new Keyed(3, 3, &deleted);
    l.Append(kept);
    l.Remove(kept);  // identity equality for Keyed
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(deleted, 0);
    // Remove() only unlinks, which leaves the caller to delete the element.
    delete kept;
    EXPECT_EQ(deleted, 1);
    l.ClearAndDelete();
    // The one deleted by hand plus the two still in the list.
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.First(), nullptr);

    Keyed borrowed(4, 4, &deleted);
    l.Append(&borrowed);
    // This element lives on the stack, so the list has to let go of it with Clear();
    // ClearAndDelete() would delete an object that was never allocated with new.
    l.Clear();
    EXPECT_EQ(deleted, 3);
  }
  EXPECT_EQ(deleted, 4);  // the borrowed one, at the end of its scope
}

TEST(List, RemoveOfAbsentElementChangesNothing) {
  List l;
  Keyed a(1, 1), b(2, 2), c(3, 3);
  l.Append(&a)->Append(&b);
  l.Remove(&c);
  EXPECT_EQ(Tags(l), (std::vector<int>{1, 2}));
  l.Remove(&a);
  EXPECT_EQ(Tags(l), (std::vector<int>{2}));
  // Removing the head leaves one node, which has to be both first and last.
  EXPECT_EQ(l.First(), &b);
  EXPECT_EQ(l.Last(), &b);
}

TEST(List, EmptyListAnswersNull) {
  List l;
  Keyed k(1, 1);
  std::unique_ptr<ListIterator> it(l.NewIterator());
  EXPECT_EQ(l.First(), nullptr);
  EXPECT_EQ(l.Last(), nullptr);
  EXPECT_EQ(l.Find(&k), nullptr);
  EXPECT_EQ(it->Current(), nullptr);
  EXPECT_EQ(it->CurrentThenAdvance(), nullptr);
  EXPECT_EQ(it->Next(), nullptr);
  EXPECT_EQ(it->Reset(), nullptr);
}

TEST(ListIterator, StaysAtTheLastNode) {
  List l;
  Keyed a(1, 1), b(2, 2);
  l.Append(&a)->Append(&b);
  std::unique_ptr<ListIterator> it(l.NewIterator());
  EXPECT_EQ(it->CurrentThenAdvance(), &a);
  EXPECT_EQ(it->CurrentThenAdvance(), &b);
  // At the last node the iterator does not advance, so repeated calls give the same element. Only
  // Next() reports the end with null, and it leaves the position alone.
  EXPECT_EQ(it->CurrentThenAdvance(), &b);
  EXPECT_EQ(it->Next(), nullptr);
  EXPECT_EQ(it->Current(), &b);
  EXPECT_EQ(it->Reset(), &a);
  EXPECT_EQ(it->AdvanceThenCurrent(), &b);
}

TEST(List, EqualIsPairwiseInOrder) {
  QsxString x("x"), y("y"), x2("x"), y2("y");
  List a, b, c, d;
  a.Append(&x)->Append(&y);
  b.Append(&x2)->Append(&y2);
  c.Append(&y2)->Append(&x2);
  d.Append(&x2);
  EXPECT_EQ(a.Equal(&b), 1);
  // The same strings in another order are not equal, and neither is the shorter list below.
  EXPECT_EQ(a.Equal(&c), 0);
  EXPECT_EQ(a.Equal(&d), 0);
  // Strings match by content, and Find() answers the list's own element, not the one passed in.
  EXPECT_EQ(a.Find(&x2), &x);
}

TEST(Locks, NullVariantsAnswerZero) {
  NullMutexLock m;
  NullSemaphore s;
  EXPECT_EQ(m.Lock(), 0);
  EXPECT_EQ(m.TryLock(), 0);
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(s.Signal(), 0);
  EXPECT_EQ(s.Wait(), 0);
  // The single Signal() was already matched by Wait(), so a semaphore counting from zero would
  // time out here.
  EXPECT_EQ(s.TimedWait(10), 0);
}
