"""Start-up of the real launcher under Wine: the embedded configuration, the
single instance per network, the version label, the clean-up of a launcher
left behind, and the main window's controls."""

import shutil
import time

from qgwine import SilentServer, WineTestCase, make_client_dir, patch_config, read_config, wait_for, wine_path

BAD_CONFIGURATION = "加载配置信息失败！"
CAPTION = "提示信息"
YELLOW = "#ffff00"
# Seconds to wait for what a launcher shows; only reached when a test fails.
WAIT = 30


class LauncherFixture(WineTestCase):
    """A list server that keeps the launcher waiting, so the main window
    stays in its first state while a test looks at it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.list_server = SilentServer()
        cls.list_url = cls.list_server.url + "/list.txt"

    @classmethod
    def tearDownClass(cls):
        cls.list_server.close()
        super().tearDownClass()

    def branded(self, folder, network_id, name="questgate.exe", title="云海山庄", **kwargs):
        """A launcher branded for the test network, in a valid client folder.
        It waits for the list as long as it may (its settings file says so)."""
        client = make_client_dir(self.tmp / folder)
        (client / "questgate.ini").write_text("[Questgate]\nhttp_timeout_ms = 600000\n")
        return self.brand(client / name, title, self.list_url, network_id, **kwargs)

    def start(self, exe, *args):
        return self.wine.start_launcher(exe, exe.parent, *args)

    def main_window(self, pid=None, timeout=WAIT):
        """The main window's dump entry, once it is shown and ready."""
        args = ["wait", "FormMain", "--visible"] + (["--pid", pid] if pid else [])
        return self.wine.drive(*args, timeout=timeout).json

    def visible_mains(self):
        return [w for w in self.wine.dump()["windows"] if w["name"] == "FormMain" and w["visible"]]


class BadConfigurationTest(LauncherFixture):

    def expect_refusal(self, exe):
        proc = self.start(exe)
        box = self.wine.drive("msgbox", "--press", "OK", timeout=WAIT).json
        self.assertEqual(box["caption"], CAPTION)
        self.assertEqual(box["text"], BAD_CONFIGURATION)
        self.assertEqual(box["icon"], "error")
        self.assertEqual([b["text"] for b in box["buttons"]], ["OK"])
        self.ended(proc)

    def test_unbranded_launcher_refuses_to_start(self):
        client = make_client_dir(self.tmp / "client")
        exe = client / "questgate.exe"
        shutil.copy(self.build.launcher, exe)
        self.expect_refusal(exe)

    def test_broken_configurations_refuse_to_start(self):
        exe = self.branded("client", "7100")
        title, encoded, network_id = read_config(exe).split("\r")
        cases = {
            # Characters of the encoding's alphabet that inflate to nothing.
            "address does not decode": f"{title}\r{'?' * len(encoded)}\r{network_id}",
            # A character below the alphabet ends the encoded text at once.
            "address empty once decoded": f"{title}\r!!!!\r{network_id}",
            "only two fields": f"{title}\r{encoded}",
            "network id only separators": f"{title}\r{encoded}\r\r\r",
            "empty fields vanish, leaving two": f"\r{title}\r\r{encoded}\r",
        }
        for case, config in cases.items():
            with self.subTest(case):
                patch_config(exe, config)
                self.expect_refusal(exe)

    def test_odd_configurations_never_crash(self):
        # Room for long values, then arbitrary UTF-16 text in place.
        exe = self.branded("client", "7" * 60, title="T" * 60)
        _, encoded, _ = read_config(exe).split("\r")
        cases = {
            "path characters in the id": f"x\r{encoded}\r..\\..\\Global\\a/b:c*?",
            "id with spaces and controls": f"x\r{encoded}\r \t\x01 9 \x7f",
            "very long id": f"x\r{encoded}\r" + "9" * 60,
            "title of separators": f"\t \t\r{encoded}\r71",
            "title with a path": f"..\\..\\evil\r{encoded}\r72",
            "lone surrogates": f"\ud800a\udfff\r{encoded}\r\udbff73",
            "characters outside GBK": f"\u0e01\u20ac\U0001F600\r{encoded}\r74",
            "many separators": "\r" * 40 + f"a\r{encoded}\r75",
        }
        for case, config in cases.items():
            with self.subTest(case):
                patch_config(exe, config)
                proc = self.start(exe)
                outcome = wait_for(lambda: self.outcome(proc), timeout=20, message="the launcher to settle")
                if outcome == "window":
                    self.wine.drive("close", "FormMain")
                elif outcome == "msgbox":
                    self.wine.drive("msgbox", "--press", "OK")
                code = self.ended(proc)
                stderr = proc.stderr()
                self.assertNotIn("Unhandled", stderr, f"crashed with status {code}")
                self.wine.kill_programs()

    def outcome(self, proc):
        """What a started launcher shows: its window, a message box, or its end."""
        if proc.poll() is not None:
            return "ended"
        dump = self.wine.drive("dump", timeout=1, check=False).json
        if not dump:
            return None
        if dump["dialogs"]:
            return "msgbox"
        if any(w["name"] == "FormMain" and w["visible"] and w["ready"] for w in dump["windows"]):
            return "window"
        return None


