/*
 * Moves seven display and sound values between a registry key and a GameSettings. Loading reads
 * each value with a fallback and forces it into the range the dialog can show; saving writes the
 * fields unchecked. The defaults touch memory alone and reach the registry only through a later
 * save.
 */
#include "client/game_settings.hpp"

#include <algorithm>

namespace qg {
namespace {

constexpr int kLoadedVolume = 70;   // a volume missing from the registry
constexpr int kDefaultVolume = 60;  // the defaults button
constexpr int kMinVolume = 0;
constexpr int kMaxVolume = 100;

int ClampVolume(int value) { return std::clamp(value, kMinVolume, kMaxVolume); }

// With three items, 0 to 2 pass; -1 and 3 fail.
bool IsDisplaySizeIndex(int value) {
  return value >= 0 && value < static_cast<int>(kDisplaySizeItems.size());
}

}  // namespace

bool ReadBoolDef(SettingsKey& key, const std::string& name, bool fallback) {
  const auto value = key.ReadDword(name);
  return value ? *value != 0 : fallback;
}

// A stored 0xFFFFFFFF comes back as -1, so callers must range-check the result.
int ReadIntegerDef(SettingsKey& key, const std::string& name, int fallback) {
  const auto value = key.ReadDword(name);
  return value ? static_cast<int>(*value) : fallback;
}

void LoadGameSettings(SettingsRegistry& registry, GameSettings& settings) {
  const auto key = registry.OpenOrCreate();
  if (!key) return;
  // Any non-zero number selects index 1: a stored 32 loads as 1 and is saved back as 1.
  settings.bit_depth = ReadBoolDef(*key, "BitDepth", false) ? 1 : 0;
  const int display_size = ReadIntegerDef(*key, "DisplaySize", settings.display_size);
  // An out-of-range index, say 7, clears the selection instead of keeping the current one.
  settings.display_size = IsDisplaySizeIndex(display_size) ? display_size : -1;
  settings.window_mode = ReadBoolDef(*key, "Window", true);
  settings.extra_display_checked = true;
  settings.extra_display_enabled = false;
  settings.music_on = ReadBoolDef(*key, "MusicOpen", true);
  settings.sound_on = ReadBoolDef(*key, "SoundOpen", true);
  settings.music_volume = ClampVolume(ReadIntegerDef(*key, "MusicVolume", kLoadedVolume));
  settings.sound_volume = ClampVolume(ReadIntegerDef(*key, "SoundVolume", kLoadedVolume));
}

void ApplyDefaultSettings(GameSettings& settings) {
  settings.bit_depth = 0;
  settings.display_size = 0;
  settings.window_mode = true;
  settings.music_on = true;
  settings.sound_on = true;
  settings.music_volume = kDefaultVolume;
  settings.sound_volume = kDefaultVolume;
}

bool SaveGameSettings(SettingsRegistry& registry, const GameSettings& settings) {
  const auto key = registry.OpenOrCreate();
  if (!key) return false;
  auto number = [](int value) { return static_cast<std::uint32_t>(value); };
  auto flag = [](bool on) { return on ? 1u : 0u; };
  // Values written before a failure stay written. A display_size of -1 goes out as 0xFFFFFFFF and
  // loads as -1 again.
  return key->WriteDword("BitDepth", number(settings.bit_depth)) &&
         key->WriteDword("DisplaySize", number(settings.display_size)) &&
         key->WriteDword("Window", flag(settings.window_mode)) &&
         key->WriteDword("MusicOpen", flag(settings.music_on)) &&
         key->WriteDword("MusicVolume", number(settings.music_volume)) &&
         key->WriteDword("SoundOpen", flag(settings.sound_on)) &&
         key->WriteDword("SoundVolume", number(settings.sound_volume));
}

std::string VolumeText(int position) { return std::to_string(position) + "%"; }

}  // namespace qg
