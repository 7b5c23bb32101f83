"""Patches at https addresses through the real launcher under Wine: nginx
speaks TLS with a certificate from the test's own authority, which the test
adds to the machine's certificate store for its run (Wine's WinINet trusts
exactly that store) and removes again. A patch arrives whole, fresh and
resumed; a server whose certificate is not trusted fails its item with a
clear text."""

from qgwine import QGTOOL, Nginx, SiteTestCase, TestCa, md5, require_built
from qgwine import update_item as item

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
        require_built(QGTOOL)
        super().setUpClass()

    @classmethod
    def start_server(cls, www, log):
        cls.ca = TestCa(cls.class_dir / "ca")
        cls.ca.trust_on_machine()
        cls.addClassCleanup(cls.ca.untrust_on_machine)
        return Nginx(www, extra_http="log_format site '$uri $status range=$http_range "
                                     "encoding=$sent_http_content_encoding';",
                     extra_server=f"access_log {log} site; gzip on; gzip_types text/plain; gzip_min_length 0;",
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