class SingleInstanceTest(LauncherFixture):

    def test_second_launcher_of_the_network_restores_the_first_and_ends(self):
        first = self.branded("one", "7200")
        self.start(first)
        window = self.main_window()
        self.wine.drive("click", "BtnMin")
        wait_for(lambda: self.minimised(window["pid"]), timeout=10, message="the launcher to minimise")

        # Same network, another folder and file name.
        second = self.branded("two", "7200", name="other.exe")
        proc = self.start(second)
        self.ended(proc, timeout=15)

        wait_for(lambda: not self.minimised(window["pid"]), timeout=10, message="the first launcher to come back")
        mains = [w for w in self.wine.dump()["windows"] if w["name"] == "FormMain"]
        self.assertEqual([w["pid"] for w in mains], [window["pid"]])

    def test_launcher_of_another_network_runs_beside(self):
        self.start(self.branded("one", "7300"))
        first = self.main_window()
        second_proc = self.start(self.branded("two", "7301"))
        wait_for(lambda: len(self.visible_mains()) == 2, timeout=15, message="two main windows")
        self.assertIsNone(second_proc.poll())
        self.assertIn(first["pid"], [w["pid"] for w in self.visible_mains()])

    def minimised(self, pid):
        """Minimised means out of sight: minimised, or its window hidden."""
        windows = [w for w in self.wine.dump()["windows"] if w["pid"] == pid]
        main = next(w for w in windows if w["name"] == "FormMain")
        return main["minimized"] or not main["visible"] or any(w["minimized"] for w in windows)


class LeftoverLauncherTest(LauncherFixture):

    def test_leftover_launchers_are_deleted_about_two_seconds_after_start(self):
        exe = self.branded("client", "7400", name="game.exe")
        old_copy = self.tmp / "old"
        old_copy.mkdir()
        cases = {
            "same file name in another folder": old_copy / "GAME.EXE",
            "own path with .bak": exe.with_name("game.exe.bak"),
            "a new launcher put beside it that never took over": exe.with_name("game.exe.new.exe"),
        }
        for case, leftover in cases.items():
            with self.subTest(case):
                leftover.write_bytes(b"old launcher")
                started = time.monotonic()
                self.start(exe, wine_path(leftover))
                wait_for(lambda: not leftover.exists(), timeout=15, message=f"{leftover.name} to be deleted")
                self.assertGreaterEqual(time.monotonic() - started, 1.9)
                self.wine.kill_programs()

    def test_other_files_named_as_argument_stay(self):
        # A witness with a real leftover starts once the others have shown
        # their windows: when its leftover is gone, their delete timers,
        # armed before, have fired as well.
        witness = self.branded("witness", "7410", name="game.exe")
        leftover = self.tmp / "old" / "game.exe"
        leftover.parent.mkdir()
        leftover.write_bytes(b"old launcher")

        others = [self.branded(f"other{i}", f"742{i}", name="game.exe") for i in range(3)]
        # What each of the others is given: not a launcher left behind.
        unrelated = {
            "a document": self.tmp / "notes.txt",
            "another program in another folder": self.tmp / "old" / "other.exe",
            "a file beside the launcher": others[2].parent / "readme.txt",
        }
        for path in unrelated.values():
            path.write_bytes(b"keep me")
        # The launcher itself, named as its own argument.
        own = self.branded("own", "7430", name="game.exe")

        started = [self.start(other, wine_path(path)) for other, path in zip(others, unrelated.values())]
        started.append(self.start(own, wine_path(own)))
        wait_for(lambda: len(self.visible_mains()) == len(started), timeout=WAIT, message="the launchers' windows")
        self.start(witness, wine_path(leftover))
        wait_for(lambda: not leftover.exists(), timeout=WAIT, message="the witness's leftover to be deleted")
        time.sleep(0.5)  # a margin for a timer message still in a queue
        for case, path in unrelated.items():
            with self.subTest(case):
                self.assertTrue(path.exists(), f"{path} was deleted")
        self.assertTrue(own.exists(), "the launcher deleted itself")
        self.assertTrue(all(p.poll() is None for p in started))


