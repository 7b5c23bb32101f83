"""The launcher's HTTP client for lists and pages (WinINet) under Wine, through
qghttpget against nginx: redirects, gzip, cookies, no cache, error statuses,
the body cap and time-outs."""

import json
import os
import select
import subprocess
import time
from pathlib import Path

from qgwine import WIN64_DIR, WINE, Nginx, SilentServer, WineTestCase, free_port, require_built

HTTPGET = WIN64_DIR / "qghttpget.exe"
MAX_BODY = 16 * 1024 * 1024

SERVER_CONFIG = """
    access_log {log} encodings;
    location = /moved {{ return 302 /list.txt; }}
    location = /moved-twice {{ return 301 /moved; }}
    location = /login {{
        add_header Set-Cookie "x=1; Path=/";
        return 302 /private/list.txt;
    }}
    location /private/ {{
        if ($cookie_x != "1") {{ return 403; }}
    }}
    location /gz/ {{
        gzip on;
        gzip_types *;
        gzip_min_length 0;
    }}
    location = /cached.txt {{ expires 1h; }}
"""
# Which encoding each answer went out with, to prove the client asked for gzip.
HTTP_CONFIG = "log_format encodings '$uri $status $sent_http_content_encoding';"


def decode(line):
    answer = json.loads(line)
    body = bytes.fromhex(answer["hex"])
    assert len(body) == answer["length"]
    return body


class HttpFetchTest(WineTestCase):

    @classmethod
    def setUpClass(cls):
        require_built(HTTPGET)
        super().setUpClass()
        cls.www = cls.class_dir / "www"
        cls.www.mkdir()
        cls.encoding_log = cls.class_dir / "encodings.log"
        cls.nginx = Nginx(cls.www, SERVER_CONFIG.format(log=cls.encoding_log), HTTP_CONFIG)

    @classmethod
    def tearDownClass(cls):
        cls.nginx.stop()
        super().tearDownClass()

    def put(self, name, data):
        path = self.www / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)

    def url(self, path):
        return self.nginx.url + path

    def fetch(self, *paths, timeout=30, options=()):
        """Bodies of the paths, fetched in order by one client in one process."""
        done = self.wine.run(HTTPGET, *options, "--json", *[self.url(p) if p.startswith("/") else p for p in paths],
                             timeout=timeout)
        lines = [l for l in done.stdout.splitlines() if l.strip()]
        self.assertEqual(len(lines), len(paths), done.stdout + done.stderr)
        return [decode(l) for l in lines], done.returncode

    def test_plain_list(self):
        self.put("list.txt", b"$BEGIN\r\n<List/>\r\n$END")
        done = self.wine.run(HTTPGET, self.url("/list.txt"))
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, "$BEGIN\r\n<List/>\r\n$END")

    def test_redirects_are_followed(self):
        self.put("list.txt", "列表 behind a redirect".encode("gbk"))
        bodies, rc = self.fetch("/moved", "/moved-twice")
        self.assertEqual(bodies, ["列表 behind a redirect".encode("gbk")] * 2)
        self.assertEqual(rc, 0)

    def test_gzip_answer_is_decoded(self):
        text = b"".join(b'<Server Name="line %d"/>\r\n' % i for i in range(3000))
        self.put("gz/list.txt", text)
        bodies, rc = self.fetch("/gz/list.txt")
        self.assertEqual(bodies, [text])
        log = self.encoding_log.read_text().splitlines()
        self.assertIn("/gz/list.txt 200 gzip", log)

    def test_cookie_of_an_earlier_answer_is_sent_again(self):
        self.put("private/list.txt", b"members only")
        bodies, rc = self.fetch("/private/list.txt", "/login", "/private/list.txt")
        self.assertEqual(bodies, [b"", b"members only", b"members only"])
        self.assertEqual(rc, 1)  # the first answer was a 403

    def test_changed_file_is_seen_by_the_same_client(self):
        # An interactive client: each address on stdin is answered by a line.
        self.put("cached.txt", b"first list")
        cmd = ["timeout", "-k", "5", "60", WINE, str(HTTPGET), "--stdin"]
        proc = subprocess.Popen(cmd, env=self.wine.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(proc.kill)

        def ask(path):
            proc.stdin.write((self.url(path) + "\n").encode())
            proc.stdin.flush()
            return decode(self.read_line(proc.stdout, 30))

        self.assertEqual(ask("/cached.txt"), b"first list")
        self.put("cached.txt", b"second list, longer")
        self.assertEqual(ask("/cached.txt"), b"second list, longer")
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=30), 0)
        self.assertEqual(sum(1 for l in self.encoding_log.read_text().splitlines() if l.startswith("/cached.txt")),
                         2)

    @staticmethod
    def read_line(stream, timeout):
        deadline = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([stream], [], [], left)[0]:
                raise AssertionError(f"no answer within {timeout} s (got {line!r})")
            chunk = os.read(stream.fileno(), 1 << 16)
            if not chunk:
                raise AssertionError(f"qghttpget ended (got {line!r})")
            line += chunk
        return line.decode()

    def test_error_statuses_give_nothing(self):
        bodies, rc = self.fetch("/missing.txt")
        self.assertEqual(bodies, [b""])
        self.assertEqual(rc, 1)

    def test_bodies_over_the_cap_give_nothing(self):
        self.put("at-cap.bin", b"a" * MAX_BODY)
        self.put("over-cap.bin", b"a" * (MAX_BODY + 1))
        done = self.wine.run(HTTPGET, self.url("/at-cap.bin"), timeout=60)
        self.assertEqual(len(done.stdout), MAX_BODY)
        bodies, rc = self.fetch("/over-cap.bin", timeout=60)
        self.assertEqual(bodies, [b""])

    def test_unreachable_and_silent_servers_give_nothing(self):
        closed = f"http://127.0.0.1:{free_port()}/list.txt"
        with SilentServer() as silent:
            # A server that never answers is given up after the time-out.
            bodies, rc = self.fetch(closed, silent.url + "/list.txt", "not an address", timeout=60,
                                    options=("--timeout", "1500"))
        self.assertEqual(bodies, [b"", b"", b""])
        self.assertEqual(rc, 1)
