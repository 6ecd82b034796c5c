// The configuration manager and its item table, in both modes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "common/config.h"
#include "common/utils.h"
#include "tests/support/tempinstall.h"

namespace {

// Checks the item table by itself, then the manager that answers from that table and an INI file.
// Most tests create a temporary install, open an IniConfigManager on its INI path and compare the
// returned status and value together. A manager starts in memory mode, answering from a copy of
// the file, and ReleaseComponents switches it to file mode, so memory checks have to come first.
// Writes are judged both by reading back through the manager and by the text left on disk. A live
// manager is also reachable process-wide through GkConfig.
TEST(ItemTable, RowsCodesAndTheOneDuplicate) {
  ASSERT_EQ(kItemTableRows, 221u);
  std::map<int, int> per_code;
  std::map<std::string, int> per_name;
  int uncoded = 0, models = 0;
  for (size_t i = 0; i < kItemTableRows; ++i) {
    const ItemRow& r = kItemTable[i];
    ASSERT_NE(r.section, nullptr);
    ASSERT_NE(r.key, nullptr);
    ASSERT_NE(r.default_value, nullptr);
    // Every row can be written to the file and read back as itself.
    EXPECT_TRUE(LocalIniFile::IsWritableSectionName(r.section)) << r.section;
    EXPECT_TRUE(LocalIniFile::IsWritableKey(r.key)) << r.key;
    EXPECT_TRUE(LocalIniFile::IsWritableValue(r.default_value)) << r.code;
    // Rows with code 0 share that code, so they are left out of the duplicate counts below. They
    // can still be found by name, as the lookup of CLIENTADDRESS in the next test shows.
    if (r.code == 0) {
      ++uncoded;
      EXPECT_STREQ(r.section, "LanManager");
      continue;
    }
    ++per_code[r.code];
    std::string name = std::string(r.section) + "/" + r.key;
    // Names are counted in lower case because FindItemByName ignores case: two rows differing in
    // case alone would compete for one lookup. The cast to unsigned char keeps tolower defined for
    // negative char values.
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    ++per_name[name];
    if (strcmpi(r.section, "UPSModel") == 0) {
      ++models;
      // CfgUpsModel takes a single character, so a longer key could not be mapped back to the code
      // of its row.
      ASSERT_EQ(strlen(r.key), 1u);
      char m = r.key[0];
      // The range admits 27 characters, 10 digits and 17 letters. The count of 25 checked after
      // the loop means that two of them have no row.
      EXPECT_TRUE((m >= '0' && m <= '9') || (m >= 'A' && m <= 'Q')) << m;
      EXPECT_EQ(CfgUpsModel(m), Cfg(r.code));
      EXPECT_STRNE(r.default_value, "");
    }
  }
  EXPECT_EQ(uncoded, 5);
  EXPECT_EQ(models, 25);
  std::vector<int> twice;
  for (auto [code, n] : per_code) {
    if (n > 1) twice.push_back(code);
  }
  EXPECT_EQ(twice, std::vector<int>{51});
  std::vector<std::string> names_twice;
  for (auto& [name, n] : per_name) {
    if (n > 1) names_twice.push_back(name);
  }
  EXPECT_EQ(names_twice, std::vector<std::string>{"userinterface/temperatureunits"});
  // No default names a relative device path by mistake.
  for (size_t i = 0; i < kItemTableRows; ++i) {
    std::string d = kItemTable[i].default_value;
    EXPECT_EQ(d.find(",dev/"), std::string::npos) << kItemTable[i].code;
  }
}

// Code 51 and the name UserInterface/TemperatureUnits both occur in more than one row. Both
// lookups have to settle on the same row, the one whose default is F, so the order of those rows
// in the table matters.
TEST(ItemTable, LookupsTakeTheFirstRow) {
  gktest::TempInstall inst("[Ups]\n");
  IniConfigManager config(inst.IniPath().c_str());
  auto a = config.FindItemByCode(Cfg(51));
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->GetDefault(), "F");
  auto b = config.FindItemByName("userinterface", "TEMPERATUREUNITS");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->Equal(b.get()), 1);
  auto c = config.FindItemByName("Network", "NETSOCKETADDRESSDATA");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetCode(), Cfg(177));
  EXPECT_EQ(config.FindItemByCode(Cfg(9999)), nullptr);
  EXPECT_EQ(config.FindItemByCode(Cfg(0)), nullptr);  // rows without a code
  EXPECT_NE(config.FindItemByName("LanManager", "CLIENTADDRESS"), nullptr);
  auto d = config.FindItemByName("Ups", "PortName");
  EXPECT_EQ(a->Equal(d.get()), 0);
}

