// The game settings model over a registry kept in memory.
#include "client/game_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qg {
namespace {

// A value is a DWORD or, to stand for any other registry type, a string.
using FakeValue = std::variant<std::uint32_t, std::string>;

// Stands in for the registry: tests put values into the map, run a load or a save, then look at
// the map and at the order of the writes. The keys it hands out refer back to it, so it must
// outlive them.
class FakeRegistry : public SettingsRegistry {
 public:
  std::map<std::string, FakeValue> values;
  bool can_open = true;
  int failing_write = 0;  // 1-based number of the write that fails; 0 for none
  // Names in the order they were attempted, including a write that was made to fail.
  std::vector<std::string> writes;

  std::unique_ptr<SettingsKey> OpenOrCreate() override {
    // Null tells the caller that the key could be neither opened nor created.
    if (!can_open) return nullptr;
    return std::make_unique<Key>(*this);
  }

  // A value of another type looks the same as an absent one, so the code that loads falls back to
  // its default in both cases.
  std::optional<std::uint32_t> Dword(const std::string& name) const {
    const auto it = values.find(name);
    if (it == values.end() || !std::holds_alternative<std::uint32_t>(it->second)) return std::nullopt;
    return std::get<std::uint32_t>(it->second);
  }

 private:
  struct Key : SettingsKey {
    explicit Key(FakeRegistry& registry) : registry(registry) {}
    std::optional<std::uint32_t> ReadDword(const std::string& name) override {
      return registry.Dword(name);
    }
    bool WriteDword(const std::string& name, std::uint32_t value) override {
      // Recorded before the failure check, so the size is the 1-based number of the current write.
      // With failing_write = 3 the third name is listed but its value is not stored; 0 matches no
      // write.
      registry.writes.push_back(name);
      if (static_cast<int>(registry.writes.size()) == registry.failing_write) return false;
      registry.values[name] = value;
      return true;
    }
    FakeRegistry& registry;
  };
};

// The order in which a save writes. The failing-write test depends on it, since its number 3 means
// "Window".
const std::vector<std::string> kSaveOrder = {"BitDepth",    "DisplaySize", "Window",     "MusicOpen",
                                             "MusicVolume", "SoundOpen",   "SoundVolume"};

// Starts from a newly constructed object, so whatever the load leaves alone keeps its constructor
// value.
GameSettings LoadFresh(FakeRegistry& registry) {
  GameSettings settings;  // a new dialog
  LoadGameSettings(registry, settings);
  return settings;
}

TEST(GameSettings, EmptyRegistryLoadsTheDefaultsAndSavesThem) {
  FakeRegistry registry;
  const GameSettings settings = LoadFresh(registry);

  EXPECT_EQ(settings.bit_depth, 0);
  // No selection. The load has no default for this one, so -1 is still the constructor's value;
  // saved as a DWORD it becomes 0xFFFFFFFF.
  EXPECT_EQ(settings.display_size, -1);
  EXPECT_TRUE(settings.window_mode);
  // After a load from an open key the box is ticked and greyed out, the reverse of its constructor
  // state.
  EXPECT_TRUE(settings.extra_display_checked);
  EXPECT_FALSE(settings.extra_display_enabled);
  EXPECT_TRUE(settings.music_on);
  EXPECT_TRUE(settings.sound_on);
  EXPECT_EQ(settings.music_volume, 70);
  EXPECT_EQ(settings.sound_volume, 70);
  EXPECT_EQ(VolumeText(settings.music_volume), "70%");

  EXPECT_TRUE(SaveGameSettings(registry, settings));
  EXPECT_EQ(registry.writes, kSaveOrder);
  const std::map<std::string, std::uint32_t> expected = {
      {"BitDepth", 0},     {"DisplaySize", 0xFFFFFFFFu}, {"Window", 1},      {"MusicOpen", 1},
      {"MusicVolume", 70}, {"SoundOpen", 1},             {"SoundVolume", 70}};
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(registry.Dword(name), value) << name;
  }
}

