// Record locks between processes, and what the lock file itself goes through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <functional>

#include "common/rlock.h"
#include "tests/support/child.h"
#include "tests/support/fakeclock.h"
#include "tests/support/tempinstall.h"

namespace {

TEST(RecordLockFile, IsCreatedWithItsBytesAndMode0644) {
  gktest::TempInstall inst;
  // The umask takes bits away from the mode of a new file, so it is fixed here; under 077 the file
  // could not come out as 0644. It belongs to the whole process and is put back below.
  mode_t old = umask(022);
  std::string path = inst.InWork("haldend.lock");
  {
    RecordLock lock(path.c_str(), 2);
    EXPECT_GE(lock.GetFd(), 0);
    EXPECT_STREQ(lock.GetPath(), path.c_str());
  }
  umask(old);
  // The second constructor argument is the size the file must have: 2 gives two bytes of filler.
  EXPECT_EQ(gktest::ReadFile(path), "aa");  // and it stays after the object
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(RecordLockFile, AnExistingFileIsNeitherTruncatedNorFollowed) {
  gktest::TempInstall inst;
  std::string path = inst.InWork(".init_fifo");
  gktest::WriteFile(path, "held by someone\n");
  { RecordLock lock(path.c_str(), 2); }
  // The text is 16 bytes long, already more than the 2 asked for, so nothing is added. Asking for
  // 20 next appends the missing 4.
  EXPECT_EQ(gktest::ReadFile(path), "held by someone\n");
  { RecordLock lock(path.c_str(), 20); }
  EXPECT_EQ(gktest::ReadFile(path), "held by someone\naaaa");

  std::string victim = inst.InWork("victim");
  gktest::WriteFile(victim, "precious\n");
  std::string link = inst.InWork(".fifo_connect");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  RecordLock lock(link.c_str(), 2);
  // A symbolic link at the lock path is refused, which keeps the filler bytes out of the file it
  // points to.
  EXPECT_EQ(lock.GetFd(), -1);
  EXPECT_EQ(gktest::ReadFile(victim), "precious\n");

  std::string fifo = inst.InWork("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RecordLock onfifo(fifo.c_str(), 2);
  // A FIFO is refused too, and the constructor has to return instead of blocking until a peer
  // opens the other end.
  EXPECT_EQ(onfifo.GetFd(), -1);
}

// A child that takes `type` over bytes 0-1, says 'L', waits for 'Q', says
// 'U' after writing the marker file and releasing the lock, and leaves.
int HoldUntilTold(gktest::ForkedChild& me, const std::string& path, short type, const std::string& marker) {
  RecordLock lock(path.c_str(), 2);
  int r = type == F_WRLCK ? lock.Write_Lock(0, SEEK_SET, 2) : lock.Read_Lock(0, SEEK_SET, 2);
  // The exit codes tell the parent what went wrong: 1 for a lock not obtained, 2 for a missing or
  // wrong command.
  if (r != 0) return 1;
  me.Say('L');
  if (me.Listen() != 'Q') return 2;
  // The marker has to exist before the lock is released, because a waiter looks for it as soon as
  // it gets the lock.
  if (!marker.empty()) gktest::WriteFile(marker, "released");
  lock.UnLock(0, SEEK_SET, 2);
  me.Say('U');
  return 0;
}

TEST(RecordLockBetweenProcesses, TestAnswersTheHoldersPid) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("lock");
  // The holder must be a separate process, since record locks of one process never conflict with
  // each other.
  gktest::ForkedChild holder([&](gktest::ForkedChild& me) { return HoldUntilTold(me, path, F_WRLCK, ""); });
  char c = 0;
  // Hearing 'L' proves the lock is in place; testing earlier would race with the child.
  ASSERT_TRUE(holder.Hear(&c));
  ASSERT_EQ(c, 'L');
  RecordLock mine(path.c_str(), 2);
  EXPECT_EQ(mine.IsWriteLock(0, SEEK_SET, 2), holder.Pid());
  EXPECT_EQ(mine.IsReadLock(0, SEEK_SET, 1), holder.Pid());
  EXPECT_EQ(mine.IsWriteLock(2, SEEK_SET, 1), 0);  // outside the held range
  // These forms do not block: they fail with -1 while any byte of the range is held, as byte 1 is
  // in the next call.
  EXPECT_EQ(mine.Write_Lock(0, SEEK_SET, 2), -1);
  EXPECT_EQ(mine.Read_Lock(1, SEEK_SET, 1), -1);
  ASSERT_TRUE(holder.Tell('Q'));
  ASSERT_TRUE(holder.Hear(&c));
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(mine.IsWriteLock(0, SEEK_SET, 2), 0);
  EXPECT_EQ(mine.Write_Lock(0, SEEK_SET, 2), 0);
}

TEST(RecordLockBetweenProcesses, ReadLocksShare) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("lock");
  gktest::ForkedChild holder([&](gktest::ForkedChild& me) { return HoldUntilTold(me, path, F_RDLCK, ""); });
  char c = 0;
  ASSERT_TRUE(holder.Hear(&c));
  RecordLock mine(path.c_str(), 2);
  EXPECT_EQ(mine.IsReadLock(0, SEEK_SET, 2), 0);
  // A read lock gets in the way of a write lock only, so the write test names the holder where the
  // read test answered 0.
  EXPECT_EQ(mine.IsWriteLock(0, SEEK_SET, 2), holder.Pid());
  EXPECT_EQ(mine.Read_Lock(0, SEEK_SET, 2), 0);
  holder.Tell('Q');
  EXPECT_EQ(holder.Wait(), 0);
}

TEST(RecordLockBetweenProcesses, BlockingLockWaitsForTheRelease) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("lock");
  std::string marker = inst.InWork("released");
  gktest::ForkedChild holder([&](gktest::ForkedChild& me) { return HoldUntilTold(me, path, F_WRLCK, marker); });
  char c = 0;
  ASSERT_TRUE(holder.Hear(&c));
  // A second process blocks in the lock; when it gets the lock, the holder
  // must already have let go (it writes the marker before releasing).
  gktest::ForkedChild waiter([&](gktest::ForkedChild& me) {
    alarm(20);  // a broken lock fails the test instead of hanging it
    RecordLock lock(path.c_str(), 2);
    // Sent before the blocking call, so the parent cannot know that the waiter is already blocked.
    // The result holds either way, because the marker is written before the lock can be granted.
    me.Say('W');
    if (lock.WriteW_Lock(0, SEEK_SET, 2) != 0) return 1;
    // Exit code 2 means the lock was granted while the holder still had it.
    return gktest::FileExists(marker) ? 0 : 2;
  });
  ASSERT_TRUE(waiter.Hear(&c));
  holder.Tell('Q');
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(waiter.Wait(), 0);
}

