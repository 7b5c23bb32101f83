"""Patches at https addresses through the real launcher under Wine: nginx
speaks TLS with a certificate from the test's own authority, which the test
adds to the machine's certificate store for its run (Wine's WinINet trusts
exactly that store) and removes again. A patch arrives whole, fresh and
resumed; a server whose certificate is not trusted fails its item with a
clear text; https and album items among plain ones are fetched ahead of the
walk and wait in their temp files when an earlier item fails."""

import subprocess

from qgwine import NATIVE_DIR, QGTOOL, Nginx, SiteTestCase, TestCa, md5, require_built
from qgwine import update_item as item

QGALBUM = NATIVE_DIR / "qgalbum"
ALBUM_PIECE = 511216  # the file bytes an album picture carries

NETWORK_ID = "7817"
TITLE = "云海山庄"
GROUP = "补丁区"
READY = "您现在可以进入游戏了！"
CERTIFICATE_REFUSED = "更新服务器证书验证失败！"
WAIT = 60


def text_patch():
    return b"".join(f"[{i}]\r\nName=补丁{i}\r\n".encode("gbk") for i in range(3000))


class HttpsPatchTest(SiteTestCase):
    @classmethod
    def setUpClass(cls):
        require_built(QGTOOL, QGALBUM)
        super().setUpClass()

    @classmethod
    def start_server(cls, www, log):
        cls.ca = TestCa(cls.class_dir / "ca")
        cls.ca.trust_on_machine()
        cls.addClassCleanup(cls.ca.untrust_on_machine)
        cls.connection_log = cls.class_dir / "connections.log"
        return Nginx(www, extra_http="log_format site '$uri $status range=$http_range "
                                     "encoding=$sent_http_content_encoding';\n"
                                     "log_format connection '$uri $connection';",
                     extra_server=f"access_log {log} site; access_log {cls.connection_log} connection;\n"
                                  "gzip on; gzip_types text/plain; gzip_min_length 0;",
                     tls=cls.ca.issue("good", "IP:127.0.0.1,DNS:127.0.0.1"))

    def setUp(self):
        super().setUp()
        self.down = self.client / "Down" / NETWORK_ID

    def publish(self, *items):
        self.publish_list(GROUP, items)

    def launch(self):
        exe = self.brand(self.client / "questgate.exe", TITLE, self.base + "/list.txt", NETWORK_ID)
        self.wine.start_launcher(exe, self.client)
        self.wine.drive("wait", "FormMain", "--visible", timeout=WAIT)

    def launcher_log(self):
        log = self.client / "questgate.log"
        return "the launcher's log:\n" + (log.read_text(encoding="gbk", errors="replace") if log.exists() else "(none)")

    def test_patches_arrive_whole_fresh_and_resumed(self):
        text = text_patch()
        binary = bytes((i * 7919 + (i >> 9)) & 0xFF for i in range(300000))
        self.publish(item("说明", "readme.txt", self.serve("readme.txt", text), sdir="Patch\\", id=md5(text)),
                     item("补丁", "patch.bin", self.serve("patch.bin", binary), sdir="Patch\\", id=md5(binary)))
        self.down.mkdir(parents=True)
        (self.down / f"{md5(binary)}.down").write_bytes(binary[:100000])
        self.launch()
        self.wait_for_status(READY, timeout=WAIT)
        self.assertTrue((self.client / "Patch" / "readme.txt").exists(), self.launcher_log())
        self.assertEqual(md5((self.client / "Patch" / "readme.txt").read_bytes()), md5(text))
        self.assertEqual(md5((self.client / "Patch" / "patch.bin").read_bytes()), md5(binary))
        self.assertEqual(self.answers("readme.txt"), [(200, "-", "-")])
        self.assertEqual(self.answers("patch.bin"), [(206, "bytes=100000-", "-")])
        self.assertEqual(list(self.down.iterdir()), [], "a temp file stayed")

    def test_untrusted_certificate_fails_the_item(self):
        stranger = TestCa(self.tmp / "stranger")
        data = text_patch()
        (self.tmp / "www").mkdir()
        (self.tmp / "www" / "readme.txt").write_bytes(data)
        with Nginx(self.tmp / "www", tls=stranger.issue("stranger", "IP:127.0.0.1,DNS:127.0.0.1")) as untrusted:
            self.publish(item("说明", "readme.txt", f"{untrusted.url}/readme.txt", sdir="Patch\\", id=md5(data)))
            self.launch()
            self.wait_for_status(CERTIFICATE_REFUSED, timeout=WAIT)
        self.assertFalse((self.client / "Patch" / "readme.txt").exists())

    def test_album_and_https_items_are_fetched_ahead_among_plain_ones(self):
        # The slow first item fails its digest; meanwhile the album, the
        # https file and the plain one after them have been fetched on the
        # other connections. The pass ends as on one connection, and the
        # next start takes the three from their temp files.
        slow = bytes((i * 31 + (i >> 8)) & 0xFF for i in range(300_000))  # 3 s at 100 KB/s
        album_data = bytes((i * 7 + (i >> 10)) & 0xFF for i in range(2 * ALBUM_PIECE - 100_000))  # two pictures
        secure_data = text_patch()
        later = bytes((i * 13 + 5) & 0xFF for i in range(20_000))
        plain_root = self.tmp / "plain"
        plain_root.mkdir()
        (plain_root / "first.slow").write_bytes(slow)
        (plain_root / "later.dat").write_bytes(later)
        source = self.tmp / "album.bin"
        source.write_bytes(album_data)
        plain_log = self.tmp / "plain.log"
        with Nginx(plain_root, extra_http="log_format plain '$uri $status range=$http_range';",
                   extra_server=f"access_log {plain_log} plain;\n"
                                "location /album { try_files $uri $uri/index.html =404; }\n"
                                "location ~ \\.slow$ { limit_rate 100k; }") as plain:
            subprocess.run([str(QGALBUM), str(source), str(plain_root / "album"), "--base-url", f"{plain.url}/album",
                            "--per-page", "1"], check=True, stdout=subprocess.DEVNULL, timeout=60)
            (self.client / "questgate.ini").write_bytes(
                f"[Questgate]\r\nalbum_marker = 127.0.0.1:{plain.port}/\r\nalbum_host = 127.0.0.1\r\n"
                f"album_port = {plain.port}\r\n".encode())

            def publish(slow_id):
                self.publish(item("慢文件", "slow.dat", f"{plain.url}/first.slow", sdir="Patch\\", id=slow_id),
                             item("相册", "album.bin", f"{plain.url}/album", sdir="Patch\\", id=md5(album_data),
                                  album=True),
                             item("说明", "readme.txt", self.serve("readme.txt", secure_data), sdir="Patch\\",
                                  id=md5(secure_data)),
                             item("后续文件", "later.dat", f"{plain.url}/later.dat", sdir="Patch\\", id=md5(later)))

            def plain_requests(path):
                lines = plain_log.read_text().splitlines() if plain_log.exists() else []
                return [(int(status), range_.removeprefix("range=")) for uri, status, range_ in
                        (line.split(" ") for line in lines) if uri == path]

            publish(md5(b"what the list wrongly announces"))
            self.launch()
            self.wait_for_status("验证 慢文件 失败...", timeout=WAIT)
            self.wait_for_pass_end(GROUP, timeout=WAIT)
            for name in ("slow.dat", "album.bin", "readme.txt", "later.dat"):
                self.assertFalse((self.client / "Patch" / name).exists(), name)
            for data in (album_data, secure_data, later):
                self.assertEqual(md5((self.down / f"{md5(data)}.down").read_bytes()), md5(data), self.launcher_log())
            self.assertEqual(self.answers("readme.txt"), [(200, "-", "-")])
            self.assertEqual(plain_requests("/album/img/patch_1.jpg"), [(200, "-")])
            self.assertEqual(plain_requests("/album/img/patch_2.jpg"), [(200, "-")])
            self.assertEqual(plain_requests("/later.dat"), [(200, "-")])

            publish(md5(slow))
            self.wine.kill_programs()
            self.launch()
            self.wait_for_status(READY, timeout=WAIT)
            for name, data in (("slow.dat", slow), ("album.bin", album_data), ("readme.txt", secure_data),
                               ("later.dat", later)):
                self.assertEqual(md5((self.client / "Patch" / name).read_bytes()), md5(data), name)
            # Nothing fetched twice but the album's last picture, whose
            # piece is shorter than the others (it completes the file); the
            # other two files asked only for the bytes after their ends.
            self.assertEqual(plain_requests("/album/img/patch_1.jpg"), [(200, "-")])
            self.assertEqual(plain_requests("/album/img/patch_2.jpg"), [(200, "-"), (200, "-")])
            self.assertEqual(self.answers("readme.txt"), [(200, "-", "-"), (416, f"bytes={len(secure_data)}-", "-")])
            self.assertEqual(plain_requests("/later.dat"), [(200, "-"), (416, f"bytes={len(later)}-")])
            self.assertEqual(list(self.down.iterdir()), [], "a temp file stayed")

    def test_https_items_share_the_kept_connections(self):
        # Two connections: each answer is read to its end, so the
        # connection carries the next https file (WinINet keeps them for
        # the process; each download thread keeps its own client).
        files = {f"f{i}.bin": bytes((i * 17 + k) & 0xFF for k in range(30_000 + i)) for i in range(8)}
        self.publish(*(item(f"文件{name}", name, self.serve(name, data), sdir="Patch\\", id=md5(data))
                       for name, data in files.items()))
        (self.client / "questgate.ini").write_text("[Questgate]\ndownload_connections = 2\n")
        self.launch()
        self.wait_for_status(READY, timeout=WAIT)
        for name, data in files.items():
            self.assertEqual(md5((self.client / "Patch" / name).read_bytes()), md5(data), name)
        paths = {f"/{self.tmp.name}/{name}" for name in files}
        connections = {line.split(" ")[1] for line in self.connection_log.read_text().splitlines()
                       if line.split(" ")[0] in paths}
        self.assertLessEqual(len(connections), 2, self.connection_log.read_text())