// Each case puts one value into an otherwise empty registry, loads it and saves at once, so the
// saved number shows what the load made of it. A volume of 150 is loaded as 100 and written back
// as 100; 0xFFFFFFF6 is taken as -10 and becomes 0.
TEST(GameSettings, StoredValuesAreLoadedAndNormalisedOnSave) {
  struct Case {
    std::string name;
    FakeValue stored;
    std::uint32_t saved;  // what OK writes back
  };
  const std::vector<Case> cases = {
      {"DisplaySize", std::uint32_t{2}, 2},
      {"DisplaySize", std::uint32_t{5}, 0xFFFFFFFFu},           // out of range: no selection
      {"DisplaySize", std::uint32_t{0xFFFFFFFFu}, 0xFFFFFFFFu},
      {"MusicVolume", std::uint32_t{150}, 100},                 // the bar clamps
      {"MusicVolume", std::uint32_t{0}, 0},
      {"SoundVolume", std::uint32_t{0xFFFFFFF6u}, 0},          // -10
      {"SoundVolume", std::uint32_t{33}, 33},
      {"BitDepth", std::uint32_t{7}, 1},                        // any non-zero flag is on
      {"BitDepth", std::uint32_t{0}, 0},
      {"Window", std::uint32_t{0}, 0},
      {"Window", std::string("0"), 1},                          // not a DWORD: the default
      {"MusicOpen", std::uint32_t{0}, 0},
      {"SoundOpen", std::uint32_t{2}, 1},
      {"SoundOpen", std::string("no"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry for each case keeps one case's saved values out of the next one's load.
    FakeRegistry registry;
    registry.values[c.name] = c.stored;
    const GameSettings settings = LoadFresh(registry);
    ASSERT_TRUE(SaveGameSettings(registry, settings));
    EXPECT_EQ(registry.Dword(c.name), c.saved);
  }
}

TEST(GameSettings, LoadedValuesReachTheControls) {
  FakeRegistry registry;
  // Mixes out-of-range numbers, a string in place of a DWORD and an absent "SoundOpen", to show
  // that one bad value does not disturb the loading of others.
  registry.values = {{"BitDepth", std::uint32_t{7}},    {"DisplaySize", std::uint32_t{5}},
                     {"MusicVolume", std::uint32_t{150}}, {"SoundVolume", std::uint32_t{0}},
                     {"Window", std::string("1")},      {"MusicOpen", std::uint32_t{0}}};
  const GameSettings settings = LoadFresh(registry);

  // The field is an index into the item list, so 7 has to become 1 before it can be used here.
  EXPECT_EQ(kBitDepthItems[settings.bit_depth], std::string("32位"));
  EXPECT_EQ(settings.display_size, -1);
  EXPECT_EQ(settings.music_volume, 100);
  EXPECT_EQ(VolumeText(settings.music_volume), "100%");
  EXPECT_EQ(settings.sound_volume, 0);
  EXPECT_EQ(VolumeText(settings.sound_volume), "0%");
  EXPECT_TRUE(settings.window_mode);
  EXPECT_FALSE(settings.music_on);
  EXPECT_TRUE(settings.sound_on);
}

// An absent display size leaves the field as it was, whereas other absent values are replaced by
// defaults.
TEST(GameSettings, MissingDisplaySizeKeepsTheCurrentSelection) {
  FakeRegistry registry;
  GameSettings settings;
  settings.display_size = 2;
  LoadGameSettings(registry, settings);
  EXPECT_EQ(settings.display_size, 2);
}

TEST(GameSettings, AFailingWriteStopsTheRest) {
  FakeRegistry registry;
  // Loading makes no writes, so the count starts with the save.
  registry.failing_write = 3;  // "Window"
  GameSettings settings = LoadFresh(registry);
  // Differs from the loaded 0, so the check below proves that the changed setting was stored.
  settings.bit_depth = 1;

  EXPECT_FALSE(SaveGameSettings(registry, settings));
  EXPECT_EQ(registry.writes, (std::vector<std::string>{"BitDepth", "DisplaySize", "Window"}));
  // The two writes before the failure stay; nothing is rolled back.
  EXPECT_EQ(registry.Dword("BitDepth"), 1u);
  EXPECT_EQ(registry.Dword("DisplaySize"), 0xFFFFFFFFu);
  // "Window" was attempted without being stored, and the names after it were not attempted at all.
  for (const char* later : {"Window", "MusicOpen", "MusicVolume", "SoundOpen", "SoundVolume"}) {
    EXPECT_FALSE(registry.Dword(later).has_value()) << later;
  }
}

TEST(GameSettings, AnUnopenableKeyKeepsTheDesignTimeStateAndSavesNothing) {
  FakeRegistry registry;
  // A value that would show up as volume 30 if the load got at the registry in spite of the closed
  // key.
  registry.values["MusicVolume"] = std::uint32_t{30};
  registry.can_open = false;
  const GameSettings settings = LoadFresh(registry);

  EXPECT_EQ(settings.bit_depth, 0);
  EXPECT_EQ(settings.display_size, -1);
  // Window mode, music and sound stay off and the volumes stay 0: the defaults seen with an empty
  // registry apply only once the key is open.
  EXPECT_FALSE(settings.window_mode);
  EXPECT_FALSE(settings.extra_display_checked);
  EXPECT_TRUE(settings.extra_display_enabled);
  EXPECT_FALSE(settings.music_on);
  EXPECT_FALSE(settings.sound_on);
  EXPECT_EQ(settings.music_volume, 0);
  EXPECT_EQ(settings.sound_volume, 0);
  EXPECT_EQ(VolumeText(settings.sound_volume), "0%");

  EXPECT_FALSE(SaveGameSettings(registry, settings));
  EXPECT_TRUE(registry.writes.empty());
}

TEST(GameSettings, DefaultsButtonSetsItsValuesOnly) {
  GameSettings settings;
  settings.bit_depth = 1;
  settings.display_size = 2;
  settings.music_volume = 90;
  // Both flags get the opposite of their constructor values, so the button would be caught
  // resetting them.
  settings.extra_display_checked = true;
  settings.extra_display_enabled = false;
  ApplyDefaultSettings(settings);

  EXPECT_EQ(settings.bit_depth, 0);
  EXPECT_EQ(kDisplaySizeItems[settings.display_size], std::string("800×600[默认]"));
  EXPECT_TRUE(settings.window_mode);
  EXPECT_TRUE(settings.music_on);
  EXPECT_TRUE(settings.sound_on);
  // The button sets 60, while a load without a stored volume gives 70.
  EXPECT_EQ(settings.music_volume, 60);
  EXPECT_EQ(settings.sound_volume, 60);
  EXPECT_TRUE(settings.extra_display_checked);
  EXPECT_FALSE(settings.extra_display_enabled);
}

}  // namespace
}  // namespace qg
