"""The real launcher's list step under Wine: the update thread fetches the
server list (plainly or from a blog post), stores what stands between "$BEGIN"
and "$END" in the cache file and tells the main window, which shows it; an
unreachable server leaves the last list in force. The patch step then ends
with the final text."""

import html
import re
import subprocess

from qgwine import QGTOOL, Nginx, WineTestCase, brand, free_port, make_client_dir, require_built

NETWORK_ID = "7400"
READY = "您现在可以进入游戏了！"
WAIT = 30

PLAIN_LIST = """<?xml version="1.0" encoding="UTF-8"?>
<List>
  <ServerList>
    <Group Name="{group}" Expanded="1">
      <Server Name="{server}"><Entry Addrs="127.0.0.1" Port="{port}">入口</Entry></Server>
    </Group>
  </ServerList>
  <Url><Loginframe></Loginframe></Url>
  <UpDate/>
</List>
"""


def rendered(document):
    """What a browser shows of `document` written as text lines of a post:
    each line with its blanks collapsed and trimmed."""
    return b"\n".join(b" ".join(line.split()) for line in document.splitlines())


def cache_bytes(document):
    """The cache file the launcher writes for `document` (bytes): trimmed of
    blanks and control characters, CR LF after every line."""
    text = document.strip(bytes(range(33)))
    return b"".join(line + b"\r\n" for line in text.splitlines()) if text else b""


class ListRetrievalTest(WineTestCase):

    @classmethod
    def setUpClass(cls):
        require_built(QGTOOL)
        super().setUpClass()
        cls.www = cls.class_dir / "www"
        cls.www.mkdir()
        cls.nginx = Nginx(cls.www)

    @classmethod
    def tearDownClass(cls):
        cls.nginx.stop()
        super().tearDownClass()

    def published(self, group, server):
        """The encoded list document for one group with one server (bytes)."""
        plain = self.tmp / f"plain-{group}.xml"
        out = self.tmp / f"published-{group}.xml"
        plain.write_text(PLAIN_LIST.format(group=group, server=server, port=free_port()), encoding="utf-8")
        subprocess.run([str(QGTOOL), "make-list", str(plain), str(out)], check=True, timeout=30)
        return out.read_bytes()

    def launch(self, list_url, ini=None, cached=None):
        client = make_client_dir(self.tmp / "client")
        (client / "Resource").mkdir(exist_ok=True)
        self.cache = client / "Resource" / f"{NETWORK_ID}.xml"
        if cached is not None:
            self.cache.write_bytes(cached)
        if ini is not None:
            (client / "questgate.ini").write_text(ini)
        exe = self.brand(client / "questgate.exe", "云海山庄", list_url, NETWORK_ID)
        self.wine.start_launcher(exe, client)
        self.wine.drive("wait", "FormMain", "--visible", timeout=WAIT)

    def test_plain_list_is_cut_out_of_the_answer(self):
        document = self.published("北区", "一服")
        page = b"<html><body>published list follows\n$BEGIN\n" + document.replace(b"\r\n", b"\n") + \
            b"\n$END\n</body></html>\n"
        (self.www / "plain.txt").write_bytes(page)
        self.launch(self.nginx.url + "/plain.txt")
        self.wait_for_tree(["北区", "一服"])
        self.assertEqual(self.cache.read_bytes(), cache_bytes(document))
        self.wait_for_status(READY)

    def test_blog_address_in_upper_case_is_rendered_first(self):
        document = self.published("博客区", "二服")
        post = "<br>\n".join(html.escape(line) for line in document.decode("utf-8").splitlines())
        page = ("<html><head><title>博客 $BEGIN nothing $END</title>"
                "<script>var decoy = '$BEGIN<b>no</b>$END';</script></head>"
                "<body><div class=nav>首页 | 博文</div>"
                f"<div class=post><p>服务器列表</p><div>$BEGIN<br>\n{post}<br>\n$END</div></div>"
                "</body></html>").encode("gbk")
        blog = self.www / "BLOG"
        blog.mkdir()
        (blog / "POST.HTML").write_bytes(page)
        prefix = self.nginx.url + "/blog/"
        self.launch(self.nginx.url.upper() + "/BLOG/POST.HTML", ini=f"[Questgate]\nblog_prefix = {prefix}\n")
        self.wait_for_tree(["博客区", "二服"])
        self.assertEqual(self.cache.read_bytes(), cache_bytes(rendered(document)))

    def test_unreachable_server_keeps_the_last_list(self):
        document = self.published("旧区", "三服")
        cached = cache_bytes(document)
        self.launch(f"http://127.0.0.1:{free_port()}/list.txt", cached=cached)
        self.wait_for_tree(["旧区", "三服"])
        self.wait_for_status(READY)
        self.assertEqual(self.cache.read_bytes(), cached)

    def test_long_list_stops_at_its_fault_with_what_came_before(self):
        # Long enough to be read on several threads (a group each on a machine
        # of four cores or more): the group behind the fault, read on another
        # thread, must not reach the tree.
        groups, servers = 4, 300
        body = "".join(
            f'<Group Name="区{g}">' + "".join(
                f'<Server Name="服{g}-{s}"><Entry Addrs="127.0.0.{s % 250 + 1}" Port="{7000 + s % 3}">'
                f'入口{s % 3}</Entry></Server>' for s in range(servers)) + "</Group>"
            for g in range(groups))
        plain = self.tmp / "long.xml"
        out = self.tmp / "long-published.xml"
        plain.write_text(f'<?xml version="1.0" encoding="UTF-8"?>\n<List><ServerList>{body}</ServerList>'
                         "<Url/><UpDate/></List>\n", encoding="utf-8")
        subprocess.run([str(QGTOOL), "make-list", str(plain), str(out)], check=True, timeout=30)
        document = out.read_bytes()
        # The entry of the last server of group 2 has addresses that do not
        # decode: that server stays (without the entry), group 3 goes.
        addresses = list(re.finditer(rb'Addrs="[^"]*"', document))
        fault = addresses[3 * servers - 1]
        document = document[:fault.start()] + b'Addrs="!!"' + document[fault.end():]
        (self.www / "long.txt").write_bytes(b"$BEGIN\n" + document + b"\n$END\n")
        self.launch(self.nginx.url + "/long.txt")
        expected = []
        for g in range(3):
            expected.append(f"区{g}")
            expected += [f"服{g}-{s}" for s in range(servers)]
        self.wait_for_tree(expected, timeout=60)
