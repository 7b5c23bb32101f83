"""Patch application through the real launcher under Wine: nginx serves the
server list and the patch files, the launcher's full pass decides, downloads,
verifies and installs them in a client folder. Each case is observed as a
player sees it (the status line), in the client folder, and in nginx's log of
what was requested (with the Range header of each request)."""

import os
import signal
import subprocess
import time

from qgwine import (GBK_FOLDER, NO_GBK_FOLDER, QGTOOL, ROOT, WIN64_DIR, SiteTestCase, brand, md5, require_built, wait_for,
                    wine_path)
from qgwine import update_item as item

HOLDFILE = WIN64_DIR / "holdfile.exe"
MSGJUNK = WIN64_DIR / "msgjunk.exe"
# The numbers of the update pass's messages to the main window: list ready,
# progress, done, self-update, item count.
PASS_MESSAGES = ("0x7E8", "0x7E9", "0x7EA", "0x7EB", "0x7EC")
NETWORK_ID = "7800"
TITLE = "云海山庄"
GROUP = "补丁区"
READY = "您现在可以进入游戏了！"
# Seconds to wait for what a launcher shows; only reached when a test fails.
WAIT = 30


def payload(tag, size=20000):
    """Distinct file content of `size` bytes, more than one receive block."""
    seed = tag.encode()
    return (seed * (size // len(seed) + 1))[:size]


class PatchApplyTest(SiteTestCase):
    """Each test publishes its own list and files under a folder of the
    class's nginx, and runs a launcher in a client folder of its own."""

    @classmethod
    def setUpClass(cls):
        require_built(QGTOOL, HOLDFILE, MSGJUNK)
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.down = self.client / "Down" / NETWORK_ID

    # -- the network's side -------------------------------------------------

    def publish(self, *items):
        self.publish_list(GROUP, items)

    # -- the player's side --------------------------------------------------

    def launcher(self, file_version=None, name="questgate.exe", folder=None):
        return self.brand((folder or self.client) / name, TITLE, self.base + "/list.txt", NETWORK_ID,
                     file_version=file_version)

    def launch(self, exe=None):
        exe = exe or self.launcher()
        self.wine.start_launcher(exe, self.client)
        self.wine.drive("wait", "FormMain", "--visible", timeout=WAIT)

    def restart(self):
        self.wine.kill_programs()
        self.launch()

    def temp_file(self, id):
        return self.down / f"{id}.down"

    def one_connection(self):
        """Items one after another, each on its own connection, nothing
        fetched ahead: what a later item's server sees then is nothing."""
        (self.client / "questgate.ini").write_text("[Questgate]\ndownload_connections = 1\n")

    # -- cases ----------------------------------------------------------------

    def test_installed_file_with_a_listed_digest_is_not_fetched(self):
        installed = payload("installed")
        (self.client / "core.dat").write_bytes(installed)
        newer = payload("newer core")
        extra = payload("extra")
        # The digest list holds another digest first and the installed file's
        # in upper case, between empty entries.
        accepted = f";{md5(b'other')};;{md5(installed).upper()};"
        self.publish(
            item("核心文件", "core.dat", self.serve("core.dat", newer), check=3, md5_list=accepted, id=md5(newer)),
            # Needed: shows that the pass went on and that requests are logged.
            item("附加文件", "extra.dat", self.serve("extra.dat", extra), check=1, id=md5(extra)))
        self.launch()
        self.wait_for_status(READY)
        self.assertEqual([status for status, _ in self.wait_for_requests("extra.dat", 1)], [200])
        self.assertEqual((self.client / "extra.dat").read_bytes(), extra)
        self.assertEqual(self.requests("core.dat"), [])
        self.assertEqual((self.client / "core.dat").read_bytes(), installed)
        controls = self.wine.controls()
        for bar in ("ProgressNow", "ProgressAll"):
            self.assertEqual(controls[bar]["position"], 100, bar)

    def test_a_later_start_takes_the_digest_of_an_unchanged_file_from_the_cache(self):
        installed = payload("installed")
        target = self.client / "core.dat"
        target.write_bytes(installed)
        long_ago = 1_000_000_000 * 10**9
        os.utime(target, ns=(long_ago, long_ago))
        self.publish(item("核心文件", "core.dat", self.serve("core.dat", installed), check=3, md5_list=md5(installed),
                          id=md5(installed)))
        self.launch()
        self.wait_for_status(READY)
        cache = self.client / f"questgate.{NETWORK_ID}.digests"
        wait_for(lambda: b"core.dat" in cache.read_bytes() if cache.exists() else False,
                 message="the digest cache beside the launcher")

        # Rewritten in place with as many bytes and its time put back: only
        # reading the file would tell, and a later start does not read it.
        target.write_bytes(payload("odd bytes"))
        os.utime(target, ns=(long_ago, long_ago))
        self.restart()
        self.wait_for_status(READY)
        self.assertEqual(self.requests("core.dat"), [])

        # With the cache turned off, the start reads the file and mends it.
        (self.client / "questgate.ini").write_text("[Questgate]\ndigest_cache = 0\n")
        self.restart()
        self.wait_for_status(READY)
        self.assertEqual(target.read_bytes(), installed)

    def test_download_with_a_wrong_digest_is_dropped_and_fetched_anew(self):
        old = payload("old")
        (self.client / "core.dat").write_bytes(old)
        expected = payload("expected")
        served = payload("tampered")
        self.publish(item("核心文件", "core.dat", self.serve("core.dat", served), check=3, md5_list=md5(expected),
                          id=md5(expected)))
        # A partial download from an earlier run is resumed first.
        self.down.mkdir(parents=True)
        temp = self.temp_file(md5(expected))
        temp.write_bytes(served[:1000])
        failed = "验证 核心文件 失败..."

        self.launch()
        self.wait_for_status(failed)
        self.assertEqual(self.wait_for_requests("core.dat", 1), [(206, "bytes=1000-")])
        self.assertFalse(temp.exists(), "the temp file stayed")
        self.assertEqual((self.client / "core.dat").read_bytes(), old)

        self.restart()
        self.wait_for_status(failed)
        self.assertEqual(self.wait_for_requests("core.dat", 2)[1], (200, "-"))
        self.assertFalse(temp.exists(), "the temp file stayed")
        self.assertEqual((self.client / "core.dat").read_bytes(), old)

    def log_line(self, words):
        """The first line of the launcher's questgate.log holding `words`."""
        def found():
            log = self.client / "questgate.log"
            lines = log.read_bytes().decode("gbk").splitlines() if log.exists() else []
            return next((line for line in lines if words in line), None)
        return wait_for(found, timeout=WAIT, message=f"{words!r} in questgate.log")

    def test_digest_mismatch_is_logged_with_its_reason(self):
        expected = payload("expected")
        served = payload("tampered")
        url = self.serve("core.dat", served)
        self.publish(item("核心文件", "core.dat", url, id=md5(expected)))
        self.launch()
        self.wait_for_status("验证 核心文件 失败...")
        line = self.log_line("digest mismatch")
        self.assertIn(" ERROR [patch] item 核心文件: ", line)
        for reason in (url, md5(served), md5(expected)):
            self.assertIn(reason, line)
        self.assertIn("ERROR [update] the pass stops at item 核心文件", self.log_line("the pass stops"))

    def test_full_pass_installs_a_file_and_extracts_a_rar_archive(self):
        (self.client / "data" / "Prguse.wil").write_bytes(payload("old interface"))
        interface = payload("new interface")
        # The archive's files, with a GBK name inside.
        contents = {"Map/Patch.map": payload("map", 30000), "Wav/Patch.wav": payload("sound", 25000),
                    "Resource/Patch/说明.txt": "第一期补丁".encode("gbk")}
        source = self.tmp / "rar-source"
        for name, data in contents.items():
            (source / name).parent.mkdir(parents=True, exist_ok=True)
            (source / name).write_bytes(data)
        subprocess.run(["rar", "a", "-r", "-idq", str(self.site / "patch01.rar"), "Map", "Wav", "Resource"],
                       cwd=source, env={**os.environ, "LC_ALL": "C.UTF-8"}, check=True, timeout=60)
        archive = (self.site / "patch01.rar").read_bytes()
        self.publish(
            item("界面素材", "Prguse.wil", self.serve("Prguse.wil", interface), check=3, sdir="data\\",
                 md5_list=md5(interface), id=md5(interface)),
            # Done once the file named by SDir and FName exists.
            item("第一期补丁", "Resource\\Patch\\说明.txt", f"{self.base}/patch01.rar", id=md5(archive), zip=True))
        self.launch()
        self.wait_for_status(READY)
        self.assertEqual([status for status, _ in self.wait_for_requests("patch01.rar", 1)], [200])
        self.assertEqual([status for status, _ in self.requests("Prguse.wil")], [200])
        self.assertEqual(md5((self.client / "data" / "Prguse.wil").read_bytes()), md5(interface))
        for name, data in contents.items():
            with self.subTest(name):
                self.assertEqual(md5((self.client / name).read_bytes()), md5(data))
        self.assertEqual(list(self.down.iterdir()), [], "a temp file stayed")

    def test_archive_announcing_an_empty_original_name_is_extracted(self):
        # Its main header once made the UnRAR library read address 0 while
        # opening it, which ended the launcher.
        archive = (ROOT / "fuzz" / "corpus" / "rar_extract" / "empty-original-name.rar").read_bytes()
        self.publish(item("空名补丁", "dir\\b.txt", self.serve("empty-name.rar", archive), id=md5(archive), zip=True))
        self.launch()
        self.wait_for_status(READY)
        self.assertEqual((self.client / "a.txt").read_bytes(), b"alpha\n")
        self.assertEqual((self.client / "dir" / "b.txt").read_bytes(), b"beta\n")

    def test_messages_of_other_programs_leave_the_pass_alone(self):
        # Another program posts and sends the pass's message numbers with
        # junk parameters all through a pass that takes seconds.
        slow = payload("slow", 400000)
        extra = payload("extra")
        self.publish(item("慢文件", "slow.dat", self.serve("slow.slow", slow), id=md5(slow)),
                     item("附加文件", "extra.dat", self.serve("extra.dat", extra), id=md5(extra)))
        self.launch()
        junk = self.wine.start(MSGJUNK, "TFormMain", "6", *PASS_MESSAGES, timeout=60)
        self.wait_for_status("正在更新 慢文件")
        # A junk "done" neither ends the pass nor lets a server be chosen.
        self.assertFalse(self.wine.drive("select-tree", GROUP, timeout=5, check=False).json.get("selected"))
        self.wait_for_status(READY)
        self.assertEqual(junk.wait(timeout=60), 0, junk.stderr())
        self.assertRegex(junk.stdout(), r"posted [1-9]\d* sent [1-9]")
        self.assertEqual((self.client / "slow.dat").read_bytes(), slow)
        self.assertEqual((self.client / "extra.dat").read_bytes(), extra)
        self.wait_for_pass_end(GROUP)
        controls = self.wine.controls()
        for bar in ("ProgressNow", "ProgressAll"):
            self.assertEqual(controls[bar]["position"], 100, bar)

    def test_missing_folder_chain_is_created(self):
        deep = payload("deep")
        chinese = payload("chinese")
        self.publish(
            item("深层文件", "deep.dat", self.serve("deep.dat", deep), sdir="a\\b\\c\\", id=md5(deep)),
            # The last folder name ends in a character whose second GBK byte
            # is the code of a backslash ("淺" is 0x9C 0x5C).
            item("中文目录", "补丁.dat", self.serve("chinese.dat", chinese), sdir="资料\\淺\\", id=md5(chinese)))
        self.launch()
        self.wait_for_status(READY)
        self.assertEqual((self.client / "a" / "b" / "c" / "deep.dat").read_bytes(), deep)
        self.assertEqual((self.client / "资料" / "淺" / "补丁.dat").read_bytes(), chinese)
        self.assertEqual(sorted(p.name for p in (self.client / "资料").iterdir()), ["淺"])
        self.assertEqual(list(self.down.iterdir()), [], "a temp file stayed")

    def hold(self, path, share_read):
        """Keeps `path` open from another Windows process of the prefix."""
        args = [wine_path(path)] + (["--share-read"] if share_read else [])
        holder = self.wine.start(HOLDFILE, *args, timeout=WAIT * 3)
        wait_for(lambda: "held" in holder.stdout() or holder.poll() is not None, timeout=WAIT,
                 message="holdfile to open the file")
        self.assertIsNone(holder.poll(), holder.stderr())

    def publish_locked_then_later(self, target):
        """A needed item for `target` followed by a needed second item."""
        new = payload("replacement")
        later = payload("later")
        self.publish(
            item("锁定文件", target.name, self.serve(target.name, new), check=3, md5_list=md5(new), id=md5(new)),
            item("后续文件", "later.dat", self.serve("later.dat", later), id=md5(later)))

    def assert_nothing_lost(self, target, old):
        self.assertEqual(target.read_bytes(), old)
        self.assertEqual(sorted(p.name for p in self.client.iterdir() if p.name.startswith(target.name)),
                         [target.name], "a partial copy stayed beside the target")
        self.assertEqual(self.requests("later.dat"), [])
        self.assertFalse((self.client / "later.dat").exists())

    def test_target_in_use_fails_the_replacement_and_loses_nothing(self):
        # As a running program holds its files: others may read, not replace.
        target = self.client / "locked.dat"
        old = payload("in use")
        target.write_bytes(old)
        self.hold(target, share_read=True)
        self.one_connection()
        self.publish_locked_then_later(target)
        self.launch()
        self.wait_for_status("替换 锁定文件 失败！")
        self.wait_for_pass_end(GROUP)
        self.assertEqual([status for status, _ in self.requests("locked.dat")], [200])
        self.assert_nothing_lost(target, old)
        self.assertEqual(list(self.down.iterdir()), [], "the temp file stayed")

    def test_unreadable_installed_file_ends_the_pass_before_any_download(self):
        # Held without any sharing, the installed file cannot even be
        # digested: the pass ends there, with the check's text on screen.
        target = self.client / "locked.dat"
        old = payload("in use")
        target.write_bytes(old)
        self.hold(target, share_read=False)
        self.one_connection()
        self.publish_locked_then_later(target)
        self.launch()
        self.wait_for_status("正在效验 锁定文件")
        self.wait_for_pass_end(GROUP)
        self.assertEqual(self.requests("locked.dat"), [])
        self.assert_nothing_lost(target, old)

    def test_first_failing_item_ends_the_pass(self):
        second = payload("second")
        self.one_connection()
        self.publish(
            item("缺失文件", "first.dat", f"{self.base}/missing.dat", id=md5(b"whatever")),
            item("第二文件", "second.dat", self.serve("second.dat", second), id=md5(second)))
        self.launch()
        self.wait_for_status("读取数据出错. code 404")
        controls = self.wine.controls()
        self.wait_for_pass_end(GROUP)
        self.assertEqual(self.requests("missing.dat"), [(404, "-")])
        self.assertEqual(self.requests("second.dat"), [])
        self.assertFalse((self.client / "first.dat").exists())
        self.assertFalse((self.client / "second.dat").exists())
        # Two items: the overall bar starts at 98 and stays there.
        self.assertEqual(controls["ProgressAll"]["position"], 98)

    def test_later_items_fetched_ahead_wait_in_their_temp_files_for_the_next_start(self):
        # On the default connections the later item is fetched while the
        # slow first one comes in; the first fails its digest, the pass
        # ends as on one connection, and the later file waits in its temp
        # file: the next start asks only for the bytes after its end.
        slow = payload("slow", 200_000)
        later = payload("later")
        def publish(first_id):
            self.publish(
                item("慢文件", "slow.dat", self.serve("first.slow", slow), id=first_id),
                item("后续文件", "later.dat", self.serve("later.dat", later), id=md5(later)))
        publish(md5(b"what the list wrongly announces"))
        self.launch()
        self.wait_for_status("验证 慢文件 失败...")
        self.wait_for_pass_end(GROUP)
        self.assertEqual(self.requests("later.dat"), [(200, "-")])
        self.assertFalse((self.client / "later.dat").exists())
        self.assertEqual(self.temp_file(md5(later)).read_bytes(), later)
        self.assertEqual(self.wine.controls()["ProgressAll"]["position"], 98)

        publish(md5(slow))
        self.restart()
        self.wait_for_status(READY, timeout=30)
        self.assertEqual((self.client / "later.dat").read_bytes(), later)
        self.assertEqual((self.client / "slow.dat").read_bytes(), slow)
        self.assertEqual(self.requests("later.dat"), [(200, "-"), (416, f"bytes={len(later)}-")])

    def test_new_launcher_replaces_the_running_one_once(self):
        old_exe = self.launcher()
        # The newer launcher, as the network publishes it: the last field of
        # the version counts as much as the first.
        new_exe = self.launcher(file_version="1.0.0.1", folder=self.tmp, name="questgate-1.0.0.1.exe")
        new = new_exe.read_bytes()
        self.assertNotEqual(md5(new), md5(old_exe.read_bytes()))
        # Its own digest is the accepted one: once it runs, nothing is due.
        self.publish(item("登录器", "SELF", self.serve("questgate-1.0.0.1.exe", new), check=3, md5_list=md5(new),
                          id=md5(new)))
        old_proc = self.wine.start_launcher(old_exe, self.client)

        new_pid = wait_for(lambda: self.main_window_pid("Ver 1.0.0.1"), timeout=WAIT,
                           message="the new launcher's window")
        self.ended(old_proc)
        self.assertEqual(old_exe.read_bytes(), new)
        self.assertFalse(self.successor(old_exe).exists(), "the new launcher did not move onto the launcher's path")
        self.assertIn("took over", self.log_text())
        backup = old_exe.with_name("questgate.exe.bak")
        wait_for(lambda: not backup.exists(), timeout=WAIT, message="the backup to be deleted")

        self.wine.drive("wait", "LabelLog", "--text", READY, "--pid", new_pid, timeout=WAIT)
        self.wait_for_pass_end(GROUP)
        self.assertEqual([status for status, _ in self.requests("questgate-1.0.0.1.exe")], [200])
        mains = [w["pid"] for w in self.wine.dump()["windows"] if w["name"] == "FormMain"]
        self.assertEqual(mains, [new_pid])
        self.assertEqual(list(self.down.iterdir()), [], "the temp file stayed")

    # -- the take-over by a new launcher ----------------------------------------

    def start_successor_beside_a_running_launcher(self):
        """The old launcher runs (nothing is due for it); a new one is put
        beside it as a self-update puts it and started as it is started.
        Gives (old launcher's path, its bytes, the new one's bytes)."""
        old_exe = self.launcher()
        new = self.launcher(file_version="1.0.0.1", folder=self.tmp, name="questgate-1.0.0.1.exe").read_bytes()
        old = old_exe.read_bytes()
        self.publish(item("登录器", "SELF", self.serve("questgate-1.0.0.1.exe", new), check=3,
                          md5_list=f"{md5(old)};{md5(new)}", id=md5(new)))
        self.launch(old_exe)
        self.wait_for_status(READY)
        self.successor(old_exe).write_bytes(new)
        self.wine.start_launcher(self.successor(old_exe), self.client, wine_path(old_exe))
        return old_exe, old, new

    def test_new_launcher_takes_over_the_path_only_once_the_old_one_has_ended(self):
        old_exe, old, new = self.start_successor_beside_a_running_launcher()
        # While the old launcher runs its file stays, and the new one waits.
        time.sleep(2)
        self.assertEqual(old_exe.read_bytes(), old)
        self.assertTrue(self.successor(old_exe).exists())
        self.assertIsNone(self.main_window_pid("Ver 1.0.0.1"))

        for pid in self.wine.windows_programs("questgate.exe"):
            os.kill(pid, signal.SIGKILL)
        new_pid = wait_for(lambda: self.main_window_pid("Ver 1.0.0.1"), timeout=WAIT,
                           message="the new launcher's window")
        self.assertEqual(old_exe.read_bytes(), new)
        self.assertFalse(self.successor(old_exe).exists())
        self.wine.drive("wait", "LabelLog", "--text", READY, "--pid", new_pid, timeout=WAIT)
        self.assertEqual(self.requests("questgate-1.0.0.1.exe"), [])

    def test_a_take_over_that_cannot_be_made_in_time_loses_nothing(self):
        old_exe, old, new = self.start_successor_beside_a_running_launcher()
        # The old launcher never ends: the new one gives up, finds the old one
        # running for the network, brings it forward and ends.
        started = time.monotonic()
        wait_for(lambda: "cannot take over" in self.log_text(), timeout=WAIT, message="the new launcher to give up")
        self.assertGreaterEqual(time.monotonic() - started, 10)
        wait_for(lambda: not self.wine.windows_programs(self.successor(old_exe).name), timeout=WAIT,
                 message="the new launcher to end")
        self.assertEqual(old_exe.read_bytes(), old)
        self.assertIsNotNone(self.main_window_pid("Ver 1.0.0.0"))

        # The next start of the launcher at the path clears the new one away;
        # the next update puts a new one there again.
        self.wine.kill_programs()
        self.launch(old_exe)
        wait_for(lambda: not self.successor(old_exe).exists(), timeout=WAIT,
                 message="the stale new launcher to be deleted")
        self.assertEqual(old_exe.read_bytes(), old)

        # A new launcher that gave up while the old one hung ran from its own
        # name and pointed the desktop shortcut there: started so, without an
        # argument, it takes over at once.
        self.wine.kill_programs()
        self.successor(old_exe).write_bytes(new)
        self.wine.start_launcher(self.successor(old_exe), self.client)
        new_pid = wait_for(lambda: self.main_window_pid("Ver 1.0.0.1"), timeout=WAIT,
                           message="the new launcher's window")
        self.assertEqual(old_exe.read_bytes(), new)
        self.assertFalse(self.successor(old_exe).exists())
        self.wine.drive("wait", "LabelLog", "--text", READY, "--pid", new_pid, timeout=WAIT)

    @staticmethod
    def successor(exe):
        return exe.with_name(exe.name + ".new.exe")

    def log_text(self):
        log = self.client / "questgate.log"
        return log.read_text(encoding="gbk", errors="replace") if log.exists() else ""

    def main_window_pid(self, version_label):
        """The pid of the visible main window whose version label reads
        `version_label`, or None (also while no launcher window is there:
        between the old launcher's end and the new one's window)."""
        dump = self.wine.dump(check=False)
        for window in dump["windows"] if dump else []:
            if window["name"] != "FormMain" or not window["visible"]:
                continue
            labels = [c["text"] for c in window["controls"] if c["name"] == "RzLabel1"]
            if labels == [version_label]:
                return window["pid"]
        return None


class PatchApplyNoGbkFolderTest(PatchApplyTest):
    """Every case again in a client folder whose path has no GBK form."""
    client_folder = NO_GBK_FOLDER


class PatchApplyGbkFolderTest(PatchApplyTest):
    """Every case again in a client folder with a Chinese name."""
    client_folder = GBK_FOLDER
