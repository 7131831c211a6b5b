// Settings store: defaults, integer reading, migration from the older store,
// damaged files, atomic replacement, and sharing between threads and processes.
#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "services/platform_paths.h"
#include "services/settings.h"
#include "services/settings_legacy_store.h"

namespace fs = std::filesystem;

namespace {

// In-memory stand-in for the older per-user store.
class FakeLegacyStore final : public LegacySettingsStore {
 public:
  // Returns the value and removes it, so a second take for the same key finds nothing; unknown
  // keys give nullopt.
  std::optional<std::string> take(const std::string& joinedKey) override {
    auto found = values.find(joinedKey);
    if (found == values.end()) return std::nullopt;
    std::string value = found->second;
    values.erase(found);
    return value;
  }
  // Keys are group and key joined with no separator, for example "AILayerstilessplit".
  std::map<std::string, std::string> values;
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates missing folders and replaces any earlier contents of the file.
void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Wraps dictionary entries in the XML header and plist root that the settings file uses.
std::string xmlPlist(const std::string& dictBody) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + dictBody +
         "</dict>\n</plist>\n";
}

// Parses the file as a property list; nullopt unless its root is a dictionary
// of text entries only.
std::optional<std::map<std::string, std::string>> textEntries(const fs::path& path) {
  std::string bytes = readBytes(path);
  plist_t root = nullptr;
  // Only XML is parsed, so a binary property list is reported as unreadable.
  plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  // A null root means parsing failed.
  if (!root) return std::nullopt;
  std::optional<std::map<std::string, std::string>> entries;
  // A root that is not a dictionary leaves entries empty, giving nullopt.
  if (plist_get_node_type(root) == PLIST_DICT) {
    entries.emplace();
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root, &iter);
    for (;;) {
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(root, iter, &key, &value);
      // A null key marks the end of the dictionary.
      if (!key) break;
      char* text = nullptr;
      if (plist_get_node_type(value) == PLIST_STRING) plist_get_string_val(value, &text);
      if (text) (*entries)[key] = text;
      else entries.reset();
      // libplist hands out its own copies of key and text, which are freed on every pass.
      free(key);
      free(text);
      if (!entries) break;
    }
    free(iter);
  }
  plist_free(root);
  return entries;
}

using Entries = std::map<std::string, std::string>;

// Each test gets a fresh temporary folder, a settings path named through the environment variable,
// and the fake older store.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (tempFolderPath() / "settings_test.XXXXXX").string();
    fs::create_directories(tempFolderPath());
    // mkdtemp replaces the XXXXXX in place, which is why the pattern string is passed as writable
    // data.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // A folder that does not exist yet: the first write must create it.
    path = root / "Pelarin" / "Pelarin.plist";
    // The earlier value is kept so TearDown can restore the environment exactly.
    if (const char* previous = std::getenv(kSettingsFileEnv)) savedEnv = previous;
    setenv(kSettingsFileEnv, path.c_str(), 1);
    // The fake store is unregistered in TearDown before the fixture, and the store with it, is
    // destroyed.
    setLegacySettingsStore(&legacy);
  }
  void TearDown() override {
    setLegacySettingsStore(nullptr);
    if (savedEnv) setenv(kSettingsFileEnv, savedEnv->c_str(), 1);
    else unsetenv(kSettingsFileEnv);
    std::error_code ignored;
    // The error_code overload keeps a cleanup failure from throwing in TearDown.
    fs::remove_all(root, ignored);
  }

  fs::path root;
  fs::path path;
  FakeLegacyStore legacy;
  std::optional<std::string> savedEnv;
};

//-----------------------------------------------------------------------------
// Reading and writing
//-----------------------------------------------------------------------------