// One expected answer, shared by both modes. The value is compared on failures too, so a code
// outside the table has to produce the text NoDefault.
struct ModeCase {
  const char* ini;
  int code;
  const char* value;
  int status;
};

// The same file answers the same in both modes.
TEST(ConfigGet, BothModesAnswerAlike) {
  const ModeCase cases[] = {
      {"[Ups]\n UpsPollInterval = 7\n", 172, "7", ST_OK},
      {"[Ups]\n PortName = /dev/ttyS1\n", 172, "4", ST_DEFAULT_USED},
      {"[Ups]\n UpsPollInterval =\n", 172, "4", ST_DEFAULT_USED},  // empty: the default
      {"[UserInterface]\n SoundEffects = OFF  \n", 52, "OFF", ST_OK},
      {"[UserInterface]\n", 51, "F", ST_DEFAULT_USED},                   // the first row's default
      {"[UserInterface]\n TemperatureUnits = C\n", 51, "C", ST_OK},
      {"[network]\n usetcp = NO\n", 402, "NO", ST_OK},
      {"[NETWORK]\n NETSOCKETADDRESSDATA = 6000\n", 177, "6000", ST_OK},
      {"[email]\n Password = pw\n", 203, "pw", ST_OK},
      {"[Email]\n ENABLED = Yes\n", 194, "Yes", ST_OK},
      {"[Ups]\n", 9999, "NoDefault", ST_NOT_IN_TABLE},
      {"[Ups]\n", 0, "NoDefault", ST_NOT_IN_TABLE},
      {"[UPSModel]\n 0 = My Tessel\n", 448, "My Tessel", ST_OK},
      {"", 402, "Yes", ST_DEFAULT_USED},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::string(c.ini) + " code " + std::to_string(c.code));
    gktest::TempInstall inst(c.ini);
    IniConfigManager config(inst.IniPath().c_str());
    // Memory mode goes first because nothing here leads back from file mode. For UpsPollInterval =
    // 7, the copy has to give 7 with ST_OK, and the file has to give the same once the copy is
    // released.
    for (int mode : {ConfigManager::kModeMemory, ConfigManager::kModeFile}) {
      if (mode == ConfigManager::kModeFile) config.ReleaseComponents();
      EXPECT_EQ(config.GetMode(), mode);
      std::string v;
      EXPECT_EQ(config.Get(Cfg(c.code), v), c.status) << "mode " << mode;
      EXPECT_EQ(v, c.value) << "mode " << mode;
    }
  }
}

// The modes agree on values but name a missing entry differently: memory mode gives
// ST_NOT_IN_MEMORY for a missing key and a missing section alike, while file mode tells ST_NO_KEY
// from ST_NO_SECTION.
TEST(ConfigGetValue, BySectionAndKeyInBothModes) {
  struct Case {
    const char* section;
    const char* key;
    int memory_status, file_status;
    const char* value;
  };
  // TemperatureUnits falls back to Fahrenheit when read by name here, whereas Get with code 51
  // gives F. PowerFail/Empty is outside the table and has no default to fall back on, hence
  // ST_NO_VALUE.
  const Case cases[] = {
      {"Ups", "PortName", ST_OK, ST_OK, "/dev/ttyS3"},
      {"UserInterface", "TemperatureUnits", ST_DEFAULT_USED, ST_DEFAULT_USED, "Fahrenheit"},  // the copy's default
      {"PowerFail", "Actions", ST_OK, ST_OK, "LU"},          // a section the table does not know
      {"PowerFail", "Empty", ST_NO_VALUE, ST_NO_VALUE, "NoDefault"},
      {"PowerFail", "Missing", ST_NOT_IN_MEMORY, ST_NO_KEY, "NoDefault"},
      {"Nowhere", "x", ST_NOT_IN_MEMORY, ST_NO_SECTION, "NoDefault"},
  };
  gktest::TempInstall inst(
      "[Ups]\n PortName = /dev/ttyS3\n[UserInterface]\n TemperatureUnits =\n[PowerFail]\n Actions = LU\n Empty =\n");
  IniConfigManager config(inst.IniPath().c_str());
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) config.ReleaseComponents();
    for (const Case& c : cases) {
      // Filling the result first exposes a failed lookup that leaves the output untouched; it has
      // to be overwritten with NoDefault.
      std::string v = "junk";
      EXPECT_EQ(config.GetValue(c.section, c.key, v), pass == 0 ? c.memory_status : c.file_status)
          << c.section << "/" << c.key << " pass " << pass;
      EXPECT_EQ(v, c.value) << c.section << "/" << c.key << " pass " << pass;
    }
  }
}

