// The ini file: every operation against golden files, the line grammar, and
// rewrites that fail or race.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "common/inifile.h"
#include "tests/support/child.h"
#include "tests/support/dirlist.h"
#include "tests/support/mountns.h"
#include "tests/support/tempinstall.h"

namespace {

// Finds the golden files beside this source through __FILE__, so the path the compiler was given
// must still resolve when the test runs. An empty text counts as a missing file. The check does
// not stop the caller, which then goes on with an empty string.
std::string Golden(const std::string& name) {
  std::string here = __FILE__;
  std::string path = here.substr(0, here.rfind('/')) + "/golden/ini/" + name;
  std::string text = gktest::ReadFile(path);
  EXPECT_FALSE(text.empty()) << "missing golden file " << path;
  return text;
}

// One row of the operations table. The operation gets an ini file object opened on a fresh copy of
// before.ini, and the row names the file that must be on disk afterwards.
struct GoldenCase {
  const char* name;
  std::function<int(LocalIniFile&)> op;
  // Compared with whatever the operation returns, which may be a sum when it makes two calls.
  int status;
  const char* after;  // golden file; "before.ini" when nothing may change
};

TEST(IniGolden, EveryOperationGivesItsGoldenFile) {
  // Two kinds of absence are told apart: deleting a key from a missing section is ST_OK, while
  // deleting or renaming a missing section is ST_NO_SECTION. The row with empty names adds the
  // statuses of both calls, hence 2 * ST_INVALID.
  const GoldenCase cases[] = {
      {"set existing key", [](LocalIniFile& f) { return f.Set("ups", "PortName", "/dev/ttyS1"); }, ST_OK,
       "set_existing.ini"},
      {"set new key", [](LocalIniFile& f) { return f.Set("Network", "SimNetworkAttached", "Network"); }, ST_OK,
       "set_new_key.ini"},
      {"set new section", [](LocalIniFile& f) { return f.Set("Shutdown", "ShutdownDelay", "300"); }, ST_OK,
       "set_new_section.ini"},
      {"set in last section",
       [](LocalIniFile& f) { return f.Set("MESSAGING", "PowerReturnMessage", "Power returned"); }, ST_OK,
       "set_last_section.ini"},
      {"delete key", [](LocalIniFile& f) { return f.DeleteKey("UPS", "portname"); }, ST_OK, "delete_key.ini"},
      {"delete absent key", [](LocalIniFile& f) { return f.DeleteKey("network", "Nothing"); }, ST_OK,
       "delete_key_absent.ini"},
      {"delete key of missing section", [](LocalIniFile& f) { return f.DeleteKey("Nope", "x"); }, ST_OK,
       "before.ini"},
      {"delete section", [](LocalIniFile& f) { return f.DeleteSection("network"); }, ST_OK, "delete_section.ini"},
      {"delete last section", [](LocalIniFile& f) { return f.DeleteSection("Messaging"); }, ST_OK,
       "delete_section_last.ini"},
      {"delete missing section", [](LocalIniFile& f) { return f.DeleteSection("Nope"); }, ST_NO_SECTION,
       "before.ini"},
      {"rename section", [](LocalIniFile& f) { return f.RenameSection("vendor extras", "Extras"); }, ST_OK,
       "rename_section.ini"},
      {"rename missing section", [](LocalIniFile& f) { return f.RenameSection("Nope", "Other"); }, ST_NO_SECTION,
       "before.ini"},
      // Nothing a caller passes can add lines or unreadable names.
      {"value with a line break",
       [](LocalIniFile& f) { return f.Set("Ups", "PortName", "/dev/ttyS0\n[Security]\n RunCommandFilesAsRoot = YES"); },
       ST_INVALID, "before.ini"},
      {"value with a carriage return", [](LocalIniFile& f) { return f.Set("Ups", "PortName", "x\ry"); }, ST_INVALID,
       "before.ini"},
      {"key with '='", [](LocalIniFile& f) { return f.Set("Ups", "A=B", "1"); }, ST_INVALID, "before.ini"},
      {"key with a blank", [](LocalIniFile& f) { return f.Set("Ups", "A B", "1"); }, ST_INVALID, "before.ini"},
      {"section with ']'", [](LocalIniFile& f) { return f.Set("Ups]x", "A", "1"); }, ST_INVALID, "before.ini"},
      {"section with a line break", [](LocalIniFile& f) { return f.Set("Ups\nB", "A", "1"); }, ST_INVALID,
       "before.ini"},
      {"rename to a line break", [](LocalIniFile& f) { return f.RenameSection("Ups", "A\n[B"); }, ST_INVALID,
       "before.ini"},
      {"empty names", [](LocalIniFile& f) { return f.Set("", "A", "1") + f.Set("Ups", "", "1"); }, 2 * ST_INVALID,
       "before.ini"},
  };
  const std::string before = Golden("before.ini");
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own installation, so that no operation sees what an earlier one wrote.
    gktest::TempInstall inst(before.c_str());
    LocalIniFile ini(inst.IniPath().c_str());
    EXPECT_EQ(c.op(ini), c.status);
    // Reads the file from disk instead of asking the object, so spacing, comments and untouched
    // sections are compared byte for byte.
    EXPECT_EQ(inst.ReadIni(), Golden(c.after));
  }
}