TEST_F(SettingsTest, FirstWriteCreatesFolderAndValidXmlFileWithOneEntry) {
  ASSERT_FALSE(fs::exists(path.parent_path()));
  setToReg(kSettingsGroupRunner, "Device", "CPU <pocl> & co");

  std::string bytes = readBytes(path);
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\"", 0), 0u) << bytes;
  EXPECT_NE(bytes.find("<plist version=\"1.0\">"), std::string::npos) << bytes;
  // The entry key is the group and key joined by an underscore, and the value's markup characters
  // survive the round trip.
  EXPECT_EQ(textEntries(path), (Entries{{"AILayers_Device", "CPU <pocl> & co"}}));
  // The temporary file of the atomic replace is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsTest, MissingKeyReturnsDefaultAndStoresIt) {
  // A missing key returns the default and also writes that default to the file.
  EXPECT_EQ(getFromReg(kSettingsGroupProduct, "faceSize", "1"), "1");
  EXPECT_EQ(getFromRegInt(kSettingsGroupProduct, "scaleFactor", -100), -100);
  // The integer default is stored as decimal text, here "-100".
  EXPECT_EQ(textEntries(path), (Entries{{"Pelarin Evenia_faceSize", "1"}, {"Pelarin Evenia_scaleFactor", "-100"}}));
}

TEST_F(SettingsTest, WritesReplaceOneEntryAndKeepTheOthers) {
  setToReg("G", "a", "1");
  setToReg("G", "b", "2");
  setToReg("G", "a", "3");
  // updatePlist takes the value first and a full key that gets no group prefix.
  updatePlist("4", "raw key");
  EXPECT_EQ(textEntries(path), (Entries{{"G_a", "3"}, {"G_b", "2"}, {"raw key", "4"}}));
  std::string value = "untouched";
  EXPECT_TRUE(getFromPlist("G_a", value));
  EXPECT_EQ(value, "3");
  EXPECT_FALSE(getFromPlist("G_c", value));
  // A failed lookup leaves the output argument as it was.
  EXPECT_EQ(value, "3");
}

TEST_F(SettingsTest, EmptyEntryIsAValueButNotAnInteger) {
  setToReg(kSettingsGroupProduct, "resolution", "");
  EXPECT_EQ(getFromReg(kSettingsGroupProduct, "resolution", "0"), "");
  // Empty text holds no digits, so the integer read falls back to the default.
  EXPECT_EQ(getFromRegInt(kSettingsGroupProduct, "resolution", 7), 7);
  EXPECT_EQ(textEntries(path), (Entries{{"Pelarin Evenia_resolution", ""}}));
}

TEST_F(SettingsTest, GroupsDifferingOnlyInCaseAreIndependent) {
  // The backend and runner groups differ only in letter case and must stay separate entries.
  setToReg(kSettingsGroupBackend, "logging", "1");
  setToReg(kSettingsGroupRunner, "logging", "0");
  EXPECT_EQ(getFromReg("AIlayers", "logging", "x"), "1");
  EXPECT_EQ(getFromReg("AILayers", "logging", "x"), "0");
  EXPECT_EQ(getFromReg("ailayers", "logging", "x"), "x");
}

