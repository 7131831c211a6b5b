#include "services/settings.h"

#include <plist/plist.h>

#include <charconv>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/platform_paths.h"
#include "services/settings_legacy_store.h"

namespace fs = std::filesystem;

namespace {

//-----------------------------------------------------------------------------
// Process-wide lock
//-----------------------------------------------------------------------------

// Every public call holds this for its whole read-modify-write, so threads of
// one process never lose each other's writes and libplist is never entered
// concurrently. Public functions lock; the *Locked helpers below assume it.
std::mutex gSettingsMutex;

//-----------------------------------------------------------------------------
// Loading the file
//-----------------------------------------------------------------------------

struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// A settings file holds a few dozen short entries; anything this large is not
// ours (and libplist takes 32-bit lengths).
constexpr std::uintmax_t kMaxSettingsFileBytes = 16u << 20;

enum class FileState { Missing, Unreadable, Loaded };

struct SettingsFile {
  FileState state = FileState::Unreadable;
  PlistPtr root;  // a dictionary when state == Loaded
};

SettingsFile loadSettingsFile(const fs::path& path) {
  SettingsFile file;
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) {
    file.state = FileState::Missing;
    return file;
  }
  if (error || !fs::is_regular_file(status)) return file;
  std::uintmax_t size = fs::file_size(path, error);
  if (error || size > kMaxSettingsFileBytes) return file;

  std::ifstream in(path, std::ios::binary);
  if (!in) return file;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || bytes.size() > kMaxSettingsFileBytes) return file;

  // Binary property lists are read too; we always write XML.
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  PlistPtr owned(root);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return file;
  file.root = std::move(owned);
  file.state = FileState::Loaded;
  return file;
}

//-----------------------------------------------------------------------------
// Writing the file
//-----------------------------------------------------------------------------

std::optional<std::string> toXml(plist_t root) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  if (!xml) return std::nullopt;
  std::string text(xml, length);
  plist_to_xml_free(xml);
  return text;
}

bool writeAll(int fd, const std::string& bytes) {
  const char* next = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

// Writes a temporary file beside `path` and renames it over `path`, so readers
// (in any process) see either the old or the new file, never half of one.
// Port note: the settings folder is per user here, so it is created when
// missing instead of being expected from the installer.
bool replaceFileAtomically(const fs::path& path, const std::string& bytes) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  fs::create_directories(folder, error);

  std::string tempPath = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tempPath.data());
  if (fd < 0) return false;

  // mkstemp creates 0600; keep the old file's mode, else the usual 0644.
  struct stat old {};
  mode_t mode = (::stat(path.c_str(), &old) == 0) ? (old.st_mode & 07777) : 0644;
  bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tempPath.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tempPath.c_str());
  return ok;
}

//-----------------------------------------------------------------------------
// Entries
//-----------------------------------------------------------------------------

void updatePlistLocked(const std::string& value, const std::string& entryKey) {
  fs::path path = settingsFilePath();
  SettingsFile file = loadSettingsFile(path);
  // Never replace a file we cannot read: it may hold settings we would lose.
  if (file.state == FileState::Unreadable) return;
  if (file.state == FileState::Missing) file.root.reset(plist_new_dict());

  plist_dict_set_item(file.root.get(), entryKey.c_str(), plist_new_string(value.c_str()));
  if (std::optional<std::string> xml = toXml(file.root.get())) replaceFileAtomically(path, *xml);
}

bool getFromPlistLocked(const std::string& entryKey, std::string& value) {
  SettingsFile file = loadSettingsFile(settingsFilePath());
  if (file.state != FileState::Loaded) return false;
  plist_t entry = plist_dict_get_item(file.root.get(), entryKey.c_str());
  if (!entry || plist_get_node_type(entry) != PLIST_STRING) return false;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(entry, &length);
  value.assign(text ? text : "", text ? length : 0);
  return true;
}

std::string deleteOldSettingsLocked(const std::string& group, const std::string& key) {
  return legacySettingsStore().take(group + key).value_or("");
}

std::string entryKeyOf(const std::string& group, const std::string& key) { return group + "_" + key; }

// The decimal integer at the start of `text`, after blanks and one sign.
// nullopt when there are no digits or the number does not fit 32 bits.
std::optional<int32_t> leadingInt32(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  // from_chars accepts '-' but not '+'.
  if (start < text.size() && text[start] == '+') {
    ++start;
    if (start < text.size() && text[start] == '-') return std::nullopt;
  }
  int32_t value = 0;
  std::from_chars_result parsed = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (parsed.ec != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

//-----------------------------------------------------------------------------
// Public functions
//-----------------------------------------------------------------------------

void updatePlist(const std::string& value, const std::string& entryKey) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  updatePlistLocked(value, entryKey);
}

bool getFromPlist(const std::string& entryKey, std::string& value) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return getFromPlistLocked(entryKey, value);
}

std::string deleteOldSettings(const std::string& group, const std::string& key) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return deleteOldSettingsLocked(group, key);
}

void setToReg(const std::string& group, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  updatePlistLocked(value, entryKeyOf(group, key));
}

std::string getFromReg(const std::string& group, const std::string& key, const std::string& defaultValue) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  const std::string entryKey = entryKeyOf(group, key);
  // Migrate on every read, even when the file already has the key, so the
  // older store empties key by key; its value is dropped if the file wins.
  std::string old = deleteOldSettingsLocked(group, key);

  std::string stored;
  if (getFromPlistLocked(entryKey, stored)) return stored;

  const std::string& chosen = old.empty() ? defaultValue : old;
  updatePlistLocked(chosen, entryKey);
  return chosen;
}

int32_t getFromRegInt(const std::string& group, const std::string& key, int32_t defaultValue) {
  std::string text = getFromReg(group, key, std::to_string(defaultValue));
  return leadingInt32(text).value_or(defaultValue);
}
