"""The client finder under Wine: a launcher started outside a client folder
shows it; the automatic search walks a test drive M: (a folder of ours, never
the real file system), asks about candidates, and OK relocates the launcher
into the chosen folder."""

import shutil
import subprocess

from qgwine import GBK_FOLDER, NO_GBK_FOLDER, QGDRIVE, WINESERVER, WineTestCase, brand, make_client_dir, wait_for

CAPTION = "提示信息"
FIND = "自动查找(&F)"
STOP = "停止查找(&S)"
NOT_FOUND = "没有找到合适的客户端"
BAD_FOLDER = "客户端目录不正确！"
QUESTION = ["是否使用上面客户端作为默认的游戏客户端？", "选择“取消”将继续查找客户端。"]
DRIVE = "M:\\"
# Seconds to wait for what the launcher shows; only reached when a test fails.
WAIT = 30


class FinderFixture(WineTestCase):
    """A prefix with the test drive M: and a list server that keeps the
    relocated launcher waiting."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.list_server = cls.silent_server()
        cls.drive = cls.class_dir / "drive"
        cls.drive.mkdir()
        (cls.wine.path / "dosdevices" / "m:").symlink_to(cls.drive)
        # Wine reads its drive letters when the wineserver starts.
        cls.wine.close()
        subprocess.run([WINESERVER, "-p"], env=cls.wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL, timeout=30, check=True)
        cls.wine.run(QGDRIVE, "--help", check=True)

    def setUp(self):
        super().setUp()
        for entry in self.drive.iterdir():
            if entry.is_dir() and not entry.is_symlink():
                shutil.rmtree(entry)
            else:
                entry.unlink()

    # -- the drive --------------------------------------------------------------

    def on_drive(self, relative):
        return self.drive / relative.replace("\\", "/")

    def client(self, relative, marks=("data", "Map", "Wav")):
        """A client folder on M:; `marks` names its three marker folders."""
        path = make_client_dir(self.on_drive(relative), with_map_wav=False)
        if marks[0] != "data":
            (path / "data").rename(path / marks[0])
        for mark in marks[1:]:
            (path / mark).mkdir()
        return path

    def attrib(self, flag, relative):
        self.wine.run("attrib", flag, DRIVE + relative, check=True)

    # -- the launcher and its finder ----------------------------------------------

    def start_finder(self):
        """A launcher in a folder that is no client folder; returns its
        process and file once the finder shows."""
        start = self.tmp / "start"
        start.mkdir()
        exe = brand(start / "questgate.exe", "云海山庄", self.list_server.url + "/list.txt", "8100")
        proc = self.wine.start_launcher(exe, start)
        self.wine.drive("wait", "FormFindClient", "--visible", timeout=WAIT)
        return proc, exe

    def controls(self):
        return self.wine.controls("FormFindClient")

    def state(self):
        """"question" while a question shows, "ended" once the search is over."""
        dump = self.wine.dump()
        if any(d.get("kind") == "msgbox" for d in dump["dialogs"]):
            return "question"
        finder = next((w for w in dump["windows"] if w["name"] == "FormFindClient"), None)
        if finder is None:
            return None
        button = next(c for c in finder["controls"] if c["name"] == "btnFind")
        return "ended" if button["text"] == FIND else None

    def search(self, accept=lambda folder: False):
        """Runs the search on M:, answering each question with OK when
        `accept(folder)`; returns the folders asked about, in order."""
        self.wine.drive("select", "cbb1", DRIVE)
        self.wine.drive("click", "btnFind")
        asked = []
        while wait_for(self.state, timeout=WAIT, message="a question or the end of the search") == "question":
            box = self.wine.drive("msgbox").json
            self.assertEqual(box["caption"], CAPTION)
            self.assertEqual(box["icon"], "question")
            lines = box["text"].splitlines()
            self.assertEqual(lines[1:], QUESTION)
            asked.append(lines[0])
            self.wine.drive("msgbox", "--press", "OK" if accept(lines[0]) else "Cancel")
        return asked


class AutomaticSearchTest(FinderFixture):

    def test_client_two_levels_down_is_offered_and_ok_fills_the_folder(self):
        self.client("Games\\Zeth")
        self.on_drive("Music/Albums").mkdir(parents=True)
        self.start_finder()
        self.assertEqual(self.search(accept=lambda folder: True), ["M:\\Games\\Zeth\\"])

        controls = self.controls()  # still open
        self.assertEqual(controls["edtClientDir"]["text"], "M:\\Games\\Zeth\\")
        self.assertEqual(controls["lbl4"]["text"], "M:\\Games\\Zeth\\")
        self.assertEqual(controls["btnFind"]["text"], FIND)
        self.assertTrue(controls["cbb1"]["enabled"])

    def test_cancel_goes_on_searching(self):
        self.client("A\\Client")
        self.client("B\\Client")
        self.start_finder()
        answered = []

        def accept_the_second(folder):
            answered.append(folder)
            return len(answered) == 2

        asked = self.search(accept=accept_the_second)
        self.assertEqual(sorted(asked), ["M:\\A\\Client\\", "M:\\B\\Client\\"])
        self.assertEqual(self.controls()["edtClientDir"]["text"], asked[1])

    def test_client_in_the_drive_root_is_never_offered(self):
        self.client(".")
        self.start_finder()
        self.assertEqual(self.search(), [])
        controls = self.controls()
        self.assertEqual(controls["lbl4"]["text"], NOT_FOUND)
        self.assertEqual(controls["edtClientDir"]["text"], "")

    def test_windows_folders_are_skipped_only_below_the_root(self):
        for folder in ("WINDOWS", "windows", "Documents and Settings", "Deep\\Windows",
                       "Deep\\Documents and Settings", "WINDOWS.OLD"):
            self.client(folder + "\\Client")
        self.start_finder()
        self.assertEqual(sorted(self.search()), ["M:\\Deep\\Documents and Settings\\Client\\",
                                                 "M:\\Deep\\Windows\\Client\\", "M:\\WINDOWS.OLD\\Client\\"])

    def test_hidden_system_and_dot_folders_are_not_entered(self):
        for folder in ("Hidden", "System", "Games\\DeepHidden", ".config", "Games\\.cache", "Games\\Visible"):
            self.client(folder + "\\Client")
        self.client("Games\\HiddenMark", marks=("data", "Map", "wav"))
        self.attrib("+h", "Hidden")
        self.attrib("+s", "System")
        self.attrib("+h", "Games\\DeepHidden")
        self.attrib("+h", "Games\\HiddenMark\\wav")
        self.start_finder()
        self.assertEqual(self.search(), ["M:\\Games\\Visible\\Client\\"])

    def test_marker_folders_match_in_any_letter_case(self):
        self.client("Lower", marks=("data", "map", "wav"))
        self.client("Upper", marks=("DATA", "MAP", "WAV"))
        self.client("Mixed", marks=("dAtA", "mAP", "wAv"))
        self.start_finder()
        self.assertEqual(sorted(self.search()), ["M:\\Lower\\", "M:\\Mixed\\", "M:\\Upper\\"])

    def test_marked_folder_that_fails_the_client_test_is_passed_over(self):
        for mark in ("Data", "Map", "Wav"):
            self.on_drive("Broken/" + mark).mkdir(parents=True)
        self.start_finder()
        self.assertEqual(self.search(), [])
        self.assertEqual(self.controls()["lbl4"]["text"], NOT_FOUND)


class StopTest(FinderFixture):
    """A drive large enough that the search is still running when the test
    acts on it (walking it takes Wine several seconds); made once."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for a in range(25):
            for b in range(25):
                for c in range(8):
                    (cls.drive / f"Tree{a}" / f"Branch{b}" / f"Leaf{c}").mkdir(parents=True)

    def setUp(self):
        WineTestCase.setUp(self)  # keeps the drive

    def wait_searching(self):
        self.wine.drive("select", "cbb1", DRIVE)
        self.wine.drive("click", "btnFind")
        controls = self.controls()
        self.assertEqual(controls["btnFind"]["text"], STOP, "the search ended before the test could act")
        self.assertFalse(controls["cbb1"]["enabled"])

    def test_stop_button_ends_the_search(self):
        self.start_finder()
        self.wait_searching()
        self.wine.drive("click", "btnFind")
        self.wine.drive("wait", "btnFind", "--text", FIND, timeout=WAIT)
        controls = self.controls()
        self.assertEqual(controls["lbl4"]["text"], NOT_FOUND)
        self.assertTrue(controls["cbb1"]["enabled"])

    def test_closing_during_the_search_ends_the_launcher_without_a_folder(self):
        proc, exe = self.start_finder()
        self.wait_searching()
        self.wine.drive("close", "FormFindClient")
        self.ended(proc, timeout=WAIT)
        self.assertTrue(exe.exists())