TEST(ConfigWrite, SetGoesToFileAndCopy) {
  gktest::TempInstall inst("[Ups]\n PortName = /dev/ttyS0\n");
  IniConfigManager config(inst.IniPath().c_str());
  std::string v;
  EXPECT_EQ(config.Set(Cfg(172), "9"), ST_OK);
  EXPECT_EQ(config.Get(Cfg(172), v), ST_OK);
  EXPECT_EQ(v, "9");
  // PowerFail is neither in the file nor in the table, so SetValue has to create the section. The
  // read that follows uses lower case to show that the new entry is matched without regard to
  // case.
  EXPECT_EQ(config.SetValue("PowerFail", "Actions", "LUS"), ST_OK);
  EXPECT_EQ(config.GetValue("powerfail", "actions", v), ST_OK);
  EXPECT_EQ(v, "LUS");
  // The whole text is compared, so the layout counts: section headers are written back with inner
  // blanks, and a new key goes after the existing keys of its section.
  EXPECT_EQ(inst.ReadIni(), "[ Ups ]\n PortName = /dev/ttyS0\n UpsPollInterval = 9\n[ PowerFail ]\n Actions = LUS\n");
  // Until here the reads could have been served by the copy. After the release, a 9 can come from
  // the file alone.
  config.ReleaseComponents();
  EXPECT_EQ(config.Get(Cfg(172), v), ST_OK);
  EXPECT_EQ(v, "9");
  EXPECT_EQ(config.Set(Cfg(9999), "x"), ST_NOT_IN_TABLE);
  EXPECT_EQ(config.Delete(Cfg(9999)), ST_NOT_IN_TABLE);
}

TEST(ConfigWrite, RefusedOrFailedWritesChangeNeitherFileNorCopy) {
  const std::string text = "[Ups]\n PortName = /dev/ttyS0\n";
  gktest::TempInstall inst(text.c_str());
  IniConfigManager config(inst.IniPath().c_str());
  std::string v;
  // A client value with a line break would add a section of its own.
  EXPECT_EQ(config.Set(Cfg(2), "/dev/ttyS1\n[Security]\n RunCommandFilesAsRoot = YES"), ST_INVALID);
  // A lone carriage return counts as a line break too. The next two calls show that key and
  // section names are checked as well: a blank inside a key, and a new section name that would
  // close its header and open another.
  EXPECT_EQ(config.SetValue("Ups", "PortName", "a\rb"), ST_INVALID);
  EXPECT_EQ(config.SetValue("Ups", "Port Name", "x"), ST_INVALID);
  EXPECT_EQ(config.RenameSection("Ups", "Security]\n["), ST_INVALID);
  EXPECT_EQ(inst.ReadIni(), text);
  EXPECT_EQ(config.Get(Cfg(2), v), ST_OK);
  EXPECT_EQ(v, "/dev/ttyS0");
  EXPECT_EQ(config.Get(Cfg(403), v), ST_DEFAULT_USED);
  EXPECT_EQ(v, "NO");

  // The file cannot be written: the copy keeps the old value too.
  ASSERT_EQ(unlink(inst.IniPath().c_str()), 0);
  // A directory in place of the file makes the write fail even for root, whom permission bits
  // would not stop.
  ASSERT_EQ(mkdir(inst.IniPath().c_str(), 0755), 0);
  EXPECT_EQ(config.Set(Cfg(2), "/dev/ttyS1"), ST_INI_IO);
  EXPECT_EQ(config.Get(Cfg(2), v), ST_OK);
  EXPECT_EQ(v, "/dev/ttyS0");
}

