/*
 * Shows the settings dialog and ties its controls to the registry through a GameSettings value.
 * Opening it reads the controls' initial state, lets the load overwrite that and shows the result,
 * so whatever the load leaves alone keeps its initial state. The defaults button makes the same
 * round trip without the registry, and OK reads the controls once more and saves them. The key is
 * opened afresh for each load or save and closed when that ends.
 */
#include "client/game_settings_win.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/game_settings.hpp"
#include "platform/ui_controls_win.hpp"
#include "platform/ui_form_win.hpp"

namespace qg {
namespace {

// The game client reads its settings here. It is a 32-bit program, so the
// key lives in the registry view of 32-bit programs: KEY_WOW64_32KEY keeps
// a 64-bit build of the launcher in that view too (a 32-bit build is there
// anyway).
constexpr wchar_t kSettingsKeyPath[] = L"SOFTWARE\\Velcrin\\Zeth\\Setup";

// Owns the open handle and closes it exactly once; a copy would close the same handle twice, hence
// the deleted copy operations.
class RegistryKey : public SettingsKey {
 public:
  explicit RegistryKey(HKEY key) : key_(key) {}
  ~RegistryKey() override { RegCloseKey(key_); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  std::optional<std::uint32_t> ReadDword(const std::string& name) override {
    DWORD type = 0;
    DWORD value = 0;
    // In: the buffer's size; out: the bytes stored. Longer data makes the query fail instead of
    // overrunning value.
    DWORD size = sizeof(value);
    const LSTATUS status = RegQueryValueExW(key_, ui::Wide(name).c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(&value), &size);
    // Success alone is not enough: a four-byte REG_BINARY also fits the buffer and is turned away
    // by its type, a shorter value by its size.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) return std::nullopt;
    return value;
  }

  bool WriteDword(const std::string& name, std::uint32_t value) override {
    const DWORD data = value;
    return RegSetValueExW(key_, ui::Wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                          sizeof(data)) == ERROR_SUCCESS;
  }

 private:
  HKEY key_;
};

class MachineSettingsRegistry : public SettingsRegistry {
 public:
  std::unique_ptr<SettingsKey> OpenOrCreate() override {
    HKEY key = nullptr;
    // Opens an existing key or creates it, so merely showing the dialog can leave an empty key
    // behind. Write access is requested for loading too: an account that may only read gets
    // nullptr, and the dialog then shows its initial state rather than the stored values.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return nullptr;
    }
    return std::make_unique<RegistryKey>(key);
  }
};

class TFormSetup : public ui::Form {
 public:
  explicit TFormSetup(HWND owner);
  int ShowSettings();

 private:
  void TabSetChange();
  void btDefaultClick();
  void btOKClick();
  GameSettings ReadControls() const;
  void ShowValues(const GameSettings& settings);
  void ShowVolumeLabels();

  ui::Panel Panel1;
  ui::Label Label1, Label2, Label3;
  ui::ComboBox cbDisplay, ComboBox2, cbBitDepth;
  ui::CheckListBox clbDisplay;
  ui::Panel Panel2;
  ui::CheckListBox clbMusic;
  ui::TrackBar tBarMusic, tBarSound;
  ui::Label lbMusic, lbSound;
  ui::TabStrip TabSet;
  ui::Button btDefault, btOK;

