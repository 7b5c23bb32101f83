"""Publishing a new release with `qgtool make-items`: the items it makes for
the difference between an old and a new client folder, published with
make-list on nginx, are applied by a real launcher under Wine to a copy of
the old folder, which must then hold exactly the new folder's files."""

import shutil
import subprocess

from qgwine import QGTOOL, SiteTestCase, make_client_dir, plain_list, require_built

NETWORK_ID = "7801"
TITLE = "云海山庄"
READY = "您现在可以进入游戏了！"
WAIT = 60


def files_of(folder):
    """Every file below `folder` by its relative path, with its bytes."""
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


class MakeItemsTest(SiteTestCase):

    @classmethod
    def setUpClass(cls):
        require_built(QGTOOL)
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.old = make_client_dir(self.tmp / "old")
        (self.old / "readme.txt").write_bytes(b"unchanged")
        (self.old / "Map" / "start.map").write_bytes(b"old start map")
        self.new = self.tmp / "new"
        shutil.copytree(self.old, self.new)
        (self.new / "data" / "Prguse.wil").write_bytes(b"new interface art" * 1000)
        (self.new / "data" / "Hum.wil").write_bytes(b"new characters" * 1000)
        (self.new / "Map" / "新区").mkdir()
        (self.new / "Map" / "新区" / "新地图.map").write_bytes(b"a map in a new folder")
        (self.new / "Wav" / "Sound").mkdir()
        (self.new / "Wav" / "Sound" / "bell.wav").write_bytes(b"ding" * 5000)
        shutil.copytree(self.old, self.client, dirs_exist_ok=True)

    def qgtool(self, *args):
        return subprocess.run([str(QGTOOL), *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120)

    def publish_release(self, *options):
        plain = self.tmp / "list.xml"
        plain.write_text(plain_list("一区", []), encoding="utf-8")
        made = self.qgtool("make-items", self.new, "--old", self.old, "--base-url", self.base, "--out", self.site,
                           "--list", plain, *options)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        published = self.qgtool("make-list", plain, self.site / "list.txt", "--markers")
        self.assertEqual(published.returncode, 0, published.stderr.decode())
        return plain.read_text(encoding="utf-8")

    def apply_with_launcher(self):
        launcher = self.brand(self.client / "questgate.exe", TITLE, self.base + "/list.txt", NETWORK_ID)
        self.wine.start_launcher(launcher, self.client)
        self.wine.drive("wait", "FormMain", "--visible", timeout=WAIT)
        self.wine.drive("wait", "LabelLog", "--text", READY, timeout=WAIT)

    def assert_client_is_new_folder(self):
        # The launcher's own files: itself, its log, its list cache and its
        # digest cache.
        own = {"questgate.exe", "questgate.log", "questgate.log.1", f"Resource/{NETWORK_ID}.xml",
               f"questgate.{NETWORK_ID}.digests"}
        client = {path: data for path, data in files_of(self.client).items()
                  if path not in own and not path.startswith("Down/")}
        new = files_of(self.new)
        self.assertEqual(sorted(client), sorted(new))
        for path, data in new.items():
            self.assertEqual(client[path], data, path)

    def test_plain_files_make_the_old_folder_the_new_one(self):
        plain = self.publish_release()
        self.assertEqual(plain.count("<Item "), 4, plain)
        self.assertNotIn('ZIP="1"', plain)
        self.apply_with_launcher()
        self.assert_client_is_new_folder()

    def test_archives_per_folder_make_the_old_folder_the_new_one(self):
        plain = self.publish_release("--rar")
        # data (two changed files), Map\新区 and Wav\Sound: one archive each.
        self.assertEqual(plain.count('ZIP="1"'), 3, plain)
        checked = self.qgtool("check-list", self.base + "/list.txt", "--fetch")
        self.assertEqual(checked.returncode, 0, (checked.stdout + checked.stderr).decode(errors="replace"))
        self.apply_with_launcher()
        self.assert_client_is_new_folder()