TEST_F(SettingsTest, IntegerIsReadFromTheStartOfTheText) {
  const int32_t kDefault = 77;
  struct Case {
    const char* stored;
    int32_t expected;
  };
  // Parsing skips leading white space, takes an optional sign and decimal digits, and stops at the
  // first other character, so "0x10" reads 0 and "1.9" reads 1.
  const Case cases[] = {
      {"12abc", 12},          {" -3", -3},
      {"+7", 7},              {"\t42\n", 42},
      {"1.9", 1},             {"0x10", 0},
      {"007", 7},             {"-0", 0},
      {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      // No leading integer: the default.
      {"abc", kDefault},      {" ", kDefault},
      {"-", kDefault},        {"+-3", kDefault},
      {"- 3", kDefault},      {"x12", kDefault},
      // Outside 32 bits: the default, not a clamped or wrapped value.
      {"2147483648", kDefault}, {"-2147483649", kDefault},
      {"99999999999999999999999", kDefault},
  };
  for (const Case& c : cases) {
    // The same key is overwritten for each case, so every read sees only that case's text.
    setToReg(kSettingsGroupRunner, "tilessplit", c.stored);
    EXPECT_EQ(getFromRegInt(kSettingsGroupRunner, "tilessplit", kDefault), c.expected) << '"' << c.stored << '"';
  }
  // Reading never rewrites a stored value it could not use.
  std::string value;
  ASSERT_TRUE(getFromPlist("AILayers_tilessplit", value));
  // The last case's text is still stored, because a failed integer read does not store the
  // default.
  EXPECT_EQ(value, "99999999999999999999999");
}

//-----------------------------------------------------------------------------
// Migration from the older store
//-----------------------------------------------------------------------------

TEST_F(SettingsTest, MigrationMovesOlderValuesKeyByKey) {
  struct Row {
    const char* name;
    std::optional<std::string> older;  // under group + key, no separator
    std::optional<std::string> inFile;
    std::string expected;  // returned and left in the file
  };
  const Row rows[] = {
      {"older only", "5", std::nullopt, "5"},
      {"both: the file wins", "5", "9", "9"},
      {"file only", std::nullopt, "9", "9"},
      {"neither: default", std::nullopt, std::nullopt, "def"},
      {"older empty counts as absent", "", std::nullopt, "def"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The file and the older store are reset for each row so rows cannot affect one another.
    fs::remove(path);
    legacy.values.clear();
    // An unrelated older key must survive, showing migration takes only the key that was asked
    // for.
    legacy.values["AILayerslogging"] = "other key, kept";
    if (row.older) legacy.values["AILayerstilessplit"] = *row.older;
    // The file value is written before the read, as an earlier run would have left it.
    if (row.inFile) setToReg("AILayers", "tilessplit", *row.inFile);

    EXPECT_EQ(getFromReg("AILayers", "tilessplit", "def"), row.expected);
    EXPECT_EQ(textEntries(path), (Entries{{"AILayers_tilessplit", row.expected}}));
    // In every row the asked key is gone from the older store, even when the file's value won.
    EXPECT_EQ(legacy.values, (std::map<std::string, std::string>{{"AILayerslogging", "other key, kept"}}));
  }
}

TEST_F(SettingsTest, DeleteOldSettingsTakesTheValueOnce) {
  legacy.values["Pelarin EveniamodelRevision"] = "3";
  // The first call returns the older value and removes it; the second finds nothing and returns
  // "".
  EXPECT_EQ(deleteOldSettings(kSettingsGroupProduct, "modelRevision"), "3");
  EXPECT_EQ(deleteOldSettings(kSettingsGroupProduct, "modelRevision"), "");
  EXPECT_TRUE(legacy.values.empty());
  // Taking an older value never creates the settings file.
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(SettingsTest, DefaultOlderStoreFindsNothing) {
  // A null store restores the built-in older store, which here yields nothing.
  setLegacySettingsStore(nullptr);
  EXPECT_EQ(deleteOldSettings("AILayers", "logging"), "");
  EXPECT_EQ(getFromRegInt("AILayers", "logging", 0), 0);
}

//-----------------------------------------------------------------------------
// Damaged or unusable files
//-----------------------------------------------------------------------------

TEST_F(SettingsTest, UnreadableFileIsNeverOverwritten) {
  // The last sample is 17 bytes with an embedded NUL, so its length is given explicitly.
  const std::string damaged[] = {
      "",
      "not a property list",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>G_k</key>",  // cut short
      "<plist version=\"1.0\"><array><string>G_k</string></array></plist>",  // root not a dictionary
      "<plist version=\"1.0\"><string>G_k</string></plist>",
      std::string("bplist00\0\x01\x02garbage", 17),
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes);
    writeBytes(path, bytes);
    // Writes to a file that cannot be parsed are dropped without a message.
    setToReg("G", "k", "new");
    updatePlist("new", "G_k");
    // Reads fall back to the default and, unlike a missing key, do not store it.
    EXPECT_EQ(getFromReg("G", "k", "def"), "def");
    EXPECT_EQ(getFromRegInt("G", "k", 5), 5);
    std::string value = "unchanged";
    EXPECT_FALSE(getFromPlist("G_k", value));
    EXPECT_EQ(value, "unchanged");
    // The damaged bytes must be left exactly as they were.
    EXPECT_EQ(readBytes(path), bytes);
  }
}

TEST_F(SettingsTest, EntryThatIsNotTextCountsAsAbsent) {
  writeBytes(path, xmlPlist("<key>G_n</key><integer>5</integer>\n<key>G_t</key><true/>\n"
                            "<key>G_s</key><string>kept</string>\n"));
  std::string value = "unchanged";
  EXPECT_FALSE(getFromPlist("G_n", value));
  EXPECT_EQ(value, "unchanged");
  EXPECT_EQ(getFromRegInt("G", "n", 9), 9);
  // A non-text entry is treated as missing, so the default both is returned and replaces it.
  EXPECT_EQ(getFromReg("G", "t", "1"), "1");
  // The defaults replaced the foreign values; the text entry survived.
  EXPECT_EQ(textEntries(path), (Entries{{"G_n", "9"}, {"G_t", "1"}, {"G_s", "kept"}}));
}

TEST_F(SettingsTest, FolderThatCannotBeCreatedLosesWritesQuietly) {
  // A regular file where the folder should be: even root cannot create it.
  writeBytes(root / "blocker", "x");
  fs::path impossible = root / "blocker" / "Pelarin.plist";
  // create_directories cannot turn a regular file into a folder, so every write to this path
  // fails.
  setenv(kSettingsFileEnv, impossible.c_str(), 1);
  setToReg("G", "k", "v");
  // Nothing was stored, so the read returns the default.
  EXPECT_EQ(getFromReg("G", "k", "def"), "def");
  EXPECT_EQ(getFromRegInt("G", "k", 3), 3);
  EXPECT_EQ(readBytes(root / "blocker"), "x");
}

//-----------------------------------------------------------------------------
// Sharing between threads and processes
//-----------------------------------------------------------------------------

TEST_F(SettingsTest, ConcurrentWritersInOneProcessKeepEveryValue) {
  constexpr int kThreads = 4;
  constexpr int kWritesPerThread = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kWritesPerThread; ++i) {
        std::string key = std::to_string(t) + "." + std::to_string(i);
        setToReg("T", key, std::to_string(i));
        // The integer read stores its default, so reads also write to the file at the same time as
        // the writes.
        getFromRegInt("R", key, i);  // a default written from inside a read
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::optional<Entries> entries = textEntries(path);
  ASSERT_TRUE(entries);
  // 4 threads x 20 writes x 2 groups gives 160 entries; a lost update would leave fewer.
  EXPECT_EQ(entries->size(), 2u * kThreads * kWritesPerThread);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kWritesPerThread; ++i) {
      std::string key = std::to_string(t) + "." + std::to_string(i);
      EXPECT_EQ((*entries)["T_" + key], std::to_string(i)) << key;
      EXPECT_EQ((*entries)["R_" + key], std::to_string(i)) << key;
    }
  }
}

// Runs `body` in a child process; returns its exit status.
template <typename Body>
int runInChild(Body body) {
  pid_t child = fork();
  // _exit ends the child with the body's result without running the parent's exit handlers or test
  // teardown.
  if (child == 0) _exit(body());
  int status = -1;
  waitpid(child, &status, 0);
  // A child killed by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SettingsTest, ValueWrittenByOneProcessIsReadByAnother) {
  // The parent writes before forking; the child's value reaches the parent only through the file,
  // since memory is not shared after fork.
  setToReg(kSettingsGroupProduct, "modelrevision", "1");
  int childStatus = runInChild([] {
    setToReg(kSettingsGroupProduct, "scaleFactor", "250");
    return getFromReg(kSettingsGroupProduct, "modelrevision", "none") == "1" ? 0 : 1;
  });
  EXPECT_EQ(childStatus, 0) << "the child did not see the parent's value";
  EXPECT_EQ(getFromRegInt(kSettingsGroupProduct, "scaleFactor", 100), 250);
}

}  // namespace
