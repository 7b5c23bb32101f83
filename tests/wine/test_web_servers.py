"""The launcher's two download channels against Apache as Debian installs it
(its enabled modules include mod_deflate, which compresses text types), run
by an unprivileged user: through the real launcher under Wine, a text, an
ini, an xml and a binary patch each arrive directly and as a photo album,
fresh and resumed, and install whole. Apache's log shows what it answered."""

import subprocess

from qgwine import NATIVE_DIR, QGTOOL, Apache, SiteTestCase, WineError, md5, require_built
from qgwine import update_item as item

QGALBUM = NATIVE_DIR / "qgalbum"
NETWORK_ID = "7816"
TITLE = "云海山庄"
GROUP = "补丁区"
READY = "您现在可以进入游戏了！"
WAIT = 60


def text_patch(line):
    return b"".join(f"[{i}]\r\n{line}{i}\r\n".encode("gbk") for i in range(3000))


PATCHES = {
    "readme.txt": text_patch("说明文字="),
    "setup.ini": text_patch("Name=补丁"),
    "items.xml": b'<?xml version="1.0" encoding="GBK"?>\r\n<items>' + text_patch("<item>说明</item>") + b"</items>",
    # Not a whole number of album pieces (511216 bytes), two pictures.
    "patch.bin": bytes((i * 7919 + (i >> 9)) & 0xFF for i in range(700000)),
}


class ApacheChannelsTest(SiteTestCase):
    @classmethod
    def setUpClass(cls):
        require_built(QGTOOL, QGALBUM)
        if not Apache.available():
            raise WineError("not run: Apache is not installed (scripts/setup installs it)")
        super().setUpClass()

    @classmethod
    def start_server(cls, www, log):
        return Apache(www, log)

    def setUp(self):
        super().setUp()
        self.down = self.client / "Down" / NETWORK_ID

    def publish(self):
        """Every patch directly (into Patch) and as an album (into Album)."""
        items = []
        for name, data in PATCHES.items():
            (self.site / name).write_bytes(data)
            items.append(item(f"直接 {name}", name, f"{self.base}/{name}", sdir="Patch\\", id=md5(data)))
            source = self.tmp / name
            source.write_bytes(data)
            album = f"album-{name.replace('.', '-')}"
            subprocess.run([str(QGALBUM), str(source), str(self.site / album), "--base-url", f"{self.base}/{album}",
                            "--per-page", "1"], check=True, stdout=subprocess.DEVNULL, timeout=60)
            items.append(item(f"相册 {name}", name, f"{self.base}/{album}", sdir="Album\\", id=md5(data), album=True))
        self.publish_list(GROUP, items)

    def run_pass(self):
        exe = self.brand(self.client / "questgate.exe", TITLE, self.base + "/list.txt", NETWORK_ID)
        (self.client / "questgate.ini").write_bytes(
            f"[Questgate]\r\nalbum_marker = 127.0.0.1:{self.server.port}/\r\nalbum_host = 127.0.0.1\r\n"
            f"album_port = {self.server.port}\r\n".encode())
        self.wine.start_launcher(exe, self.client)
        self.wine.drive("wait", "FormMain", "--visible", timeout=WAIT)
        self.wait_for_status(READY, timeout=WAIT)
        log = (self.client / "questgate.log").read_text(encoding="gbk", errors="replace")
        for folder in ("Patch", "Album"):
            for name, data in PATCHES.items():
                with self.subTest(f"{folder}/{name}"):
                    target = self.client / folder / name
                    self.assertTrue(target.exists(), f"{target} is missing; the launcher's log:\n{log}")
                    self.assertEqual(md5(target.read_bytes()), md5(data))
        self.assertEqual(list(self.down.iterdir()), [], "a temp file stayed")

    def test_each_patch_installs_through_both_channels(self):
        self.publish()
        self.run_pass()
        for name in PATCHES:
            with self.subTest(name):
                # The file's own bytes: Apache compressed none of them.
                self.assertEqual(self.answers(name), [(200, "-", "-")])

    def test_partial_downloads_are_resumed_with_a_range(self):
        self.publish()
        self.down.mkdir(parents=True)
        for name, data in PATCHES.items():
            (self.down / f"{md5(data)}.down").write_bytes(data[:len(data) // 3])
        self.run_pass()
        for name, data in PATCHES.items():
            with self.subTest(name):
                self.assertEqual(self.answers(name), [(206, f"bytes={len(data) // 3}-", "-")])