// Whatever the file holds, the in-memory copy and the file answer alike,
// and what cannot be read back as written is never written.
TEST(ConfigRoundTrip, MemoryAndFileAnswerAlike) {
  // The lengths are explicit because the text contains NUL characters, at which a plain literal
  // would end. The first part is 6 + 24 + 15 + 11 = 56 characters, line by line, and the second is
  // 10 + 14 + 7 + 9 = 40. Changing the text means counting again.
  const std::string text = std::string("[Ups]\n PortName = /dev/tty\0S9\n Port\0Name = x\n Plain = 1\n", 56) +
                           std::string("[Sec\0ret]\n Key = hidden\n[Next]\n Key = 2\n", 40);
  gktest::TempInstall inst(nullptr);
  // The text is written separately because TempInstall is given a C string, which would stop at
  // the first NUL.
  gktest::WriteFile(inst.IniPath(), text);
  IniConfigManager config(inst.IniPath().c_str());
  // The typed read of a table item, and reads by section and key (whose
  // statuses for a missing key differ by design between the two).
  auto read = [&](std::vector<std::string>* out) {
    std::string v;
    config.Get(Cfg(2), v);
    out->push_back(v);
    for (auto& p : {std::make_pair("Ups", "Port"), std::make_pair("Ups", "Plain"), std::make_pair("Sec", "Key"),
                    std::make_pair("Next", "Key")}) {
      int r = config.GetValue(p.first, p.second, v);
      // Reducing the status to found or absent lets the two lists be compared as a whole: the
      // value still has to match exactly.
      out->push_back((r == ST_OK ? "found " : "absent ") + v);
    }
  };
  std::vector<std::string> in_memory, in_file;
  read(&in_memory);
  config.ReleaseComponents();
  read(&in_file);
  EXPECT_EQ(in_memory, in_file);
  EXPECT_EQ(in_file[0], "/dev/ttyS0");  // the key with a NUL is no key: the default
  // No name with a NUL is ever matched by one without it.
  std::string v;
  EXPECT_NE(config.GetValue("Sec", "Key", v), ST_OK);
  EXPECT_EQ(config.GetValue("Next", "Key", v), ST_OK);
  EXPECT_EQ(v, "2");
  // Deleting a key that is not there succeeds, while deleting a missing section is an error.
  // Neither may touch Sec\0ret, so the file has to stay identical to the byte.
  EXPECT_EQ(config.DeleteKey("Sec", "Key"), ST_OK);
  EXPECT_EQ(config.DeleteSection("Sec"), ST_NO_SECTION);
  EXPECT_EQ(gktest::ReadFile(inst.IniPath()), text);
  // A value that would lose its leading blank on the way back is refused.
  for (const char* value : {" lead", "\tlead"}) {
    EXPECT_EQ(config.SetValue("Ups", "Plain", value), ST_INVALID) << value;
  }
  EXPECT_EQ(gktest::ReadFile(inst.IniPath()), text);
  // Trailing blanks are accepted, and GetValue returns both of them. The manager has been in file
  // mode since the release above, so this is a true trip through the file.
  EXPECT_EQ(config.SetValue("Ups", "Plain", "trail  "), ST_OK);
  EXPECT_EQ(config.GetValue("Ups", "Plain", v), ST_OK);
  EXPECT_EQ(v, "trail  ");
}