// If the destructor removed the file, the holder would keep its lock on a file without a name, and
// the next newcomer would create a fresh one and see no lock at all.
TEST(RecordLockBetweenProcesses, DestroyingALockObjectKeepsTheFileForOthers) {
  gktest::TempInstall inst;
  std::string path = inst.InWork(".init_fifo");
  gktest::ForkedChild holder([&](gktest::ForkedChild& me) { return HoldUntilTold(me, path, F_WRLCK, ""); });
  char c = 0;
  ASSERT_TRUE(holder.Hear(&c));
  { RecordLock newcomer(path.c_str(), 2); }
  // Same file, so a second newcomer still sees the holder.
  RecordLock again(path.c_str(), 2);
  // Length 0 reaches to the end of the file however far it grows, so it overlaps the two bytes
  // held.
  EXPECT_EQ(again.IsWriteLock(0, SEEK_SET, 0), holder.Pid());
  holder.Tell('Q');
  EXPECT_EQ(holder.Wait(), 0);
}

TEST(RecordLockOverDescriptor, LeavesTheDescriptorOpen) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("p");
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  {
    RecordLock lock(fd);
    EXPECT_EQ(lock.GetPath(), nullptr);
    EXPECT_EQ(lock.Write_Lock(0, SEEK_SET, 0), 0);
  }
  // F_GETFD fails on a closed descriptor, so this shows that the lock object did not close one it
  // was merely given.
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  close(fd);
  RecordLock bad(-1);
  // An error answers -1, distinct from 0 for no conflict and from a holder's pid.
  EXPECT_EQ(bad.lock_test(F_WRLCK, 0, SEEK_SET, 0), -1);
}

