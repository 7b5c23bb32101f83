"""Play and the game client messages of the real launcher under Wine, with
the test game client (testclient.exe of `client_build`) branded in as the
launcher's client: what a registering client receives, the three slots,
the client's own queries, polling, hiding while clients run and coming
back."""

import json
import os
import time

from gate_stubs import LIME, GateStub, LauncherRun, plain_list
from qgwine import GBK_FOLDER, NO_GBK_FOLDER, X86_64, WineTestCase, require_built, wait_for, wine_path

WM_ACTIVATE_INSTANCE = 0x778
SERVER = "测试区/测试服"
EMPTY_SERVER = "测试区/空服"
TITLE = "云海山庄"
URLS = {
    "ContactGM": "http://gm.example/contact",
    "Payment": "http://pay.example/",
    "Register": "http://reg.example/新账号",
    "ChangePass": "http://pass.example/change",
    "LostPass": "http://pass.example/lost",
    "Home": "http://home.example/",
}


def short(text, capacity):
    """A fixed-capacity string: length byte, GBK text cut to fit, zeros."""
    data = text.encode("gbk")[:capacity]
    return bytes([len(data)]) + data + bytes(capacity - len(data))


class ClientLaunchTest(WineTestCase):
    # The build of the test game client; the launcher's build may differ.
    client_build = X86_64
    # Settings lines every launcher of the class gets.
    launcher_settings = ""
    # Where the launchers' client folders lie below the test's folder.
    client_folder = "client"

    @classmethod
    def setUpClass(cls):
        cls.testclient = cls.client_build.testclient
        require_built(cls.testclient)
        super().setUpClass()
        cls.gate = GateStub("answer")

    @classmethod
    def tearDownClass(cls):
        cls.gate.close()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.log = self.tmp / "clients.log"
        self.commands = self.tmp / "clients.cmd"
        self.commands.write_text("")
        self.wine.env["QG_TESTCLIENT_LOG"] = wine_path(self.log)
        self.wine.env["QG_TESTCLIENT_CMD"] = wine_path(self.commands)
        self.entries = [("电信入口", "127.0.0.1", str(self.gate.port)),
                        ("网通入口", "127.0.0.1,127.0.0.2", f"{self.gate.port},7001")]
        self.plain = plain_list([("测试区", [("测试服", self.entries), ("空服", [])])], urls=URLS)

    # -- helpers --------------------------------------------------------------------

    def launcher(self, network_id, pack=True, settings="", folder=None):
        return LauncherRun(self, network_id, self.plain, settings=self.launcher_settings + settings, pack=pack,
                           client=self.testclient, title=TITLE, folder=folder or self.client_folder)

    def ready(self, network_id, **kwargs):
        """A running launcher with the test server chosen and found open."""
        run = self.launcher(network_id, **kwargs).start()
        run.choose(SERVER)
        # Both entries lead to the gate: its second, late answer changes the
        # text (to "服务器读取数据"), never the colour.
        wait_for(lambda: run.label()[1] == LIME and run.play_enabled(), timeout=15,
                 message="the probe to find the server open")
        return run

    def events(self, kind=None, hwnd=None):
        if not self.log.exists():
            return []
        found = [json.loads(line) for line in self.log.read_text(encoding="utf-8").splitlines() if line.strip()]
        return [e for e in found if (kind is None or e["event"] == kind) and (hwnd is None or e["hwnd"] == hwnd)]

    def wait_events(self, kind, count, hwnd=None, timeout=20):
        wait_for(lambda: len(self.events(kind, hwnd)) >= count, timeout=timeout,
                 message=f"{count} '{kind}' events of the test clients")
        return self.events(kind, hwnd)

    def delay_registration_ms(self, ms):
        """The clients of this test wait `ms` after starting before they
        register."""
        self.wine.env["QG_TESTCLIENT_REGISTER_DELAY_MS"] = str(ms)
        self.addCleanup(self.wine.env.pop, "QG_TESTCLIENT_REGISTER_DELAY_MS", None)

    def command(self, hwnd, text):
        with open(self.commands, "a", encoding="utf-8") as f:
            f.write(f"{hwnd} {text}\n")

    def query(self, hwnd, slot, operation):
        before = len(self.events("query", hwnd))
        self.command(hwnd, f"query {slot} {operation}")
        return self.wait_events("query", before + 1, hwnd)[-1]["result"]

    def play(self, clients_before):
        """Play; returns the register event of the client it started."""
        self.wine.drive("click", "BtnPlay")
        self.wine.drive("wait", "FormMain", "--hidden", timeout=15)
        return self.wait_events("register", clients_before + 1)[-1]

    def show_again(self):
        self.wine.drive("send", "FormMain", WM_ACTIVATE_INSTANCE)
        self.wine.drive("wait", "FormMain", "--visible", timeout=15)

    def start_client_by_hand(self, launcher_hwnd):
        """A client the launcher did not start, registering all the same."""
        before = len(self.events("register"))
        self.wine.start(self.testclient, "by-hand", launcher_hwnd, "0")
        return self.wait_events("register", before + 1)[-1]

    def expect_message(self, text):
        box = self.wine.drive("msgbox", "--press", "OK", timeout=15).json
        self.assertEqual((box["caption"], box["text"], box["icon"]), ("提示信息", text, "error"))

    def assert_names_the_client_file(self, argument, run):
        """The game client reads its command line in GBK: it gets the path
        of its file as it is."""
        self.assertEqual(argument, wine_path(run.client_path))

    # -- registration ---------------------------------------------------------------

    def test_registering_client_gets_the_entries_then_the_addresses(self):
        run = self.ready("7800")
        registered = self.play(0)
        client = registered["hwnd"]
        self.assertEqual(registered["result"], 2)  # slot 0, two entries

        start = self.events("start", client)[0]
        self.assertEqual(start["args"][1:], [str(run.hwnd), "0"])
        self.assert_names_the_client_file(start["args"][0], run)
        self.assertEqual(run.client_path.read_bytes(), self.testclient.read_bytes())

        blocks = self.events("copydata", client)
        self.assertEqual([(b["kind"], b["size"], b["tag"], b["in_register"]) for b in blocks],
                         [(1001, 2056, 0, True), (1002, 1549, 0, True)])
        entries = b"".join(short(n, 24) + short(a, 150) + short(p, 80) for n, a, p in self.entries)
        self.assertEqual(bytes.fromhex(blocks[0]["hex"]), entries + bytes(2056 - len(entries)))
        web = b"".join(short(URLS[k], 255) for k in ("ContactGM", "Payment", "Register", "ChangePass", "LostPass"))
        web += short(run.list_url, 255) + short(TITLE, 12)
        self.assertEqual(bytes.fromhex(blocks[1]["hex"]), web)

        # The launcher polls its client with its own handle.
        poll = self.wait_events("poll", 1, client, timeout=10)[0]
        self.assertEqual((poll["wparam"], poll["lparam"]), (run.hwnd, 1))

    def test_server_without_entries_sends_only_the_addresses(self):
        run = self.launcher("7810").start()
        run.choose(EMPTY_SERVER)
        registered = self.start_client_by_hand(run.hwnd)
        self.assertEqual(registered["result"], 0)  # slot 0, no entries
        self.assertEqual([b["kind"] for b in self.events("copydata", registered["hwnd"])], [1002])

    def test_client_queries_its_slot(self):
        run = self.launcher("7811").start()
        run.choose(SERVER)
        first = self.start_client_by_hand(run.hwnd)["hwnd"]
        second = self.start_client_by_hand(run.hwnd)["hwnd"]
        cases = [
            (first, 0, 1, 1),
            (second, 1, 1, 1),
            (first, 1, 1, 0),   # not its slot
            (first, 5, 1, 0),   # no such slot
            (first, 0, 3, 0),   # no such operation
        ]
        for hwnd, slot, operation, expected in cases:
            with self.subTest(slot=slot, operation=operation):
                self.assertEqual(self.query(hwnd, slot, operation), expected)
        # Leaving frees the slot; the launcher is visible, so it stays.
        self.query(first, 0, 2)
        self.assertEqual(self.query(first, 0, 1), 0)
        self.assertEqual(self.query(second, 1, 1), 1)
        self.assertIsNone(run.proc.poll())

    # -- slots and the client file ------------------------------------------------------

    def test_three_clients_at_most(self):
        run = self.ready("7820")
        run.client_path.write_bytes(b"an old client")
        results = []
        for n in range(3):
            if n:
                self.show_again()
            results.append(self.play(n)["result"])
            if n == 0:
                # No client was registered: the file was written anew.
                self.assertEqual(run.client_path.read_bytes(), self.testclient.read_bytes())
                written = os.stat(run.client_path)
        # With a client registered the file stays as it is.
        again = os.stat(run.client_path)
        self.assertEqual((again.st_ino, again.st_mtime_ns), (written.st_ino, written.st_mtime_ns))
        self.assertEqual(results, [0x00002, 0x10002, 0x20002])

        self.show_again()
        self.wine.drive("click", "BtnPlay")
        self.expect_message("最多只能同时运行3个游戏客户端！")
        self.assertTrue(self.wine.controls()["BtnPlay"]["visible"])
        self.assertEqual(len(self.events("start")), 3)

        fourth = self.start_client_by_hand(run.hwnd)
        self.assertEqual(fourth["result"], 0xFFFF0000)
        self.assertEqual(self.events("copydata", fourth["hwnd"]), [])

    def test_play_refuses_without_the_resource_pack(self):
        run = self.ready("7821", pack=False)
        self.wine.drive("click", "BtnPlay")
        self.expect_message("缺少必要的补丁文件！")
        self.wine.drive("wait", "FormMain", "--visible")
        self.assertFalse(run.client_path.exists())
        self.assertEqual(self.events("start"), [])

    def test_client_file_that_cannot_be_written_is_reported(self):
        run = self.ready("7822")
        run.client_path.mkdir()  # a folder where the client file should go
        self.wine.drive("click", "BtnPlay")
        box = self.wine.drive("msgbox", "--press", "OK", timeout=15).json
        self.assertEqual((box["caption"], box["icon"]), ("提示信息", "error"))
        self.assertIn(wine_path(run.client_path), box["text"])
        self.wine.drive("wait", "FormMain", "--visible")
        self.assertTrue(run.client_path.is_dir())
        self.assertEqual(self.events("start"), [])

    # -- the launcher's end --------------------------------------------------------------

    def test_last_client_leaving_ends_the_hidden_launcher(self):
        run = self.ready("7830")
        client = self.play(0)["hwnd"]
        self.assertEqual(self.query(client, 0, 1), 1)
        self.command(client, "query 0 2")
        self.ended(run.proc, timeout=10)
        self.assertEqual(self.events("exit", client), [])  # the client itself runs on

    def test_closing_while_a_client_runs_hides_until_started_again(self):
        run = self.ready("7840")
        client = self.play(0)["hwnd"]
        second = self.launcher("7840", folder="second")

        second.start()  # shows the running launcher and ends
        self.assertEqual(second.main["pid"], run.main["pid"])
        self.ended(second.proc, timeout=15)

        self.wine.drive("close", "FormMain")
        self.wine.drive("wait", "FormMain", "--hidden", timeout=15)
        self.assertIsNone(run.proc.poll())

        self.show_again()
        self.command(client, "end")
        self.wait_events("exit", 1, client)
        # One poll later the client is gone; the shown launcher stays.
        time.sleep(3.5)
        self.assertIsNone(run.proc.poll())
        self.wine.drive("wait", "FormMain", "--visible", timeout=5)

    def test_client_that_stops_answering_is_dropped(self):
        run = self.ready("7850", settings="client_poll_timeout_ms = 1000\n")
        client = self.play(0)["hwnd"]
        self.command(client, "hang 60000")
        self.ended(run.proc, timeout=15)
        self.assertEqual(self.events("exit", client), [])

    # -- a slow start ---------------------------------------------------------------------

    def test_client_slow_to_register_is_waited_for(self):
        # Registering takes several poll intervals (a busy machine, a virus
        # scanner reading the new file): the hidden launcher waits for it.
        self.delay_registration_ms(2500)
        run = self.ready("7860", settings="client_check_interval_ms = 500\n")
        registered = self.play(0)
        self.assertEqual(registered["result"], 2)  # slot 0, two entries
        self.assertEqual([b["kind"] for b in self.events("copydata", registered["hwnd"])], [1001, 1002])
        self.wait_events("poll", 1, registered["hwnd"], timeout=10)
        self.assertIsNone(run.proc.poll())

    def test_client_that_never_registers_ends_the_hidden_launcher_at_its_time_limit(self):
        self.delay_registration_ms(60000)
        run = self.ready("7861", settings="client_check_interval_ms = 500\nclient_start_timeout_ms = 8000\n")
        self.wine.drive("click", "BtnPlay")
        self.wine.drive("wait", "FormMain", "--hidden", timeout=15)
        self.wait_events("start", 1)
        time.sleep(2)  # four poll intervals that found no client
        self.assertIsNone(run.proc.poll())
        self.ended(run.proc, timeout=20)
        log = (run.client_path.parent / "questgate.log").read_bytes().decode("gbk")
        self.assertIn("the game client did not register in time", log)


class ClientLaunchNoGbkFolderTest(ClientLaunchTest):
    """Every case again in a client folder whose path has no GBK form."""
    client_folder = NO_GBK_FOLDER

    def assert_names_the_client_file(self, argument, run):
        """The path has no GBK form, so the client gets the file's short
        path: GBK (here plain ASCII) and naming the same file."""
        self.assertTrue(argument.isascii(), argument)
        unix = self.wine.run("winepath", "-u", argument, check=True).stdout.strip()
        self.assertEqual(os.path.realpath(unix), os.path.realpath(run.client_path))


class ClientLaunchGbkFolderTest(ClientLaunchTest):
    """Every case again in a client folder with a Chinese name."""
    client_folder = GBK_FOLDER