TEST(IniGolden, GetReadsTheFirstMatchWithoutCase) {
  struct Case {
    const char* section;
    const char* key;
    int status;
    const char* value;
  };
  // The expected value "unchanged" goes with the failing rows: a failed Get must leave the
  // caller's string alone.
  const Case cases[] = {
      {"ups", "portname", ST_OK, "/dev/ttyS0"},           // not the commented line
      {"Ups", "UpsPollInterval", ST_OK, "4  "},            // trailing blanks stay
      {"network", "USETCP", ST_OK, "Yes"},                 // header with a comment after it
      {"NetWork", "NETSOCKETADDRESSDATA", ST_OK, "5454"},  // tabs around '='
      {"Vendor Extras", "Odd", ST_OK, ""},                 // a key without '=' has no value
      {"Vendor Extras", "Percent", ST_OK, "100% %s %d %n"},
      {"Ups", "UseTCP", ST_NO_KEY, "unchanged"},           // keys of the next section are not this one's
      {"Nope", "x", ST_NO_SECTION, "unchanged"},
  };
  gktest::TempInstall inst(Golden("before.ini").c_str());
  LocalIniFile ini(inst.IniPath().c_str());
  for (const Case& c : cases) {
    // Preset for each row. It also shows that the key without '=' is really answered with an empty
    // string, since "unchanged" would stay if Get did not assign.
    std::string v = "unchanged";
    EXPECT_EQ(ini.Get(c.section, c.key, v), c.status) << c.section << "/" << c.key;
    EXPECT_EQ(v, c.value) << c.section << "/" << c.key;
  }
  // Reading must not rewrite or tidy the file.
  EXPECT_EQ(inst.ReadIni(), Golden("before.ini"));
}

TEST(IniGrammar, SectionsAndKeysAsRead) {
  gktest::TempInstall inst(
      " stray = before any section\n"
      "[First]\n"
      " a = 1\n"
      " ; a = commented\n"
      "b\n"
      " =novalue\n"
      "  [Indented]\n"  // not a header: a key line of its own
      "[  Spaced  ,x]\n"
      " c = 3\n"
      "[first]\n"
      " a = second section of the same name\n");
  LocalIniFile ini(inst.IniPath().c_str());
  ComponentList all = ini.ReadAll();
  // The stray line before the first header belongs to no section, and sections of the same name
  // are not merged, which gives First, Spaced and first.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_STREQ(all[0]->GetName(), "First");
  // The three items are a, b and "[Indented]". The commented line and the line with nothing before
  // its '=' give no item.
  ASSERT_EQ(all[0]->Items().size(), 3u);
  EXPECT_STREQ(all[0]->Items()[1]->GetKey(), "b");
  EXPECT_STREQ(all[0]->Items()[1]->GetValue(), "");
  // A header has to start in the first column. After leading blanks the bracketed text is read as
  // a key, brackets included.
  EXPECT_STREQ(all[0]->Items()[2]->GetKey(), "[Indented]");
  EXPECT_EQ(all[0]->Items()[0]->GetDefault(), nullptr);
  // The name ends at the comma and loses the blanks around it, so "[  Spaced  ,x]" is found as
  // "Spaced".
  EXPECT_STREQ(all[1]->GetName(), "Spaced");
  std::vector<TAttribute> keys;
  // With two sections of one name the lookup stops at the first: three keys with a = 1, not the
  // later a and not four keys together.
  EXPECT_EQ(ini.GetSection("FIRST", keys), ST_OK);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_STREQ(keys[0].GetValue(), "1");
  EXPECT_EQ(ini.GetSection("Indented", keys), ST_NO_SECTION);
  // The vector still held three keys from the previous call. A failed lookup empties it, unlike
  // the string of a failed Get.
  EXPECT_TRUE(keys.empty());
  std::string v;
  EXPECT_EQ(ini.Get("spaced", "c", v), ST_OK);
  EXPECT_EQ(v, "3");
}

