// Persistent settings: text values addressed by group and key.
//
// All settings live in one XML property list (settingsFilePath()) whose root
// dictionary maps group + "_" + key to a text value. There is no cache: every
// read parses the file and every write parses, changes and atomically
// replaces it, so each process and thread sees what is on disk. Callers read
// a setting once when they need it, never inside pixel loops.
//
// Safe to call from any thread: calls within one process are serialised.
// Two processes writing at the same moment may lose one of the two values.
#pragma once

#include <cstdint>
#include <string>

// Group names. Group and key are case-sensitive: "AIlayers" (inference
// back-end) and "AILayers" (model runner) are distinct groups.
inline constexpr const char* kSettingsGroupProduct = "Pelarin Evenia";
inline constexpr const char* kSettingsGroupBackend = "AIlayers";
inline constexpr const char* kSettingsGroupRunner = "AILayers";

// Stores `value` under group + "_" + key.
void setToReg(const std::string& group, const std::string& key, const std::string& value);

// The stored value; else the value migrated from the older store; else
// `defaultValue`. A migrated value or a default is written to the file first,
// so a setting exists from its first read on.
std::string getFromReg(const std::string& group, const std::string& key, const std::string& defaultValue);

// getFromReg with the default's decimal text, read as the decimal integer at
// the start of the text (leading blanks and a sign allowed, anything after
// the digits ignored). Text with no leading integer (including "") or an
// integer outside the 32-bit range gives `defaultValue`.
int32_t getFromRegInt(const std::string& group, const std::string& key, int32_t defaultValue);

// Takes group + key out of the older per-user store: returns its value and
// removes it there, or returns "" when absent.
std::string deleteOldSettings(const std::string& group, const std::string& key);

// Writes one entry of the settings file. Nothing is written when the file
// exists but is not a readable dictionary; write errors are not reported.
void updatePlist(const std::string& value, const std::string& entryKey);

// Reads one text entry of the settings file into `value`. Returns false and
// leaves `value` alone when the file is missing or unreadable, or the entry
// is absent or not text.
bool getFromPlist(const std::string& entryKey, std::string& value);