  // Holds no handle between calls; each OpenOrCreate returns a key of its own.
  MachineSettingsRegistry registry_;
};

// The range matches the 0 to 100 clamp applied on load, so a bar position is the percentage itself
// and needs no scaling.
void SetUpVolumeBar(ui::TrackBar& bar) {
  bar.SetRange(0, 100);
  bar.SetPageSize(1);
  bar.SetThumbLength(10);
}

TFormSetup::TFormSetup(HWND owner) {
  CreateForm({ui::kClassFormSetup, "FormSetup", "游戏设置", 325, 171, ui::FormKind::Dialog, owner});

  // Design-time state; loading replaces it unless the key cannot be opened.
  Panel1.Create(*this, "Panel1", {8, 8, 305, 97});
  Label1.Create(Panel1, "Label1", {16, 16, 0, 0}, "显示器:");
  Label2.Create(Panel1, "Label2", {16, 40, 0, 0}, "分辨率:");
  Label3.Create(Panel1, "Label3", {16, 64, 0, 0}, "色  深:");
  cbDisplay.Create(Panel1, "cbDisplay", {64, 13, 130, 20});
  ComboBox2.Create(Panel1, "ComboBox2", {64, 37, 97, 20});
  // Items go in by array order, so the list index equals the number stored as DisplaySize. No item
  // is selected here, unlike the color depth below.
  for (const char* item : kDisplaySizeItems) ComboBox2.AddItem(item);
  cbBitDepth.Create(Panel1, "cbBitDepth", {64, 61, 49, 20});
  for (const char* item : kBitDepthItems) cbBitDepth.AddItem(item);
  cbBitDepth.SetSelection(0);
  clbDisplay.Create(Panel1, "clbDisplay", {200, 12, 97, 76}, false);
  clbDisplay.SetItemHeight(24);
  for (const char* item : kDisplayCheckItems) clbDisplay.AddItem(item);

  // Covers the same rectangle as Panel1; the tabs decide which of the two is visible.
  Panel2.Create(*this, "Panel2", {8, 8, 305, 97});
  clbMusic.Create(Panel2, "clbMusic", {16, 19, 73, 59}, false);
  clbMusic.SetItemHeight(28);
  for (const char* item : kSoundCheckItems) clbMusic.AddItem(item);
  tBarMusic.Create(Panel2, "tBarMusic", {95, 26, 150, 15});
  tBarSound.Create(Panel2, "tBarSound", {95, 54, 150, 15});
  SetUpVolumeBar(tBarMusic);
  SetUpVolumeBar(tBarSound);
  lbMusic.Create(Panel2, "lbMusic", {251, 26, 0, 0}, "");
  lbSound.Create(Panel2, "lbSound", {251, 54, 0, 0}, "");
  tBarMusic.on_change = [this] { lbMusic.SetText(VolumeText(tBarMusic.Position())); };
  tBarSound.on_change = [this] { lbSound.SetText(VolumeText(tBarSound.Position())); };
  Panel2.SetVisible(false);

  TabSet.Create(*this, "TabSet", {8, 111, 305, 18});
  TabSet.AddTab("视频");
  TabSet.AddTab("音频");
  TabSet.SetSelection(0);
  TabSet.on_change = [this] { TabSetChange(); };

  btDefault.Create(*this, "btDefault", {144, 138, 88, 25}, "默认设置(&D)");
  btDefault.on_click = [this] { btDefaultClick(); };
  btOK.Create(*this, "btOK", {238, 138, 75, 25}, "确定(&O)");
  btOK.on_click = [this] { btOKClick(); };
  SetDefaultButton(btOK);

  CenterOn(owner);
}

// Fills the controls before the modal loop starts, so the player first sees the loaded values.
int TFormSetup::ShowSettings() {
  TabSet.SetSelection(0);
  TabSetChange();
  // This list has one fixed entry, and its selection is neither loaded nor saved.
  cbDisplay.Clear();
  cbDisplay.AddItem("默认显示器");
  cbDisplay.SetSelection(0);

  // Must come before the load: a missing DisplaySize keeps the selection read here, and a key that
  // does not open leaves all of these values in place.
  GameSettings settings = ReadControls();
  LoadGameSettings(registry_, settings);
  ShowValues(settings);
  ShowVolumeLabels();

  MarkReady();
  return ShowModal();
}

// Also called directly by ShowSettings, so the panels match the first tab without relying on a
// change event.
void TFormSetup::TabSetChange() {
  const bool video = TabSet.Selection() == 0;
  Panel1.SetVisible(video);
  Panel2.SetVisible(!video);
}

// Starts from the current controls because the defaults leave the display-only items untouched.
// Nothing is stored until OK is clicked.
void TFormSetup::btDefaultClick() {
  GameSettings settings = ReadControls();
  ApplyDefaultSettings(settings);
  ShowValues(settings);
  ShowVolumeLabels();
}

// The dialog closes with IDOK even when the save failed, so the result does not prove that the
// values were stored.
void TFormSetup::btOKClick() {
  SaveGameSettings(registry_, ReadControls());  // failures are not reported
  EndModal(IDOK);
}

// Item 1 speaks for both display-only items, since ShowValues gives items 1 and 2 the same state.
GameSettings TFormSetup::ReadControls() const {
  GameSettings settings;
  settings.bit_depth = cbBitDepth.Selection();
  settings.display_size = ComboBox2.Selection();
  settings.window_mode = clbDisplay.IsChecked(0);
  settings.extra_display_checked = clbDisplay.IsChecked(1);
  settings.extra_display_enabled = clbDisplay.IsItemEnabled(1);
  settings.music_on = clbMusic.IsChecked(0);
  settings.sound_on = clbMusic.IsChecked(1);
  settings.music_volume = tBarMusic.Position();
  settings.sound_volume = tBarSound.Position();
  return settings;
}

// Expects values already in range, as the load and the defaults deliver them; a display_size of -1
// stands for no selection.
void TFormSetup::ShowValues(const GameSettings& settings) {
  cbBitDepth.SetSelection(settings.bit_depth);
  ComboBox2.SetSelection(settings.display_size);
  clbDisplay.SetChecked(0, settings.window_mode);
  for (int item = 1; item <= 2; ++item) {
    clbDisplay.SetChecked(item, settings.extra_display_checked);
    clbDisplay.SetItemEnabled(item, settings.extra_display_enabled);
  }
  clbMusic.SetChecked(0, settings.music_on);
  clbMusic.SetChecked(1, settings.sound_on);
  tBarMusic.SetPosition(settings.music_volume);
  tBarSound.SetPosition(settings.sound_volume);
}

// The labels follow their bars; also shown when a bar did not move.
void TFormSetup::ShowVolumeLabels() {
  lbMusic.SetText(VolumeText(tBarMusic.Position()));
  lbSound.SetText(VolumeText(tBarSound.Position()));
}

}  // namespace

// The form is a local object, so it outlives the modal loop and the button handlers that capture
// it.
int ShowGameSettings(HWND owner) {
  TFormSetup form(owner);
  return form.ShowSettings();
}

}  // namespace qg
