// Files, records and pages, and safe replacement of a file's contents.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "common/file.h"
#include "tests/support/dirlist.h"
#include "tests/support/mountns.h"
#include "tests/support/tempinstall.h"

namespace {

// Exercises files on disk: paging through delimited records, appending, copying the tail of a
// file, renaming, and replacing contents without losing the old ones. Each test works in its own
// temporary directory and compares what the object reports with what is really on disk, often
// including leftover names, mode and owner. Failures such as a full disk or a move between file
// systems are produced with small private mounts, and those tests are skipped where mounting is
// not possible. This helper supplies numbered lines, so expected pages can be written as ranges.
std::string Records(int from, int to) {  // "r<from>\n" ... "r<to>\n"
  std::string s;
  for (int i = from; i <= to; ++i) s += "r" + std::to_string(i) + "\n";
  return s;
}

// A start equal to the record count gives an empty page, meaning the reader has caught up, while a
// start beyond it or below zero gives "0". With 7 records, 5 returns r5 and r6, 7 returns "" and 9
// returns "0". An empty file answers "0" even at start 0.
TEST(DelimitedFilePaging, PagesOfFiveRecords) {
  struct Request {
    int first;
    std::string expected;
  };
  struct Case {
    int records;
    std::vector<Request> requests;  // in this order, on one loaded view
  };
  const Case cases[] = {
      {7, {{0, Records(0, 4)}, {5, Records(5, 6)}, {10, "0"}, {7, ""}, {9, "0"}, {-1, "0"}}},
      {3, {{0, Records(0, 2)}, {3, ""}, {4, "0"}}},
      // A page that ends exactly at the last record: then "", and the view
      // still answers from the start for the next reader.
      {10, {{0, Records(0, 4)}, {5, Records(5, 9)}, {10, ""}, {0, Records(0, 4)}, {11, "0"}}},
      {0, {{0, "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    gktest::TempInstall inst;
    std::string path = inst.InWork("log");
    gktest::WriteFile(path, c.records ? Records(0, c.records - 1) : "");
    DelimitedFile f(path.c_str(), "a", '\n');
    std::string page;
    // Paging works on the loaded view, so before ReadAll there is nothing to page through, even if
    // the file has records.
    EXPECT_EQ(f.GetRecords(0, page), ST_NO_RECORDS);  // nothing loaded yet
    EXPECT_EQ(page, "0");
    ASSERT_EQ(f.ReadAll(), ST_OK);
    for (const Request& r : c.requests) {
      f.GetRecords(r.first, page);
      EXPECT_EQ(page, r.expected) << "first " << r.first;
    }
  }
}

TEST(DelimitedFilePaging, LongRecordsStayWholeInTheViewAndAreCutInPages) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("err");
  std::string longline(300, 'x');
  gktest::WriteFile(path, "short\n" + longline + "\nno delimiter at the end " + std::string(200, 'y'));
  DelimitedFile f(path.c_str(), "a", '\n');
  ASSERT_EQ(f.ReadAll(), ST_OK);
  ASSERT_EQ(f.GetView()->Count(), 3);
  f.GetView()->SetPosition(1);
  EXPECT_EQ(std::string(f.GetView()->NextRecord()), longline + "\n");
  std::string page;
  f.GetRecords(0, page);
  std::string tail = "no delimiter at the end " + std::string(200, 'y');
  // A record takes up at most 124 characters of a page, its delimiter included. The long line
  // keeps 123 x and its newline. The last record has no delimiter, so its 24 characters of words
  // are followed by 100 y.
  EXPECT_EQ(page, "short\n" + std::string(123, 'x') + "\n" + tail.substr(0, 124));
}

TEST(DelimitedFileAppend, WritesRecordAndDelimiterAndFeedsTheView) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("data");
  DelimitedFile f(path.c_str(), "a", ';');
  EXPECT_EQ(f.Append("one"), ST_OK);
  EXPECT_EQ(gktest::ReadFile(path), "one;");
  // The first append came before any load, so it reached the file alone. From this load on,
  // appended records have to show up in the view as well.
  ASSERT_EQ(f.ReadAll(), ST_OK);
  EXPECT_EQ(f.Append("100% %s %n"), ST_OK);  // never taken as a format
  EXPECT_EQ(gktest::ReadFile(path), "one;100% %s %n;");
  std::string page;
  f.GetRecords(0, page);
  EXPECT_EQ(page, "one;100% %s %n;");
  // Releasing drops the view and not the file, so paging goes back to answering "0".
  f.Release();
  f.GetRecords(0, page);
  EXPECT_EQ(page, "0");
  EXPECT_EQ(f.Append(nullptr), ST_INVALID);
  DelimitedFile nowhere(inst.InWork("no/such/dir/log").c_str(), "a", '\n');
  EXPECT_EQ(nowhere.Append("x"), ST_OPEN_FAILED);
}

TEST(DelimitedFileAppend, AViewNeverReleasedStopsGrowingAtItsLimit) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("data");
  DelimitedFile f(path.c_str(), "a", '\n');
  f.SetViewLimit(20);
  ASSERT_EQ(f.Append("first"), ST_OK);
  ASSERT_EQ(f.ReadAll(), ST_OK);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(f.Append("0123456789"), ST_OK);
  // Loaded 6 characters; appended lines joined it until it held 20 or more.
  EXPECT_EQ(f.GetView()->Count(), 3);
  EXPECT_EQ(f.GetView()->Bytes(), 28u);
  // Every line is in the file, and in the next load.
  ASSERT_EQ(f.ReadAll(), ST_OK);
  // The limit restrains appends, not loading: a new load brings in the first line and the 100
  // appended ones.
  EXPECT_EQ(f.GetView()->Count(), 101);
}

TEST(FileCopyTail, FromTheFirstCompleteLineAfterTheOffset) {
  struct Case {
    int64_t offset;
    const char* header;
    const char* expected;
  };
  // An offset inside a line skips to the next one: 5 lies in the first line, so copying starts at
  // 11, and 12 leads to 18. The content is 24 characters long, so from 24 on just the header is
  // left.
  const std::string content = "first line\nsecond\nthird\n";  // lines start at 0, 11, 18
  const Case cases[] = {
      {0, nullptr, "first line\nsecond\nthird\n"},
      {0, "HEAD\n", "HEAD\nfirst line\nsecond\nthird\n"},
      {5, nullptr, "second\nthird\n"},
      {11, nullptr, "second\nthird\n"},   // a line starting at the offset is complete
      {12, "H\n", "H\nthird\n"},
      {24, "H\n", "H\n"},
      {400, "H\n", "H\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    gktest::TempInstall inst;
    std::string src = inst.InWork("src"), dst = inst.InWork("dst");
    gktest::WriteFile(src, content);
    File f(src.c_str(), "r");
    // CopyTail needs a stream opened beforehand and does not open the source itself.
    EXPECT_EQ(f.CopyTail(dst.c_str(), 0, nullptr), ST_NOT_OPEN);
    ASSERT_NE(f.Open("r"), nullptr);
    EXPECT_EQ(f.CopyTail(dst.c_str(), c.offset, c.header), ST_OK);
    EXPECT_EQ(gktest::ReadFile(dst), c.expected);
    EXPECT_EQ(gktest::DirEntries(inst.WorkDir()), (std::vector<std::string>{"dst", "src"}));  // no temporary left
  }
}

TEST(FileCopyTail, KeepsTheDestinationsModeAndIsNeverMissing) {
  gktest::TempInstall inst;
  std::string src = inst.InWork("src"), dst = inst.InWork("dst");
  gktest::WriteFile(src, "new\n");
  gktest::WriteFile(dst, "old\n", 0640);
  File f(src.c_str(), "r");
  ASSERT_NE(f.Open("r"), nullptr);
  // A symbolic link planted where the destination is does not redirect it.
  std::string victim = inst.InWork("victim");
  gktest::WriteFile(victim, "precious\n");
  ASSERT_EQ(f.CopyTail(dst.c_str(), 0, nullptr), ST_OK);
  struct stat st;
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  // The replacement has to take over 0640 from the old destination, not the mode a newly created
  // file would get.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(gktest::ReadFile(dst), "new\n");
  ASSERT_EQ(unlink(dst.c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), dst.c_str()), 0);
  // The destination is now a link to the victim. The copy has to take the place of the link
  // instead of being written through it, or the victim's contents would be lost.
  ASSERT_EQ(f.CopyTail(dst.c_str(), 0, nullptr), ST_OK);
  EXPECT_EQ(gktest::ReadFile(victim), "precious\n");
}

TEST(FileOperations, TruncateRemoveAndSize) {
  gktest::TempInstall inst;
  std::string path = inst.InWork("f");
  gktest::WriteFile(path, "12345");
  File f(path.c_str(), "r");
  EXPECT_EQ(f.GetSize(), 5);
  ASSERT_NE(f.Open("a"), nullptr);
  EXPECT_EQ(f.Open("a"), nullptr);  // one stream at a time
  // Truncating works while the file is open. The stream is replaced by a new one, so a pointer
  // obtained earlier must not be used afterwards.
  EXPECT_EQ(f.Truncate(), ST_OK);
  EXPECT_EQ(f.GetSize(), 0);
  EXPECT_NE(f.GetStream(), nullptr);  // reopened
  EXPECT_EQ(f.SetPath(nullptr), ST_INVALID);
  EXPECT_EQ(f.Remove(), ST_OK);
  EXPECT_EQ(f.GetSize(), -1);
  EXPECT_EQ(f.Remove(), ST_REMOVE_FAILED);
  File same(path.c_str(), "w"), other(inst.InWork("g").c_str(), "r");
  // Equality goes by path: the two objects were made with different modes and still count as the
  // same file.
  EXPECT_EQ(f.Equal(&same), 1);
  EXPECT_EQ(f.Equal(&other), 0);
  f.SetStatus(ST_CONFIG_MISSING);
  EXPECT_EQ(f.Open("r"), nullptr);
}

TEST(FileRename, WithinOneFileSystemTheObjectFollows) {
  gktest::TempInstall inst;
  std::string a = inst.InWork("a"), b = inst.InWork("b");
  gktest::WriteFile(a, "content\n");
  File f(a.c_str(), "r");
  EXPECT_EQ(f.Rename(b.c_str()), ST_OK);
  EXPECT_EQ(std::string(f.GetPath()), b);
  EXPECT_EQ(gktest::ReadFile(b), "content\n");
  EXPECT_FALSE(gktest::FileExists(a));
  // A failed rename has to leave the object on its old path, or later calls would work on a name
  // that does not exist.
  EXPECT_EQ(f.Rename(inst.InWork("no/dir/c").c_str()), ST_OPEN_FAILED);
  EXPECT_EQ(gktest::ReadFile(b), "content\n");
  EXPECT_EQ(std::string(f.GetPath()), b);
}

TEST(FileRename, AcrossFileSystemsCopiesAndFollows) {
  GK_REQUIRE_MOUNT_NAMESPACE();
  gktest::TempInstall inst;
  std::string one = inst.InWork("one"), two = inst.InWork("two");
  mkdir(one.c_str(), 0755);
  mkdir(two.c_str(), 0755);
  // Two separate tmpfs mounts force the copying path, because a plain rename cannot cross file
  // systems.
  gktest::ScopedMount m1 = gktest::ScopedMount::Tmpfs(one, 1 << 20);
  gktest::ScopedMount m2 = gktest::ScopedMount::Tmpfs(two, 1 << 20);
  if (!m1.Ok() || !m2.Ok()) GTEST_SKIP() << "tmpfs refused";
  std::string from = one + "/log", to = two + "/log";
  gktest::WriteFile(from, Records(0, 99), 0640);
  File f(from.c_str(), "r");
  // ST_MOVE_FAILED does not mean here that the file stayed put: its contents and mode have
  // arrived, the source is gone and the object uses the new path.
  EXPECT_EQ(f.Rename(to.c_str()), ST_MOVE_FAILED);
  EXPECT_EQ(std::string(f.GetPath()), to);
  EXPECT_EQ(gktest::ReadFile(to), Records(0, 99));
  EXPECT_FALSE(gktest::FileExists(from));
  struct stat st;
  ASSERT_EQ(stat(to.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplacementFileFailures, FullOrReadOnlyFileSystemLeavesTheOldFile) {
  GK_REQUIRE_MOUNT_NAMESPACE();
  gktest::TempInstall inst;
  std::string dir = inst.InWork("small");
  mkdir(dir.c_str(), 0755);
  gktest::ScopedMount m = gktest::ScopedMount::Tmpfs(dir, 16384);
  if (!m.Ok()) GTEST_SKIP() << "tmpfs refused";
  std::string path = dir + "/file";
  gktest::WriteFile(path, "old contents\n");
  {
    ReplacementFile big(path);
    ASSERT_TRUE(big.Open());
    std::string block(4096, 'z');
    // 16 blocks of 4096 make 65536 bytes, four times what the mount can hold. The results of
    // fwrite are ignored on purpose, because Commit has to report the failure.
    for (int i = 0; i < 16; ++i) fwrite(block.data(), 1, block.size(), big.Stream());
    EXPECT_EQ(big.Commit(), ST_WRITE_FAILED);
  }
  EXPECT_EQ(gktest::ReadFile(path), "old contents\n");
  // The unfinished replacement is gone once its object has been destroyed, which is why it lives
  // in an inner block.
  EXPECT_EQ(gktest::DirEntries(dir), std::vector<std::string>{"file"});
  ASSERT_TRUE(m.MakeReadOnly());
  ReplacementFile ro(path);
  EXPECT_FALSE(ro.Open());
  // Commit after a failed Open has to refuse, leaving the old file in place.
  EXPECT_EQ(ro.Commit(), ST_NOT_OPEN);
  EXPECT_EQ(gktest::ReadFile(path), "old contents\n");
}

TEST(ReplacementFileOwner, NewVersionKeepsModeAndOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  gktest::TempInstall inst;
  std::string path = inst.InWork("owned");
  gktest::WriteFile(path, "v1\n", 0604);
  // These ids differ from those of the running root user, so a replacement that kept its creator's
  // ownership would be noticed.
  ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);
  ReplacementFile r(path);
  ASSERT_TRUE(r.Open());
  fputs("v2\n", r.Stream());
  ASSERT_EQ(r.Commit(), ST_OK);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(gktest::ReadFile(path), "v2\n");
}

}  // namespace