TEST(IniLongLines, AreKeptWhole) {
  // Long enough that a reader working with a small fixed line buffer would split the line.
  std::string value(400, 'v');
  std::string text = "[Ups]\n Long = " + value + "\n Next = 1\n";
  gktest::TempInstall inst(text.c_str());
  LocalIniFile ini(inst.IniPath().c_str());
  std::string v;
  EXPECT_EQ(ini.Get("Ups", "Long", v), ST_OK);
  EXPECT_EQ(v, value);
  // Changes the key after the long one, so the rewrite has to copy the long line through without
  // cutting it.
  EXPECT_EQ(ini.Set("Ups", "Next", "2"), ST_OK);
  // The header of the section that was changed is written again in the form "[ Ups ]".
  EXPECT_EQ(inst.ReadIni(), "[ Ups ]\n Long = " + value + "\n Next = 2\n");
  std::vector<TAttribute> keys;
  ini.GetSection("Ups", keys);
  EXPECT_EQ(keys.size(), 2u);  // no phantom key from the tail of the long line
}

TEST(IniRewrite, LastLineWithoutNewlineIsEndedFirst) {
  // Ends without a newline on purpose: a new section appended as it stands would run into the
  // PortName value.
  gktest::TempInstall inst("[Ups]\n PortName = /dev/ttyS0");
  LocalIniFile ini(inst.IniPath().c_str());
  EXPECT_EQ(ini.Set("Help", "WebBrowser", "/usr/bin/viewer"), ST_OK);
  // Only the added section has the spaced header. "[Ups]" was not the section being set and stays
  // as it was.
  EXPECT_EQ(inst.ReadIni(), "[Ups]\n PortName = /dev/ttyS0\n[ Help ]\n WebBrowser = /usr/bin/viewer\n");
}