class ManualChoiceTest(FinderFixture):

    def test_bad_folders_are_refused_and_the_dialog_stays(self):
        self.client("Game")
        (self.drive / "file.txt").write_text("not a folder")
        self.on_drive("Empty").mkdir()
        self.start_finder()
        for text in ("", "M:\\file.txt", "M:\\Missing", "M:\\Empty", " M:\\Game"):
            with self.subTest(text):
                self.wine.drive("set", "edtClientDir", text)
                self.wine.drive("click", "btnOk")
                box = self.wine.drive("msgbox", "--press", "OK", timeout=WAIT).json
                self.assertEqual((box["caption"], box["text"], box["icon"]), (CAPTION, BAD_FOLDER, "error"))
                self.assertTrue(self.wine.drive("wait", "FormFindClient", "--visible").json["visible"])

    def test_valid_folder_relocates_the_launcher_which_deletes_the_old_file(self):
        target = self.client("Games\\Zeth")
        proc, exe = self.start_finder()
        self.wine.drive("set", "edtClientDir", "M:\\Games\\Zeth")  # without its backslash
        self.wine.drive("click", "btnOk")
        self.ended(proc, timeout=WAIT)

        copy = target / exe.name
        self.assertTrue(copy.exists())
        self.assertEqual(copy.read_bytes()[:2], b"MZ")
        # The copy runs from the client folder and deletes the old file.
        self.wine.drive("wait", "FormMain", "--visible", timeout=WAIT)
        wait_for(lambda: not exe.exists(), timeout=WAIT, message="the old launcher to be deleted")
        self.assertTrue(copy.exists())

    def test_launcher_beside_the_chosen_folder_starts_itself_there(self):
        # Started with another working folder, from a file already in the client folder.
        target = self.client("Zeth")
        exe = brand(target / "questgate.exe", "云海山庄", self.list_server.url + "/list.txt", "8101")
        elsewhere = self.tmp / "elsewhere"
        elsewhere.mkdir()
        proc = self.wine.start(exe, cwd=elsewhere)
        self.wine.drive("wait", "FormFindClient", "--visible", timeout=WAIT)
        self.wine.drive("set", "edtClientDir", "M:\\Zeth\\")
        self.wine.drive("click", "btnOk")
        self.ended(proc, timeout=WAIT)
        self.wine.drive("wait", "FormMain", "--visible", timeout=WAIT)
        self.assertTrue(exe.exists())


