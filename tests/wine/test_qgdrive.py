"""The UI driver qgdrive against the real launcher: what it reads (controls,
trees, message boxes, pixels) and how it acts and fails."""

import struct
import subprocess

from qgwine import (QGTOOL, Nginx, WineTestCase, brand, make_client_dir, require_built, wait_for)

WAIT = 30

LIST = """<?xml version="1.0" encoding="UTF-8"?>
<List>
  <ServerList>
    <Group Name="电信一区" Expanded="1">
      <Server Name="云海山庄"><Entry Addrs="127.0.0.1" Port="1">入口</Entry></Server>
      <Server Name="落霞峰"><Entry Addrs="127.0.0.1" Port="1">入口</Entry></Server>
    </Group>
    <Group Name="网通一区">
      <Server Name="青龙谷"><Entry Addrs="127.0.0.1" Port="1">入口</Entry></Server>
    </Group>
  </ServerList>
  <Url/>
  <UpDate/>
</List>
"""


class DriverFailureTest(WineTestCase):

    def test_failures_have_their_own_exit_status_and_message(self):
        # (arguments, exit status, words of the message); no launcher runs.
        cases = [
            (["dump"], 3, "no launcher window"),
            (["click", "BtnPlay"], 3, "no window named BtnPlay"),
            (["msgbox"], 3, "no message box"),
            (["wait", "FormMain", "--gone"], 0, ""),
            (["frobnicate"], 2, "unknown command frobnicate"),
            (["click"], 2, "usage: qgdrive click"),
            (["msgbox", "--press", "Maybe"], 2, "--press takes"),
            (["dump", "--timeout", "soon"], 2, "--timeout needs a number"),
        ]
        for args, status, words in cases:
            with self.subTest(" ".join(args)):
                result = self.wine.drive(*args, timeout=1, check=False)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(words, result.stderr)


class DriverOnMainWindowTest(WineTestCase):
    """The main window while its list request hangs: buttons stay disabled
    and the tree refuses every choice."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.list_server = cls.silent_server()

    def setUp(self):
        super().setUp()
        client = make_client_dir(self.tmp / "client")
        (client / "questgate.ini").write_text("[Questgate]\nhttp_timeout_ms = 600000\n")
        exe = brand(client / "questgate.exe", "云海山庄", self.list_server.url + "/list.txt", "7700")
        self.proc = self.wine.start_launcher(exe, client)
        self.wine.drive("wait", "FormMain", "--visible", timeout=WAIT)

    def test_click_refuses_a_disabled_button_unless_forced(self):
        refused = self.wine.drive("click", "BtnPlay", check=False)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("BtnPlay is disabled", refused.stderr)
        # Forced, the click reaches the launcher, which has no server to play.
        self.wine.drive("click", "BtnPlay", "--force")
        self.assertTrue(self.wine.controls()["BtnPlay"]["visible"])
        self.assertIsNone(self.proc.poll())

    def test_select_tree_reports_a_refused_choice(self):
        answer = self.wine.drive("select-tree", "正在获取列表...").json
        self.assertEqual(answer, {"tree": "TreeViewServer", "item": "正在获取列表...", "selected": False})
        missing = self.wine.drive("select-tree", "no/such", timeout=1, check=False)
        self.assertEqual(missing.returncode, 3)

    def test_screenshot_saves_the_window_as_bmp(self):
        picture = self.tmp / "main.bmp"
        self.wine.drive("screenshot", picture, "--window", "FormMain")
        data = picture.read_bytes()
        self.assertEqual(data[:2], b"BM")
        width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
        self.assertEqual((width, height, bits), (832, 573, 24))
        # The artwork, not an empty capture.
        self.assertGreater(len(set(data[54:54 + 832 * 3 * 100])), 16)

    def test_close_ends_a_launcher_without_clients(self):
        self.wine.drive("close", "FormMain")
        self.wine.drive("wait", "FormMain", "--gone")
        self.ended(self.proc)


class DriverOnDialogTest(WineTestCase):
    """The client finder, shown when the launcher starts outside a client
    folder: edits, message boxes, keys."""

    def setUp(self):
        super().setUp()
        folder = self.tmp / "not-a-client"
        folder.mkdir()
        exe = brand(folder / "questgate.exe", "云海山庄", "http://127.0.0.1:1/list.txt", "7800")
        self.proc = self.wine.start_launcher(exe, folder)
        self.wine.drive("wait", "FormFindClient", "--visible", timeout=WAIT)

    def test_set_type_and_wait_on_an_edit(self):
        self.wine.drive("set", "edtClientDir", r"C:\游戏")
        self.wine.drive("wait", "edtClientDir", "--text", r"C:\游戏")
        # Typed keys land at the caret, which WM_SETTEXT put at the start;
        # "\\" is one backslash, and --raw keeps escapes as written.
        self.wine.drive("type", "edtClientDir", "云\\\\")
        self.wine.drive("type", "edtClientDir", "\\t", "--raw")
        shown = self.wine.drive("wait", "edtClientDir", "--contains", "游戏").json
        self.assertEqual(shown["text"], "云\\\\tC:\\游戏")
        self.assertEqual(shown["parent"], "grp2")

    def test_msgbox_reads_and_answers_a_message_box(self):
        self.wine.drive("set", "edtClientDir", str(self.tmp))
        self.wine.drive("click", "btnOk")
        box = self.wine.drive("msgbox", "--press", "OK", timeout=WAIT).json
        self.assertEqual((box["caption"], box["text"], box["icon"]), ("提示信息", "客户端目录不正确！", "error"))
        # Answered: the finder stays, without a message box.
        self.assertEqual(self.wine.dump()["dialogs"], [])
        self.assertIsNone(self.proc.poll())

    def test_escape_key_cancels_the_dialog(self):
        self.wine.drive("key", "edtClientDir", "ESCAPE")
        self.wine.drive("wait", "FormFindClient", "--gone")
        self.ended(self.proc)


class DriverOnTreeTest(WineTestCase):
    """A server list served by nginx fills the tree: levels, expansion and a
    choice once the first update pass is over."""

    def test_tree_items_and_choice(self):
        require_built(QGTOOL)
        www = self.tmp / "www"
        www.mkdir()
        (self.tmp / "list.xml").write_text(LIST, encoding="utf-8")
        subprocess.run([str(QGTOOL), "make-list", str(self.tmp / "list.xml"), str(www / "list.txt"), "--markers"],
                       check=True, timeout=60)
        with Nginx(www) as web:
            client = make_client_dir(self.tmp / "client")
            exe = brand(client / "questgate.exe", "云海山庄", web.url + "/list.txt", "7900")
            self.wine.start_launcher(exe, client)
            tree = wait_for(lambda: self.loaded_tree(), timeout=WAIT, message="the list in the tree")
            self.assertEqual([(i["text"], i["level"], i["expanded"]) for i in tree], [
                ("电信一区", 0, True), ("云海山庄", 1, False), ("落霞峰", 1, False), ("网通一区", 0, False),
                ("青龙谷", 1, False)])
            # Collapsed children are read too; a choice takes once the first
            # update pass has ended.
            chosen = wait_for(lambda: self.wine.drive("select-tree", "网通一区/青龙谷").json["selected"],
                              timeout=WAIT, message="the tree to take a choice")
            self.assertTrue(chosen)
            items = self.wine.controls()["TreeViewServer"]["items"]
            self.assertEqual([i["text"] for i in items if i["selected"]], ["青龙谷"])

    def loaded_tree(self):
        items = self.wine.controls(timeout=WAIT)["TreeViewServer"]["items"]
        return items if any(i["text"] == "电信一区" for i in items) else None