TEST(IniRewrite, KeepsModeAndLeavesNoTemporaryFile) {
  gktest::TempInstall inst("[Ups]\n PortName = a\n");
  // Set explicitly, so that the expected mode does not depend on the umask or on how the file was
  // first made.
  ASSERT_EQ(chmod(inst.IniPath().c_str(), 0640), 0);
  LocalIniFile ini(inst.IniPath().c_str());
  ASSERT_EQ(ini.Set("Ups", "PortName", "b"), ST_OK);
  struct stat st;
  ASSERT_EQ(stat(inst.IniPath().c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the permission bits with setuid, setgid
  // and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(gktest::ReadFile(inst.IniPath()), "[ Ups ]\n PortName = b\n");
  // Looking in both the installation and the temporary directory catches a leftover in either
  // place.
  EXPECT_EQ(gktest::DirEntries(inst.InstallDir()), std::vector<std::string>{"gridkeeper.ini"});
  EXPECT_TRUE(gktest::DirEntries(inst.TmpDir()).empty());
}

TEST(IniMissing, EveryOperationAnswers46ForGood) {
  // The null text gives an installation without an ini file, which the status below confirms.
  gktest::TempInstall inst(nullptr);
  LocalIniFile ini(inst.IniPath().c_str());
  // The missing file is found at construction and reported with its own status. Later operations
  // answer ST_INI_IO instead.
  EXPECT_EQ(ini.GetStatus(), ST_CONFIG_MISSING);
  inst.WriteIni("[Ups]\n a = 1\n");  // created afterwards: still unusable
  std::string v;
  std::vector<TAttribute> keys;
  EXPECT_EQ(ini.Get("Ups", "a", v), ST_INI_IO);
  EXPECT_EQ(ini.GetSection("Ups", keys), ST_INI_IO);
  EXPECT_EQ(ini.Set("Ups", "a", "2"), ST_INI_IO);
  EXPECT_EQ(ini.DeleteKey("Ups", "a"), ST_INI_IO);
  EXPECT_EQ(ini.DeleteSection("Ups"), ST_INI_IO);
  EXPECT_EQ(ini.RenameSection("Ups", "B"), ST_INI_IO);
  EXPECT_TRUE(ini.ReadAll().empty());
  // The refused writes must not have touched the file that appeared later.
  EXPECT_EQ(inst.ReadIni(), "[Ups]\n a = 1\n");
}

TEST(IniMissing, RemovedOrReplacedByADirectoryAnswers46) {
  gktest::TempInstall inst("[Ups]\n a = 1\n");
  // Constructed while the file exists, so the failures below come from each operation meeting the
  // path as it is at that moment.
  LocalIniFile ini(inst.IniPath().c_str());
  ASSERT_EQ(unlink(inst.IniPath().c_str()), 0);
  std::string v;
  EXPECT_EQ(ini.Get("Ups", "a", v), ST_INI_IO);
  EXPECT_EQ(ini.Set("Ups", "a", "2"), ST_INI_IO);
  EXPECT_FALSE(gktest::FileExists(inst.IniPath()));  // not created by a write
  // A directory at the path is the second case: something is there, but it can be neither read nor
  // replaced as an ini file.
  ASSERT_EQ(mkdir(inst.IniPath().c_str(), 0755), 0);
  EXPECT_EQ(ini.Get("Ups", "a", v), ST_INI_IO);
  EXPECT_EQ(ini.Set("Ups", "a", "2"), ST_INI_IO);
}

TEST(IniFailures, FullAndReadOnlyFileSystemsLeaveTheFileWhole) {
  GK_REQUIRE_MOUNT_NAMESPACE();
  gktest::TempInstall inst(nullptr);
  std::string dir = inst.InWork("etc");
  mkdir(dir.c_str(), 0755);
  // 16384 bytes is four pages of 4096, small enough to be filled quickly.
  gktest::ScopedMount m = gktest::ScopedMount::Tmpfs(dir, 16384);
  if (!m.Ok()) GTEST_SKIP() << "tmpfs refused";
  std::string path = dir + "/gridkeeper.ini";
  std::string text = "[Ups]\n PortName = /dev/ttyS0\n";
  // The text comes to 6119 bytes: 29 for the first two lines, then 10 lines of 29, 90 of 30 and
  // 100 of 31.
  for (int i = 0; i < 200; ++i) text += " Key" + std::to_string(i) + " = " + std::string(20, 'x') + "\n";
  gktest::WriteFile(path, text);  // about 6 kB: a second copy does not fit beside a filler
  std::string filler = dir + "/filler";
  // Has to come after the ini file is written, since it takes up the space that is left.
  gktest::FillFileSystem(dir);
  LocalIniFile ini(path.c_str());
  EXPECT_EQ(ini.Set("Ups", "PortName", "/dev/ttyS1"), ST_INI_IO);
  EXPECT_EQ(gktest::ReadFile(path), text);
  std::string v;
  // A failed write must not spoil the object: reading goes on and gives the old value.
  EXPECT_EQ(ini.Get("Ups", "PortName", v), ST_OK);
  EXPECT_EQ(v, "/dev/ttyS0");

  // Removed so that the next failures come from the read-only mount and not from lack of space,
  // and removed first because a read-only mount would refuse the unlink.
  unlink(filler.c_str());
  ASSERT_TRUE(m.MakeReadOnly());
  EXPECT_EQ(ini.Set("Ups", "PortName", "/dev/ttyS1"), ST_INI_IO);
  EXPECT_EQ(ini.DeleteSection("Ups"), ST_INI_IO);
  EXPECT_EQ(gktest::ReadFile(path), text);
}

// Every Set rewrites the file for one key, so two writers would undo each other's work if one
// replaced the file with a copy read before the other's change.
TEST(IniConcurrency, TwoWritersLoseNothingAndReadersNeverMissTheFile) {
  gktest::TempInstall inst("[Ups]\n PortName = /dev/ttyS0\n");
  const int kWrites = 40;
  auto writer = [&](const char* section) {
    // The section is captured by value because the parameter is gone once the outer lambda
    // returns. The installation and the count outlive the children's work and are captured by
    // reference.
    return [&, section](gktest::ForkedChild& me) {
      LocalIniFile ini(inst.IniPath().c_str());
      // Holds the child until all three exist, so that their loops overlap. The value 10 sets a
      // broken start apart from a failed write.
      if (me.Listen() != 'G') return 10;
      for (int i = 0; i < kWrites; ++i) {
        if (ini.Set(section, ("Key" + std::to_string(i)).c_str(), "v") != ST_OK) return 1;
      }
      return 0;
    };
  };
  gktest::ForkedChild a(writer("Daemon"));
  gktest::ForkedChild b(writer("Client"));
  gktest::ForkedChild reader([&](gktest::ForkedChild& me) {
    LocalIniFile ini(inst.IniPath().c_str());
    if (me.Listen() != 'G') return 10;
    int misses = 0;
    std::string v;
    for (int i = 0; i < 400; ++i) {
      // Misses are counted over the whole loop. A moment in which the path is absent, or PortName
      // is not yet written, would show here.
      if (ini.Get("Ups", "PortName", v) != ST_OK) ++misses;
    }
    return misses == 0 ? 0 : 1;
  });
  a.Tell('G');
  b.Tell('G');
  reader.Tell('G');
  // All children must have finished before the sections are counted.
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_EQ(reader.Wait(), 0);
  LocalIniFile ini(inst.IniPath().c_str());
  for (const char* section : {"Daemon", "Client"}) {
    std::vector<TAttribute> keys;
    EXPECT_EQ(ini.GetSection(section, keys), ST_OK);
    // Each writer sets 40 different keys in its own section, so a single lost update leaves fewer
    // than 40.
    EXPECT_EQ(keys.size(), static_cast<size_t>(kWrites)) << section;
  }
}

}  // namespace