class AnyFolderNameTest(FinderFixture):
    """The search and the relocation with client folders of any name."""

    def assert_search_offers(self, folder):
        self.client(folder)
        self.start_finder()
        shown = DRIVE + folder.replace("/", "\\") + "\\"
        self.assertEqual(self.search(accept=lambda folder: True), [shown])
        self.assertEqual(self.controls()["edtClientDir"]["text"], shown)

    def assert_relocates_into(self, folder):
        target = self.client(folder)
        proc, exe = self.start_finder()
        self.wine.drive("set", "edtClientDir", DRIVE + folder.replace("/", "\\"))
        self.wine.drive("click", "btnOk")
        self.ended(proc, timeout=WAIT)
        # The copy starts from the client folder, shows its window and deletes the old file.
        self.wine.drive("wait", "FormMain", "--visible", timeout=WAIT)
        wait_for(lambda: not exe.exists(), timeout=WAIT, message="the old launcher to be deleted")
        self.assertEqual((target / exe.name).read_bytes()[:2], b"MZ")

        def no_message():
            # A dump taken while a window of the ended launcher goes away may
            # fail; the next one sees the settled desktop.
            dump = self.wine.dump(check=False)
            return dump is not None and dump["dialogs"] == []
        wait_for(no_message, timeout=WAIT, message="the relocated launcher to run without a message")

    def test_search_offers_a_folder_whose_path_has_no_gbk_form(self):
        self.assert_search_offers(NO_GBK_FOLDER)

    def test_search_offers_a_folder_with_a_chinese_name(self):
        self.assert_search_offers(GBK_FOLDER)

    def test_relocation_into_a_folder_whose_path_has_no_gbk_form(self):
        self.assert_relocates_into(NO_GBK_FOLDER)

    def test_relocation_into_a_folder_with_a_chinese_name(self):
        self.assert_relocates_into(GBK_FOLDER)
