#include "services/settings_legacy_store.h"

#include <atomic>

namespace {

// No older store exists on this platform: every key is absent.
class EmptyLegacySettingsStore final : public LegacySettingsStore {
 public:
  std::optional<std::string> take(const std::string&) override { return std::nullopt; }
};

EmptyLegacySettingsStore gEmptyStore;
std::atomic<LegacySettingsStore*> gInstalledStore{nullptr};

}  // namespace

LegacySettingsStore& legacySettingsStore() {
  LegacySettingsStore* installed = gInstalledStore.load();
  return installed ? *installed : gEmptyStore;
}

void setLegacySettingsStore(LegacySettingsStore* store) { gInstalledStore.store(store); }
