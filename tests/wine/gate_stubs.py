"""Helpers for the Wine tests of the status probe and the game clients:
login gate stand-ins, server lists written straight into a launcher's cache
file, and starting a launcher up to a chosen server.

The list address of these launchers is a closed port: the list fetch fails
at once, the update pass parses the cached list and ends, and the tree then
takes a choice.
"""

import socket
import subprocess
import threading
from xml.sax.saxutils import quoteattr, escape

from qgwine import QGTOOL, free_port, make_client_dir, require_built, wait_for

WAIT = 30

PROBING = "正在检测服务器状态..."
OPEN = "服务器正常开放..."
CLOSED = "服务器正在维护..."
FAILED_TEXT = "服务器正在维护"
ANSWER_TEXT = "服务器读取数据"
CHOOSE_A_SERVER = "请先选择服务器..."
YELLOW = "#ffff00"
RED = "#ff0000"
LIME = "#00ff00"


class GateStub:
    """A login gate stand-in listening on `host` (any 127.x address). It
    records the bytes each connection sends. Modes:
      "answer"  replies "*" to the first bytes of each connection;
      "silent"  takes connections and never replies;
      "hold"    replies like "answer", but only once release() was called;
      "hangup"  closes each connection without a reply once it has sent.
    reset_all() ends every open connection with a reset."""

    def __init__(self, mode="answer", host="127.0.0.1"):
        self.mode = mode
        self.host = host
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.received = []  # one bytearray per connection, in order of arrival
        self.answered = []  # one bool per connection
        self._conns = []
        self._released = threading.Event()
        self._closing = threading.Event()
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    @property
    def connections(self):
        return len(self.received)

    def release(self):
        self._released.set()

    def _accept(self):
        self.sock.settimeout(0.1)
        while not self._closing.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                index = len(self.received)
                self.received.append(bytearray())
                self.answered.append(False)
                self._conns.append(conn)
            threading.Thread(target=self._serve, args=(conn, index), daemon=True).start()

    def _serve(self, conn, index):
        conn.settimeout(0.05)
        while not self._closing.is_set():
            try:
                data = conn.recv(4096)
                if not data:
                    return
                self.received[index] += data
            except socket.timeout:
                pass
            except OSError:
                return
            if self.mode == "hangup" and self.received[index]:
                conn.close()
                return
            wants_answer = self.mode == "answer" or (self.mode == "hold" and self._released.is_set())
            if wants_answer and self.received[index] and not self.answered[index]:
                try:
                    conn.sendall(b"*")
                except OSError:
                    return
                self.answered[index] = True

    def reset_all(self):
        """Ends every connection with a reset (RST), as a failing gate does."""
        with self._lock:
            for conn in self._conns:
                try:
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                    conn.close()
                except OSError:
                    pass

    def close(self):
        self._closing.set()
        self.sock.close()
        self._thread.join(timeout=5)
        with self._lock:
            for conn in self._conns:
                try:
                    conn.close()
                except OSError:
                    pass


def closed_port():
    """A port nothing listens on: connections to it are refused at once."""
    return free_port()


def plain_list(groups, urls=None, items=""):
    """A readable server list. `groups`: [(group, [(server, [(entry, addrs,
    ports), ...]), ...]), ...]; `urls`: {key: address}; `items`: raw XML of
    update items."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<List>", "  <ServerList>"]
    for group, servers in groups:
        out.append(f'    <Group Name={quoteattr(group)} Expanded="1">')
        for server, entries in servers:
            out.append(f"      <Server Name={quoteattr(server)}>")
            for name, addrs, ports in entries:
                out.append(f"        <Entry Addrs={quoteattr(addrs)} Port={quoteattr(ports)}>{escape(name)}</Entry>")
            out.append("      </Server>")
        out.append("    </Group>")
    out.append("  </ServerList>")
    out.append("  <Url>")
    for key, value in (urls or {}).items():
        out.append(f"    <{key}>{escape(value)}</{key}>")
    out.append("  </Url>")
    out.append(f"  <UpDate>{items}</UpDate>")
    out.append("</List>")
    return "\n".join(out) + "\n"


def write_cached_list(client, network_id, plain, work):
    """Publishes `plain` with qgtool make-list straight into the launcher's
    cache file; returns its path."""
    require_built(QGTOOL)
    source = work / f"plain-{network_id}.xml"
    source.write_text(plain, encoding="utf-8")
    cache = client / "Resource" / f"{network_id}.xml"
    cache.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([str(QGTOOL), "make-list", str(source), str(cache)], check=True, timeout=30)
    return cache


class LauncherRun:
    """A launcher branded for a test network in its own client folder, with
    the list cached and the settings given."""

    def __init__(self, test, network_id, plain, settings="", pack=False, client=None, title="云海山庄",
                 folder="client"):
        self.test = test
        self.wine = test.wine
        self.network_id = network_id
        self.dir = make_client_dir(test.tmp / folder, pack=pack)
        self.cache = write_cached_list(self.dir, network_id, plain, test.tmp)
        (self.dir / "questgate.ini").write_text("[Questgate]\n" + settings)
        self.list_url = f"http://127.0.0.1:{closed_port()}/list.txt"
        self.title = title
        self.exe = test.brand(self.dir / "questgate.exe", title, self.list_url, network_id, client=client)
        self.client_path = self.dir / title
        self.proc = None

    def start(self, extra_env=None):
        self.proc = self.wine.start_launcher(self.exe, self.dir, extra_env=extra_env)
        self.main = self.wine.drive("wait", "FormMain", "--visible", timeout=WAIT).json
        return self

    @property
    def hwnd(self):
        return self.main["hwnd"]

    def controls(self):
        return self.wine.controls()

    def label(self):
        label = self.controls()["LabelLog"]
        return label["text"], label.get("text_color")

    def choose(self, path):
        """Chooses a tree item once the tree takes a choice (after the first
        update pass)."""
        wait_for(lambda: self.try_choose(path), timeout=WAIT, interval=0.2, message=f"{path} to be chosen")

    def try_choose(self, path):
        result = self.wine.drive("select-tree", path, timeout=5, check=False)
        return result.returncode == 0 and bool(result.json) and result.json.get("selected") is True

    def wait_label(self, text, color=None, timeout=15):
        def matches():
            current = self.label()
            return current[0] == text and (color is None or current[1] == color)
        wait_for(matches, timeout=timeout, interval=0.1, message=f"the status line to read {text} ({color})")

    def play_enabled(self):
        return self.controls()["BtnPlay"]["enabled"]