TEST(ConfigWrite, DeletesAndRenamesReachTheCopy) {
  const char* ini =
      "[Ups]\n PortName = /dev/ttyS1\n UpsPollInterval = 8\n"
      "[Fred]\n Pager = 555\n"
      "[Shutdown]\n ShutdownDelay = 60\n";
  // The edits alter the file, so each mode starts from a fresh install with the same text.
  for (int mode : {ConfigManager::kModeMemory, ConfigManager::kModeFile}) {
    SCOPED_TRACE(mode);
    gktest::TempInstall inst(ini);
    IniConfigManager config(inst.IniPath().c_str());
    if (mode == ConfigManager::kModeFile) config.ReleaseComponents();
    std::string v;
    EXPECT_EQ(config.Delete(Cfg(172)), ST_OK);
    // The stored 8 is gone, so the answer falls back to the table's 4. The same pattern follows
    // for PortName, and for ShutdownDelay, where 60 gives way to 300.
    EXPECT_EQ(config.Get(Cfg(172), v), ST_DEFAULT_USED);
    EXPECT_EQ(v, "4");
    EXPECT_EQ(config.DeleteKey("Ups", "PortName"), ST_OK);
    EXPECT_EQ(config.Get(Cfg(2), v), ST_DEFAULT_USED);
    EXPECT_EQ(v, "/dev/ttyS0");
    EXPECT_EQ(config.RenameSection("Fred", "Frederick"), ST_OK);
    EXPECT_NE(config.GetValue("Fred", "Pager", v), ST_OK);
    EXPECT_EQ(v, "NoDefault");
    EXPECT_EQ(config.GetValue("Frederick", "Pager", v), ST_OK);
    EXPECT_EQ(v, "555");
    EXPECT_EQ(config.DeleteSection("Shutdown"), ST_OK);
    EXPECT_EQ(config.Get(Cfg(174), v), ST_DEFAULT_USED);
    EXPECT_EQ(v, "300");
    // A second delete reports ST_NO_SECTION, which shows that the first one removed the section
    // header and not just its keys.
    EXPECT_EQ(config.DeleteSection("Shutdown"), ST_NO_SECTION);
    EXPECT_EQ(config.GetMode(), mode);
    std::vector<TAttribute> keys;
    EXPECT_EQ(config.GetSection("frederick", keys), ST_OK);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_STREQ(keys[0].GetName(), "Pager");
  }
}

TEST(ConfigMissingFile, TableDefaultsAndNoWrites) {
  gktest::TempInstall inst(nullptr);
  IniConfigManager config(inst.IniPath().c_str());
  EXPECT_EQ(config.GetStatus(), ST_CONFIG_MISSING);
  std::string v;
  EXPECT_EQ(config.Get(Cfg(172), v), ST_DEFAULT_USED);
  EXPECT_EQ(v, "4");
  EXPECT_EQ(config.GetValue("EventLogging", "EventLogName", v), ST_DEFAULT_USED);
  EXPECT_EQ(v, "gridkeeper.log");
  // A missing file is not created by a write. The Set fails, and the copy has to go on answering 4
  // instead of keeping the refused 9.
  EXPECT_EQ(config.Set(Cfg(172), "9"), ST_INI_IO);
  EXPECT_EQ(config.Get(Cfg(172), v), ST_DEFAULT_USED);
  EXPECT_EQ(v, "4");
  EXPECT_FALSE(gktest::FileExists(inst.IniPath()));
}

TEST(ConfigProcessWide, TheManagerIsReachableWhileItLives) {
  // This holds only if no manager from another test is still alive. Without one, ConfigGet still
  // answers from the table, while ConfigSet has nowhere to write and fails.
  EXPECT_EQ(GkConfig(), nullptr);
  std::string v;
  EXPECT_EQ(ConfigGet(Cfg(10), v), ST_DEFAULT_USED);
  EXPECT_EQ(v, "50000");
  EXPECT_EQ(ConfigSet(Cfg(10), "1"), ST_INI_IO);
  {
    gktest::TempInstall inst("[EventLogging]\n EventLogMaxSize = 1000\n");
    IniConfigManager config(inst.IniPath().c_str());
    EXPECT_EQ(GkConfig(), &config);
    EXPECT_EQ(ConfigGet(Cfg(10), v), ST_OK);
    EXPECT_EQ(v, "1000");
    EXPECT_EQ(ConfigSet(Cfg(10), "2000"), ST_OK);
    // The named constant reads back what was set through Cfg(10), so both stand for the same item.
    EXPECT_EQ(ConfigGet(CFG_EVENT_LOG_MAX_SIZE, v), ST_OK);
    EXPECT_EQ(v, "2000");
  }
  // Leaving the block destroyed the manager, which has to withdraw the process-wide pointer;
  // otherwise later calls would use a dead object.
  EXPECT_EQ(GkConfig(), nullptr);
}

}  // namespace