// The writers' lock: what each kind of holder does to a writer that wants
// it, and how long the writer waits (on the fake clock).
TEST(WriterLock, OnlyAWriterHoldsAWriterUpAndOnlyForTheWait) {
  gktest::TempInstall inst;
  const std::string path = inst.InWork("shared.log");
  gktest::WriteFile(path, "line\n");
  struct Case {
    const char* holder;
    std::function<int()> hold;  // takes the holder's lock; its descriptor (or -1)
    bool release_on_wait;       // the holder lets go when the writer first waits
    WriterLock expected;
    int64_t waited_ms;
  };
  auto reader_fd = [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); };
  // Locks the whole file, as start and length stay zero. The lock belongs to the open file
  // description and not to the process, so holder and writer can conflict inside this one test
  // process. Answers the descriptor, or -1 if the lock was refused.
  auto ofd = [&](int fd, short type) {
    struct flock l = {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &l) == 0 ? fd : -1;
  };
  // An flock does not collide with record locks, so the writer gets through at once. A read lock
  // is reported without waiting. A lasting writer uses up the full 300 ms, while one that lets go
  // during the first wait costs just that wait of 5 ms.
  const Case cases[] = {
      {"nobody", [] { return -1; }, false, WriterLock::kTaken, 0},
      {"a reader's flock", [&] { int fd = reader_fd(); return flock(fd, LOCK_EX) == 0 ? fd : -1; }, false,
       WriterLock::kTaken, 0},
      {"a reader's read lock", [&] { return ofd(reader_fd(), F_RDLCK); }, false, WriterLock::kReadersOnly, 0},
      {"a writer for good", [&] { return ofd(open(path.c_str(), O_RDWR | O_CLOEXEC), F_WRLCK); }, false,
       WriterLock::kBusy, 300},
      {"a writer that finishes", [&] { return ofd(open(path.c_str(), O_RDWR | O_CLOEXEC), F_WRLCK); }, true,
       WriterLock::kTaken, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    // A new clock for each case, so no wait callback or elapsed time carries over from the
    // previous one.
    gktest::FakeClock clock;
    int held = c.hold();
    if (std::string(c.holder) != "nobody") {
      ASSERT_GE(held, 0);
    }
    if (c.release_on_wait) {
      clock.on_wait = [&](int) {
        // Closing the only descriptor of that open file releases its lock. Setting held to -1
        // keeps the end of the loop from closing the same number again.
        if (held >= 0) close(held);
        held = -1;
      };
    }
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    int64_t start = clock.MonotonicMs();
    EXPECT_EQ(TakeWriterLock(fd, 300), c.expected);
    EXPECT_EQ(clock.MonotonicMs() - start, c.waited_ms);
    close(fd);
    if (held >= 0) close(held);
  }
}

TEST(WriterLock, AReadersLockInAnotherProcessNeverHoldsAWriter) {
  gktest::TempInstall inst;
  const std::string path = inst.InWork("shared.log");
  gktest::WriteFile(path, "line\n");
  gktest::ForkedChild reader([&](gktest::ForkedChild& me) {
    // A descriptor open for reading is enough for a read lock. Unlike the table above, this one is
    // owned by the process.
    RecordLock lock(open(path.c_str(), O_RDONLY));
    if (lock.Read_Lock(0, SEEK_SET, 0) != 0) return 1;
    me.Say('L');
    return me.Listen() == 'Q' ? 0 : 2;
  });
  char c = 0;
  ASSERT_TRUE(reader.Hear(&c));
  gktest::FakeClock clock;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_EQ(TakeWriterLock(fd, 1000), WriterLock::kReadersOnly);
  // Up to 1000 ms were allowed, yet readers must not cost the writer even one wait.
  EXPECT_TRUE(clock.Waits().empty());
  close(fd);
  int reading = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A write lock needs a descriptor open for writing, so this fails for a reason that waiting
  // cannot cure.
  EXPECT_EQ(TakeWriterLock(reading, 1000), WriterLock::kUnavailable);  // a reader cannot take it
  close(reading);
  reader.Tell('Q');
  EXPECT_EQ(reader.Wait(), 0);
}

}  // namespace