class MainWindowTest(LauncherFixture):

    def test_file_version_shows_in_the_version_label(self):
        self.start(self.branded("client", "7500", file_version="1.2.3.4"))
        self.main_window()
        self.assertEqual(self.wine.controls()["RzLabel1"]["text"], "Ver 1.2.3.4")

    def test_valid_client_folder_opens_the_main_window_with_its_controls(self):
        self.start(self.branded("client", "7600"))
        window = self.main_window()
        dump = self.wine.dump()
        self.assertEqual(dump["dialogs"], [])
        main = next(w for w in dump["windows"] if w["name"] == "FormMain")
        self.assertEqual(main["client"], {"w": 832, "h": 573})
        self.assertEqual(main["pid"], window["pid"])
        # Centred on the desktop.
        self.assertLessEqual(abs(main["rect"]["x"] - (dump["screen"]["w"] - main["rect"]["w"]) // 2), 1)
        self.assertLessEqual(abs(main["rect"]["y"] - (dump["screen"]["h"] - main["rect"]["h"]) // 2), 1)

        controls = {c["name"]: c for c in main["controls"]}
        # name: (x, y, w, h, enabled)
        expected = {
            "ImageBg": (0, 0, 832, 573, True),
            "LabelLog": (130, 465, 150, 12, True),
            "ProgressNow": (130, 480, 156, 14, True),
            "LabelNow": (286, 481, 30, 12, True),
            "ProgressAll": (130, 496, 156, 16, True),
            "LabelAll": (286, 498, 30, 12, True),
            "RzLabel1": (376, 547, 66, 12, True),
            "BtnMin": (782, 8, 16, 17, True),
            "BtnClose": (800, 8, 16, 17, True),
            "TreeViewServer": (73, 70, 246, 340, True),  # moved there when shown
            "BtnPlay": (328, 456, 104, 26, False),
            "BtnUpdating": (440, 456, 104, 26, False),
            "EzRgnBtn1": (552, 456, 104, 26, False),
            "EzRgnBtn2": (664, 456, 104, 26, False),
            "BtnSetup": (328, 488, 104, 26, True),
            "EzRgnBtn3": (440, 488, 104, 26, True),
            "EzRgnBtn4": (552, 488, 104, 26, True),
            "BtnExit": (664, 488, 104, 26, True),
            "WebBrowser": (340, 71, 418, 371, True),
        }
        for name, (x, y, w, h, enabled) in expected.items():
            with self.subTest(name):
                self.assertIn(name, controls)
                control = controls[name]
                self.assertEqual(control["rect"], {"x": x, "y": y, "w": w, "h": h})
                self.assertEqual(control["enabled"], enabled)
                self.assertEqual(control["parent"], "FormMain")

        self.assertEqual(controls["RzLabel1"]["text"], "Ver 1.0.0.0")
        self.assertEqual(controls["LabelLog"]["text_color"], YELLOW)
        self.assertEqual(controls["TreeViewServer"]["text_color"], YELLOW)

    def test_any_client_folder_starts_without_a_message(self):
        # Folders whose names GBK cannot hold, and one it can.
        for index, folder in enumerate(("Muñoz/Nguyễn 한 🎮/client", "游戏/云海")):
            with self.subTest(folder):
                self.start(self.branded(folder, str(7620 + index)))
                self.main_window()
                dump = self.wine.dump()
                self.assertEqual(dump["dialogs"], [])
                self.assertEqual(self.wine.controls()["LabelLog"]["text"], "正在获取服务器列表信息...")
                self.wine.kill_programs()

    def test_main_window_waits_for_the_list_in_its_first_state(self):
        # The list server takes the request and never answers.
        self.start(self.branded("client", "7610"))
        self.main_window()
        controls = self.wine.controls()
        self.assertEqual(controls["LabelLog"]["text"], "正在获取服务器列表信息...")
        for bar, label in (("ProgressNow", "LabelNow"), ("ProgressAll", "LabelAll")):
            self.assertEqual(controls[bar]["position"], 0)
            self.assertEqual(controls[label]["text"], "0%")
        self.assertEqual([i["text"] for i in controls["TreeViewServer"]["items"]], ["正在获取列表..."])
        for name in ("BtnPlay", "BtnUpdating", "EzRgnBtn1", "EzRgnBtn2"):
            self.assertFalse(controls[name]["enabled"], name)
