"""The status probe of the real launcher under Wine: choosing a server probes
all its gates at once; the first gate that answers opens the server (and is
the gate the account dialogs talk to); refusals turn the server closed only
when the last one fails; a gate that never answers fails after the probe's
time limit. Also the choices the tree refuses, group nodes, and a list file
delivered again unchanged or changed."""

import time

from gate_stubs import (ANSWER_TEXT, CHOOSE_A_SERVER, CLOSED, FAILED_TEXT, LIME, OPEN, PROBING, RED, YELLOW,
                        GateStub, LauncherRun, closed_port, plain_list)
from qgwine import NATIVE_DIR, WIN64_DIR, WineTestCase, require_built, wait_for

MSGJUNK = WIN64_DIR / "msgjunk.exe"
# Preloaded into a launcher, it makes names ending in ".slow.test" take
# QG_SLOW_LOOKUP_MS to look up.
SLOW_LOOKUP = NATIVE_DIR / "slowlookup.so"
# The probe window's own message: release ended.
PROBE_MESSAGES = ("0x8003",)
# A probe connection's window: lookup done, fail later, timer, and the socket
# events of its first connection.
SOCKET_MESSAGES = ("0x8001", "0x8002", "0x113", "0x8101")
SERVER = "测试区/测试服"


def one_server(entries, extra_servers=()):
    return plain_list([("测试区", [("测试服", entries), *extra_servers])])


