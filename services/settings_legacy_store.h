// The older per-user settings store that settings are migrated out of.
//
// Older releases kept each setting in a per-user store under group and key
// joined without a separator ("AILayerstilessplit"). deleteOldSettings moves
// a key out of that store on its first read. Linux never had such a store, so
// the default store is empty; tests install an in-memory store to exercise
// the migration.
#pragma once

#include <optional>
#include <string>

class LegacySettingsStore {
 public:
  virtual ~LegacySettingsStore() = default;

  // Removes the value kept under `joinedKey` and returns it as text (a number
  // as its decimal text, a value of any other kind as ""); nullopt when the
  // store has no such key. Called with the settings lock held, so an
  // implementation needs no lock of its own.
  virtual std::optional<std::string> take(const std::string& joinedKey) = 0;
};

// The store deleteOldSettings reads: the installed one, else the empty default.
LegacySettingsStore& legacySettingsStore();

// Installs `store` (not owned; must outlive its use). nullptr restores the
// empty default.
void setLegacySettingsStore(LegacySettingsStore* store);
