"""The game settings dialog under Wine: what it loads from the registry,
what OK stores, and that only OK stores anything. The settings live in the
registry view of 32-bit programs, where the game client reads them, whatever
the launcher's build."""

from qgwine import WineTestCase, make_client_dir

KEY = r"HKLM\SOFTWARE\Velcrin\Zeth\Setup"
VIEW = "32"
VALUES = ["BitDepth", "DisplaySize", "Window", "MusicOpen", "MusicVolume", "SoundOpen", "SoundVolume"]
DISPLAY_SIZES = ["800×600[默认]", "1024×600[宽屏]", "1024×768[推荐]"]
# Seconds to wait for what the launcher shows; only reached when a test fails.
WAIT = 30


class SettingsTest(WineTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.list_server = cls.silent_server()

    def setUp(self):
        super().setUp()
        self.wine.reg_delete(KEY, view=VIEW)
        client = make_client_dir(self.tmp / "client")
        exe = self.brand(client / "questgate.exe", "云海山庄", self.list_server.url + "/list.txt", "8200")
        self.wine.start_launcher(exe, client)
        self.wine.drive("wait", "FormMain", "--visible", timeout=WAIT)

    def open_settings(self):
        self.wine.drive("click", "BtnSetup")
        self.wine.drive("wait", "FormSetup", "--visible", timeout=WAIT)
        return self.wine.controls("FormSetup")

    def stored(self):
        """The seven values as numbers (None when missing or not a DWORD)."""
        values = {}
        for name in VALUES:
            text = self.wine.reg_query(KEY, name, view=VIEW)
            values[name] = int(text, 16) if text and text.startswith("0x") else None
        return values

    def close_with(self, button):
        if button == "close box":
            self.wine.drive("close", "FormSetup")
        else:
            self.wine.drive("click", button)
        self.wine.drive("wait", "FormSetup", "--gone", timeout=WAIT)

    def test_without_the_key_the_defaults_show_and_ok_stores_them(self):
        controls = self.open_settings()
        self.assertEqual(controls["cbDisplay"]["items"], ["默认显示器"])
        self.assertEqual(controls["cbDisplay"]["selection"], 0)
        self.assertEqual(controls["ComboBox2"]["items"], DISPLAY_SIZES)
        self.assertEqual(controls["ComboBox2"]["selection"], -1)
        self.assertEqual(controls["cbBitDepth"]["items"], ["16位", "32位"])
        self.assertEqual(controls["cbBitDepth"]["selection"], 0)
        self.assertEqual([(i["text"], i["checked"], i["enabled"]) for i in controls["clbDisplay"]["items"]],
                         [("启用窗口模式", True, True), ("启用垂直同步", True, False), ("启用纹理压缩", True, False)])
        self.assertEqual([(i["text"], i["checked"]) for i in controls["clbMusic"]["items"]],
                         [("背景音乐", True), ("游戏音效", True)])
        for bar, label in (("tBarMusic", "lbMusic"), ("tBarSound", "lbSound")):
            self.assertEqual((controls[bar]["position"], controls[bar]["min"], controls[bar]["max"]), (70, 0, 100))
            self.assertEqual(controls[label]["text"], "70%")
        self.assertEqual(controls["TabSet"]["selection"], 0)
        self.assertTrue(controls["Panel1"]["visible"])
        self.assertFalse(controls["Panel2"]["visible"])

        # The audio tab shows the audio page.
        self.wine.drive("select", "TabSet", "1")
        controls = self.wine.controls("FormSetup")
        self.assertFalse(controls["Panel1"]["visible"])
        self.assertTrue(controls["Panel2"]["visible"])

        self.close_with("btOK")
        self.assertEqual(self.stored(), {"BitDepth": 0, "DisplaySize": 0xFFFFFFFF, "Window": 1, "MusicOpen": 1,
                                         "MusicVolume": 70, "SoundOpen": 1, "SoundVolume": 70})

    def test_stored_values_load_and_are_saved_back_normalised(self):
        self.wine.reg_add(KEY, "DisplaySize", "REG_DWORD", 5, view=VIEW)
        self.wine.reg_add(KEY, "MusicVolume", "REG_DWORD", 150, view=VIEW)
        self.wine.reg_add(KEY, "SoundVolume", "REG_DWORD", 0, view=VIEW)
        self.wine.reg_add(KEY, "BitDepth", "REG_DWORD", 7, view=VIEW)
        self.wine.reg_add(KEY, "Window", "REG_SZ", "0", view=VIEW)
        self.wine.reg_add(KEY, "SoundOpen", "REG_DWORD", 0, view=VIEW)
        controls = self.open_settings()
        self.assertEqual(controls["ComboBox2"]["selection"], -1)
        self.assertEqual(controls["cbBitDepth"]["selection"], 1)
        self.assertEqual(controls["cbBitDepth"]["text"], "32位")
        self.assertTrue(controls["clbDisplay"]["items"][0]["checked"])  # a string loads as its default
        self.assertEqual([i["checked"] for i in controls["clbMusic"]["items"]], [True, False])
        self.assertEqual((controls["tBarMusic"]["position"], controls["lbMusic"]["text"]), (100, "100%"))
        self.assertEqual((controls["tBarSound"]["position"], controls["lbSound"]["text"]), (0, "0%"))

        self.close_with("btOK")
        self.assertEqual(self.stored(), {"BitDepth": 1, "DisplaySize": 0xFFFFFFFF, "Window": 1, "MusicOpen": 1,
                                         "MusicVolume": 100, "SoundOpen": 0, "SoundVolume": 0})

    def test_defaults_button_then_close_box_changes_nothing(self):
        self.wine.reg_add(KEY, "BitDepth", "REG_DWORD", 1, view=VIEW)
        self.wine.reg_add(KEY, "DisplaySize", "REG_DWORD", 2, view=VIEW)
        self.wine.reg_add(KEY, "MusicVolume", "REG_DWORD", 30, view=VIEW)
        self.wine.reg_add(KEY, "MusicOpen", "REG_DWORD", 0, view=VIEW)
        before = self.stored()
        self.open_settings()
        self.wine.drive("click", "btDefault")
        controls = self.wine.controls("FormSetup")
        self.assertEqual(controls["cbBitDepth"]["selection"], 0)
        self.assertEqual(controls["ComboBox2"]["selection"], 0)
        self.assertEqual([i["checked"] for i in controls["clbMusic"]["items"]], [True, True])
        for bar, label in (("tBarMusic", "lbMusic"), ("tBarSound", "lbSound")):
            self.assertEqual((controls[bar]["position"], controls[label]["text"]), (60, "60%"))

        self.close_with("close box")
        self.assertEqual(self.stored(), before)