class ProbeTest(WineTestCase):

    def stub(self, mode="answer", host="127.0.0.1"):
        stub = GateStub(mode, host)
        self.addCleanup(stub.close)
        return stub

    def launcher(self, network_id, plain, settings=""):
        return LauncherRun(self, network_id, plain, settings).start()

    # -- answers ----------------------------------------------------------------

    def test_second_gate_answering_first_opens_the_server_at_its_address(self):
        first = self.stub("hold", "127.0.0.1")
        second = self.stub("answer", "127.0.0.2")
        # A time limit far beyond the test: every outcome comes from the gates.
        run = self.launcher("7700", one_server([
            ("一线", "127.0.0.1,127.0.0.2", f"{first.port},{second.port}")]), settings="probe_timeout_ms = 120000\n")
        run.choose(SERVER)
        run.wait_label(OPEN, LIME)
        self.assertTrue(run.play_enabled())
        self.assertEqual(bytes(first.received[0]), b"*")
        self.assertEqual(bytes(second.received[0]), b"*")

        # The first gate's late answer only changes the text.
        first.release()
        run.wait_label(ANSWER_TEXT, LIME)
        self.assertTrue(run.play_enabled())

        # The account dialog talks to the gate that answered first.
        self.wine.drive("click", "BtnUpdating")
        self.wine.drive("wait", "FormReg", "--visible", timeout=15)
        wait_for(lambda: second.connections == 2, timeout=15, message="the dialog's connection to the second gate")
        self.assertEqual(first.connections, 1)

    def test_host_names_are_looked_up(self):
        gate = self.stub("answer")
        run = self.launcher("7701", one_server([("一线", "localhost", str(gate.port))]))
        run.choose(SERVER)
        run.wait_label(OPEN, LIME)
        self.assertEqual(gate.connections, 1)

    # -- failures ----------------------------------------------------------------

    def test_failures_close_the_server_only_after_the_last_one(self):
        # Two refusals come at once; the silent gate fails at its time limit.
        # (Wine reports a reset by the gate as a plain close, so the last
        # failure here is the time limit.)
        silent = self.stub("silent")
        run = self.launcher("7710", one_server([
            ("一线", "127.0.0.1,127.0.0.1", f"{closed_port()},{silent.port}"),
            ("二线", "127.0.0.1", str(closed_port()))]), settings="probe_timeout_ms = 3000\n")
        run.choose(SERVER)
        wait_for(lambda: silent.connections == 1, timeout=15, message="the probe of the silent gate")
        # Two failures so far: the text says so, the colour still says probing.
        run.wait_label(FAILED_TEXT, YELLOW)
        self.assertFalse(run.play_enabled())

        run.wait_label(CLOSED, RED)
        self.assertFalse(run.play_enabled())

    def test_gate_that_never_answers_fails_after_the_probe_time_limit(self):
        for mode, network_id in (("silent", "7711"), ("hangup", "7713")):
            with self.subTest(mode):
                gate = self.stub(mode)
                run = self.launcher(network_id, one_server([("一线", "127.0.0.1", str(gate.port))]),
                                    settings="probe_timeout_ms = 1500\n")
                run.choose(SERVER)
                chosen = time.monotonic()
                wait_for(lambda: gate.connections == 1 and gate.received[0] == b"*", timeout=15,
                         message="the probe's connection")
                self.assertEqual(run.label(), (PROBING, YELLOW))
                run.wait_label(CLOSED, RED, timeout=15)
                self.assertGreaterEqual(time.monotonic() - chosen, 1.4)
                self.wine.kill_programs()

    def test_port_65535_starts_no_probe(self):
        run = self.launcher("7712", one_server([("一线", "127.0.0.1", "65535")]),
                            settings="probe_timeout_ms = 500\n")
        run.choose(SERVER)
        # Well past the time limit of any probe it might have started.
        time.sleep(1.5)
        self.assertEqual(run.label(), (PROBING, YELLOW))
        self.assertFalse(run.play_enabled())

    # -- choices -----------------------------------------------------------------

    def test_choice_during_the_first_update_pass_selects_nothing(self):
        gate = self.stub("answer")
        download = self.stub("silent")  # keeps the update pass in its patch step
        item = (f'<Item SDir="data\\" FName="patch.txt" DUrl="http://127.0.0.1:{download.port}/patch.txt" '
                f'Check="1" Date="0" VAR="0" MD5="" ID="0123456789abcdef0123456789abcdef">补丁</Item>')
        plain = plain_list([("测试区", [("测试服", [("一线", "127.0.0.1", str(gate.port))])])], items=item)
        run = self.launcher("7720", plain, settings="receive_timeout_ms = 600000\n")
        wait_for(lambda: download.connections == 1, timeout=30, message="the patch download")
        self.assertFalse(run.try_choose(SERVER))
        self.assertEqual(gate.connections, 0)
        self.assertFalse(run.play_enabled())

        download.reset_all()  # the download fails; the pass ends
        run.choose(SERVER)
        run.wait_label(OPEN, LIME)

    def test_group_node_asks_for_a_server(self):
        gate = self.stub("answer")
        run = self.launcher("7721", one_server([("一线", "127.0.0.1", str(gate.port))]))
        run.choose(SERVER)
        run.wait_label(OPEN, LIME)
        run.choose("测试区")
        run.wait_label(CHOOSE_A_SERVER, YELLOW)
        self.assertFalse(run.play_enabled())
        self.wine.drive("click", "BtnUpdating")
        box = self.wine.drive("msgbox", "--press", "OK", timeout=15).json
        self.assertEqual((box["caption"], box["text"], box["icon"]), ("提示信息", "请先选择服务器！", "information"))

    def test_same_list_is_parsed_once_and_again_after_a_change(self):
        gate = self.stub("answer")
        # The list is fetched again every half second (from a closed port:
        # the cached file stays as the test leaves it).
        run = self.launcher("7722", one_server([("一线", "127.0.0.1", str(gate.port))]),
                            settings="list_refresh_ms = 500\n")
        run.choose(SERVER)
        run.wait_label(OPEN, LIME)

        # The same file again: no parse, the choice stays in the tree.
        time.sleep(2)
        self.assertEqual(run.label(), (OPEN, LIME))
        self.assertTrue(self.selected_items())

        # One more byte: parsed again, the tree rebuilt without a selection,
        # while the chosen server still stands behind Play.
        run.cache.write_bytes(run.cache.read_bytes() + b"\n")
        run.wait_label("正在解析服务器列表信息...")
        self.assertEqual(self.selected_items(), [])
        self.assertTrue(run.play_enabled())

    def test_messages_of_other_programs_leave_the_probe_alone(self):
        # Another program posts and sends the probe window's message numbers
        # with junk parameters while a looked-up gate holds its answer.
        require_built(MSGJUNK)
        gate = self.stub("hold")
        run = self.launcher("7723", one_server([("一线", "localhost", str(gate.port))]),
                            settings="probe_timeout_ms = 120000\n")
        run.choose(SERVER)
        wait_for(lambda: gate.connections == 1, timeout=15, message="the probe of the gate")
        for window_class, messages in (("TQgGateProbes", PROBE_MESSAGES), ("TQgAsyncSocket", SOCKET_MESSAGES)):
            junk = self.wine.run(MSGJUNK, window_class, "--message-only", "3", *messages, timeout=60)
            self.assertEqual(junk.returncode, 0, junk.stderr)
        self.assertEqual(run.label(), (PROBING, YELLOW))
        gate.release()
        run.wait_label(OPEN, LIME)
        self.assertTrue(run.play_enabled())

    def test_a_name_lookup_that_hangs_holds_up_neither_the_probe_nor_the_end(self):
        # The resolver takes a minute for this name: the probe's time limit
        # still counts, and the closed launcher ends without waiting for it.
        require_built(SLOW_LOOKUP)
        run = LauncherRun(self, "7724", one_server([("一线", "gate.slow.test", "7000")]),
                          settings="probe_timeout_ms = 2000\n")
        run.start(extra_env={"LD_PRELOAD": str(SLOW_LOOKUP), "QG_SLOW_LOOKUP_MS": "60000"})
        run.choose(SERVER)
        run.wait_label(CLOSED, RED, timeout=15)
        closed_at = time.monotonic()
        self.wine.drive("close", "FormMain")
        run.proc.wait(timeout=30)
        self.assertLess(time.monotonic() - closed_at, 15)

    def selected_items(self):
        return [item["text"] for item in self.wine.controls()["TreeViewServer"]["items"] if item["selected"]]
