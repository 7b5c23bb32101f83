"""Signed server lists through the real launcher under Wine. A launcher
branded with the network's public key takes only lists signed with its secret
key, never one older than the last it accepted; a refused list leaves the
cached list, the tree and the update items as they were, says so on the
status line, and nothing it names is downloaded. A launcher without a key
takes lists as it always did."""

import html
import re
import subprocess

from qgwine import QGTOOL, SiteTestCase, brand, free_port, md5, plain_list, require_built, update_item

NETWORK_ID = "7900"
TITLE = "云海山庄"
READY = "您现在可以进入游戏了！"
REFUSED = "服务器列表无法验证！"
WAITING = "正在获取列表..."  # the tree before any list was shown

def signature_element(document):
    return re.search(rb"<Signature [^>]*>[^<]*</Signature>", document).group(0)


class SignedListTest(SiteTestCase):

    @classmethod
    def setUpClass(cls):
        require_built(QGTOOL)
        super().setUpClass()
        cls.secret = cls.class_dir / "network.key"
        cls.public_key = subprocess.run([str(QGTOOL), "keygen", str(cls.secret)], check=True, timeout=30,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip()

    def setUp(self):
        super().setUp()
        (self.client / "Resource").mkdir()
        self.cache = self.client / "Resource" / f"{NETWORK_ID}.xml"
        self.serial_file = self.client / f"questgate.{NETWORK_ID}.serial"

    # -- the network's side -------------------------------------------------

    def published(self, group, fname, url, data, serial=None):
        """A published list (bytes) with one server and one update item,
        signed with the class's key when `serial` is given."""
        plain = self.tmp / "plain.xml"
        out = self.tmp / "published.xml"
        plain.write_text(plain_list(group, [update_item(fname, fname, url, id=md5(data))]), encoding="utf-8")
        subprocess.run([str(QGTOOL), "make-list", str(plain), str(out)], check=True, timeout=30)
        if serial is not None:
            subprocess.run([str(QGTOOL), "sign-list", str(out), str(self.secret), "--serial", str(serial)],
                           check=True, timeout=30, stdout=subprocess.DEVNULL)
        return out.read_bytes()

    def publish(self, document):
        (self.site / "list.txt").write_bytes(b"$BEGIN\n" + document + b"\n$END\n")

    # -- the player's side --------------------------------------------------

    def launch(self, keyed=True, list_url=None, ini=None):
        if ini is not None:
            (self.client / "questgate.ini").write_text(ini)
        exe = brand(self.client / "questgate.exe", TITLE, list_url or self.base + "/list.txt", NETWORK_ID,
                    public_key=self.public_key if keyed else None)
        self.wine.start_launcher(exe, self.client)
        self.wine.drive("wait", "FormMain", "--visible", timeout=30)

    # -- cases ----------------------------------------------------------------

    def test_signed_list_is_accepted_and_applied(self):
        data = b"signed patch " * 1000
        self.publish(self.published("签名区", "a.dat", self.serve("a.dat", data), data, serial=1765800000))
        self.launch()
        self.wait_for_tree(["签名区", "一服"])
        self.wait_for_status(READY)
        self.assertEqual((self.client / "a.dat").read_bytes(), data)
        self.assertEqual(self.serial_file.read_bytes(), b"1765800000\r\n")

    def test_list_with_a_changed_address_is_refused_and_nothing_downloaded(self):
        # The cache holds the list accepted last time; the server now has the
        # same list with one item's DUrl pointing elsewhere.
        good_data = b"good patch " * 1000
        good = self.published("旧区", "a.dat", self.serve("a.dat", good_data), good_data, serial=300)
        self.cache.write_bytes(good)
        self.serial_file.write_bytes(b"300\r\n")
        evil = self.published("旧区", "a.dat", self.serve("evil.dat", good_data), good_data)
        tampered = evil.replace(b"</List>", b"  " + signature_element(good) + b"\n</List>")
        self.publish(tampered)

        self.launch()
        self.wait_for_status(REFUSED)
        self.wait_for_tree(["旧区", "一服"])
        self.wait_for_pass_end("旧区")
        self.assertEqual(self.requests("evil.dat"), [], "an item of the refused list was downloaded")
        # The cached list is still the one in force: its item was applied.
        self.assertEqual(self.requests("a.dat"), [(200, "-")])
        self.assertEqual(self.cache.read_bytes(), good)
        self.assertEqual(self.serial_file.read_bytes(), b"300\r\n")

    def test_refused_list_without_a_cached_one_shows_nothing(self):
        data = b"patch " * 1000
        self.publish(self.published("无签区", "a.dat", self.serve("a.dat", data), data))
        self.launch()
        self.wait_for_status(REFUSED)
        self.wait_for_tree([])  # as for any launcher that has no list yet
        self.assertFalse(self.cache.exists())
        self.assertEqual(self.requests("a.dat"), [])
        self.assertFalse((self.client / "a.dat").exists())

    def test_older_signed_list_after_a_newer_one_is_refused(self):
        newer_data = b"newer " * 1000
        self.publish(self.published("新区", "new.dat", self.serve("new.dat", newer_data), newer_data, serial=200))
        self.launch()
        self.wait_for_tree(["新区", "一服"])
        self.wait_for_status(READY)
        accepted = self.cache.read_bytes()

        older_data = b"older " * 1000
        self.publish(self.published("旧区", "old.dat", self.serve("old.dat", older_data), older_data, serial=100))
        self.wine.kill_programs()
        self.launch()
        self.wait_for_status(REFUSED)
        self.wait_for_tree(["新区", "一服"])
        self.assertEqual(self.cache.read_bytes(), accepted)
        self.assertEqual(self.serial_file.read_bytes(), b"200\r\n")
        self.assertEqual(self.requests("old.dat"), [])

    def test_changed_cache_file_is_not_shown(self):
        data = b"patch " * 1000
        signed = self.published("缓存区", "a.dat", self.serve("a.dat", data), data, serial=50)
        changed = self.published("改过区", "a.dat", self.serve("b.dat", data), data)
        self.cache.write_bytes(changed.replace(b"</List>", signature_element(signed) + b"</List>"))
        # No list on the server: the launcher works from its cache.
        self.launch(list_url=f"http://127.0.0.1:{free_port()}/list.txt")
        self.wait_for_status(READY)  # the pass ends (with no items) ...
        self.assertEqual(self.tree_texts(), [WAITING])  # ... and the changed list was never shown
        self.assertEqual(self.requests("b.dat"), [])

    def test_unkeyed_brand_still_applies_an_unsigned_list(self):
        data = b"unsigned patch " * 1000
        self.publish(self.published("普通区", "a.dat", self.serve("a.dat", data), data))
        self.launch(keyed=False)
        self.wait_for_tree(["普通区", "一服"])
        self.wait_for_status(READY)
        self.assertEqual((self.client / "a.dat").read_bytes(), data)
        self.assertFalse(self.serial_file.exists())

    def test_signed_list_through_the_blog_channel_verifies(self):
        data = b"blog patch " * 1000
        document = self.published("博客区", "a.dat", self.serve("a.dat", data), data, serial=77)
        post = "<br>\n".join("&nbsp;" * (len(line) - len(line.lstrip())) + html.escape(line.lstrip())
                             for line in document.decode("utf-8").splitlines())
        page = ("<html><head><title>博客</title></head><body><div class=nav>首页</div>"
                f"<div class=post><p>服务器列表</p><div>$BEGIN<br>\n{post}<br>\n$END</div></div>"
                "</body></html>").encode("gbk")
        (self.site / "post.html").write_bytes(page)
        prefix = self.server.url + "/"
        self.launch(list_url=f"{self.base}/post.html", ini=f"[Questgate]\nblog_prefix = {prefix}\n")
        self.wait_for_tree(["博客区", "一服"])
        self.wait_for_status(READY)
        self.assertEqual((self.client / "a.dat").read_bytes(), data)
        self.assertEqual(self.serial_file.read_bytes(), b"77\r\n")
