#pragma once
// The game settings dialog's model: the display and sound options the game
// client reads from its registry key, loaded into and saved from the values
// the dialog's controls show. The launcher only stores them.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qg {

// One open registry key; closed when destroyed.
class SettingsKey {
 public:
  virtual ~SettingsKey() = default;
  // A 32-bit integer value; nullopt when it is missing, of another type or unreadable.
  virtual std::optional<std::uint32_t> ReadDword(const std::string& name) = 0;
  virtual bool WriteDword(const std::string& name, std::uint32_t value) = 0;
};

// Where the settings live: HKEY_LOCAL_MACHINE "SOFTWARE\Velcrin\Zeth\Setup"
// in the launcher, a map in the tests.
class SettingsRegistry {
 public:
  virtual ~SettingsRegistry() = default;
  // Opens the key with read and write access, creating it when missing;
  // nullptr when that fails.
  virtual std::unique_ptr<SettingsKey> OpenOrCreate() = 0;
};

// Any non-zero flag reads as on. Both return `fallback` when the value cannot
// be read as a 32-bit integer; neither fails.
bool ReadBoolDef(SettingsKey& key, const std::string& name, bool fallback);
int ReadIntegerDef(SettingsKey& key, const std::string& name, int fallback);

// Items of the dialog's lists, in index order.
inline constexpr std::array<const char*, 2> kBitDepthItems = {"16位", "32位"};
inline constexpr std::array<const char*, 3> kDisplaySizeItems = {
    "800×600[默认]", "1024×600[宽屏]", "1024×768[推荐]"};
inline constexpr std::array<const char*, 3> kDisplayCheckItems = {
    "启用窗口模式", "启用垂直同步", "启用纹理压缩"};
inline constexpr std::array<const char*, 2> kSoundCheckItems = {"背景音乐", "游戏音效"};

// What the dialog's controls show. The initial values are the dialog's
// design-time state, which stays when the key cannot be opened.
struct GameSettings {
  int bit_depth = 0;      // index into kBitDepthItems
  int display_size = -1;  // index into kDisplaySizeItems, -1 for none selected
  bool window_mode = false;
  // Vertical sync and texture compression are shown only: after a load they
  // are checked and disabled, and they are never stored.
  bool extra_display_checked = false;
  bool extra_display_enabled = true;
  bool music_on = false;
  bool sound_on = false;
  int music_volume = 0;  // track bar positions, 0..100
  int sound_volume = 0;
};

// Fills `settings` from the registry, starting from what the controls show
// now (a missing DisplaySize keeps the current selection). When the key
// cannot be opened nothing changes.
void LoadGameSettings(SettingsRegistry& registry, GameSettings& settings);

// What the defaults button sets; the display-only items stay as they are.
void ApplyDefaultSettings(GameSettings& settings);

// Writes the seven values in their fixed order; the first failing write ends
// the writing. Returns false when the key did not open or a write failed
// (the dialog says nothing either way).
bool SaveGameSettings(SettingsRegistry& registry, const GameSettings& settings);

// A volume label: the bar position followed by "%".
std::string VolumeText(int position);

}  // namespace qg
