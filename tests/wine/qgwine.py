"""Helpers for the Wine tests: prefixes, running Windows programs, qgdrive,
fixtures (client folders, branded launchers) and local servers.

Every Windows program runs through /usr/lib/wine/wine64 under a time-out;
32-bit programs (the i686 build) run in the same prefixes through Wine's
32-bit half when the machine can execute i386 code (see i686_problem()).
A prefix template is made once per build directory; each test class works
in a fresh copy with a wineserver of its own.
"""

import contextlib
import fcntl
import functools
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path
from xml.sax.saxutils import escape, quoteattr

ROOT = Path(__file__).resolve().parents[2]


def _build_dir():
    value = os.environ.get("QG_BUILD_DIR", "build")
    path = Path(value)
    return path if path.is_absolute() else ROOT / path


BUILD_DIR = _build_dir()
WIN64_DIR = BUILD_DIR / "win64"
NATIVE_DIR = BUILD_DIR / "native"
LAUNCHER = WIN64_DIR / "questgate.exe"
QGDRIVE = WIN64_DIR / "qgdrive.exe"
QGTOOL = NATIVE_DIR / "qgtool"
TEMPLATE = BUILD_DIR / "wine-template"

WINE = "/usr/lib/wine/wine64"
WINE32 = "/usr/lib/wine/wine"
WINESERVER = "/usr/lib/wine/wineserver"


class Build:
    """One Windows build tree: the launcher and the test game client. (The
    x86_64 qgdrive drives the launchers of both.)"""

    def __init__(self, name, tree):
        self.name = name
        self.dir = BUILD_DIR / tree
        self.launcher = self.dir / "questgate.exe"
        self.testclient = self.dir / "testclient.exe"

    def __repr__(self):
        return f"Build({self.name})"


X86_64 = Build("x86_64", "win64")
I686 = Build("i686", "win32")

# Seconds a program of the Windows side may run unless a caller says more.
DEFAULT_TIMEOUT = 30

# Programs Wine starts in every prefix; everything else is ours to end.
_WINE_SYSTEM_PROGRAMS = {
    "services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe", "rpcss.exe",
    "explorer.exe", "conhost.exe", "tabtip.exe", "wineboot.exe",
}

# The fifteen data files every client folder holds (one name per row; the
# launcher accepts ".wil" or ".wzl").
CLIENT_DATA_FILES = [
    "Prguse", "Prguse2", "Prguse3", "Tiles", "SmTiles", "Objects2", "Objects",
    "Objects3", "Objects5", "npc", "mmap", "MagIcon", "Hum", "Effect", "Dragon",
]
RESOURCE_PACK = "Resource/Data/Prguse.pak"


class WineError(Exception):
    pass


def md5(data):
    """The digest text of `data` (bytes), as lists and the launcher write it."""
    return hashlib.md5(data).hexdigest()


class Completed:
    """The end of a program: its status and its output as text."""

    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr


def run_captured(cmd, env, timeout, cwd=None):
    """Runs `cmd` to its end and returns Completed, or raises WineError when
    it outlives `timeout` seconds.

    Output goes through files, not pipes: the first Wine program of a prefix
    starts Wine's services, which inherit its output handles and keep a
    pipe open long after the program has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise WineError(f"{' '.join(map(str, cmd))} did not end within {timeout} s")
        out.seek(0)
        err.seek(0)
        return Completed(proc.returncode, out.read().decode("utf-8", errors="replace"),
                         err.read().decode("utf-8", errors="replace"))


class Program:
    """A program started in the background; its output goes to files."""

    def __init__(self, cmd, env, cwd, log_dir):
        log_dir.mkdir(parents=True, exist_ok=True)
        fd, name = tempfile.mkstemp(prefix="program-", dir=log_dir)
        os.close(fd)
        self.stdout_path = Path(name + ".out")
        self.stderr_path = Path(name + ".err")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        self.pid = self.proc.pid

    def poll(self):
        return self.proc.poll()

    def wait(self, timeout=None):
        return self.proc.wait(timeout=timeout)

    def kill(self):
        if self.proc.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                self.proc.kill()
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.proc.wait(timeout=10)

    def stdout(self):
        return self.stdout_path.read_text(encoding="utf-8", errors="replace")

    def stderr(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")


def wine_env(prefix=None, home=None):
    """The environment of every Wine process: quiet, no Mono/Gecko prompts,
    no menu entries in $HOME, UTF-8 command lines."""
    env = dict(os.environ)
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
    env["LANG"] = "C.UTF-8"
    env["LC_ALL"] = "C.UTF-8"
    if prefix is not None:
        env["WINEPREFIX"] = str(prefix)
    if home is not None:
        env["HOME"] = str(home)
    return env


def wait_for(predicate, timeout=10.0, interval=0.05, message="condition"):
    """Polls `predicate` until it returns something true; returns that value.
    Raises AssertionError naming `message` when `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout:g} s waiting for {message}")
        time.sleep(interval)


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wine_path(path):
    """The Windows form of a Linux path (Z: is the whole file system)."""
    return "Z:" + str(Path(path).absolute()).replace("/", "\\")


def require_built(*paths):
    missing = [str(p) for p in paths if not Path(p).exists()]
    if missing:
        raise WineError("missing " + ", ".join(missing) + "; build first (scripts/build native win64)")


# ---------------------------------------------------------------------------
# Prefix template
# ---------------------------------------------------------------------------

def _run_quiet(args, env, timeout, what):
    done = run_captured(args, env, timeout)
    if done.returncode != 0:
        raise WineError(f"{what} failed ({done.returncode}): {(done.stdout + done.stderr)[-2000:]}")
    return done


@functools.cache
def i686_problem():
    """Why 32-bit Windows programs cannot run on this machine, or None when
    they can: Wine's 32-bit loader must be installed and the kernel must
    execute it (natively, or through an emulator registered with binfmt_misc,
    which scripts/setup does)."""
    if not Path(WINE32).exists():
        return f"{WINE32} is missing (wine32:i386; scripts/setup installs it)"
    try:
        done = subprocess.run([WINE32, "--version"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=60)
    except OSError as e:
        return f"the kernel does not run i386 programs ({e}); scripts/setup registers qemu-i386 as root"
    except subprocess.TimeoutExpired:
        return f"{WINE32} --version did not end within 60 s"
    if done.returncode != 0:
        return f"{WINE32} --version failed ({done.returncode}): {done.stderr.decode(errors='replace').strip()}"
    return None


# Dialogs and message boxes use these faces; Wine's own have no Chinese
# characters, so texts would show as boxes.
_CJK_FONT = "WenQuanYi Micro Hei"
_DIALOG_FACES = ("Tahoma", "MS Shell Dlg", "MS Shell Dlg 2")
# The 32-bit system DLLs: half the prefix, written only when Wine updates it.
_SHARED_32BIT_DLLS = Path("drive_c/windows/syswow64")


def _make_user_folders_real(prefix):
    """A fresh prefix links Desktop, Documents, ... to $HOME; tests need
    folders of their own inside the prefix."""
    users = Path(prefix) / "drive_c" / "users"
    for user in users.iterdir():
        if not user.is_dir():
            continue
        for entry in user.iterdir():
            if entry.is_symlink():
                entry.unlink()
                entry.mkdir()


def _template_stamp(version):
    """What a template must record to be reused: the Wine that made it and
    whether it runs 32-bit programs."""
    return f"{version}\n32-bit: {'no' if i686_problem() else 'yes'}\n"


def ensure_template():
    """Makes $QG_BUILD_DIR/wine-template once; concurrent callers wait for
    the first one under a lock file. Returns its path. The template is a
    64-bit prefix with 32-bit support when the machine runs 32-bit code."""
    BUILD_DIR.mkdir(parents=True, exist_ok=True)
    lock_path = BUILD_DIR / "wine-template.lock"
    with open(lock_path, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        version = subprocess.run([WINE, "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 timeout=60).stdout.decode().strip()
        stamp = TEMPLATE / ".complete"
        # A template of another Wine would be upgraded by every test: make it anew.
        if stamp.exists() and stamp.read_text() == _template_stamp(version):
            return TEMPLATE
        work = BUILD_DIR / "wine-template.tmp"
        shutil.rmtree(work, ignore_errors=True)
        home = Path(tempfile.mkdtemp(prefix="qgwine-home-"))
        try:
            env = wine_env(work, home)

            def wine_reg_add(key, name, kind, data):
                _run_quiet(["timeout", "-k", "5", "60", WINE, "reg", "add", key, "/v", name, "/t", kind, "/d", data,
                            "/f"], env, 70, f"reg add {name}")

            _run_quiet(["timeout", "-k", "5", "240", WINE, "wineboot", "-i"], env, 250, "wineboot -i")
            # Without a window manager, closing a window waits 2 s unless
            # Wine manages no windows itself.
            wine_reg_add(r"HKCU\Software\Wine\X11 Driver", "Managed", "REG_SZ", "N")
            # A crashing program ends instead of waiting behind a crash dialog.
            wine_reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", "0")
            for face in _DIALOG_FACES:
                wine_reg_add(r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes", face, "REG_SZ",
                             _CJK_FONT)
            _run_quiet(["timeout", "-k", "5", "60", WINESERVER, "-w"], env, 70, "wineserver -w")
            _make_user_folders_real(work)
            (work / ".complete").write_text(_template_stamp(version))
            shutil.rmtree(TEMPLATE, ignore_errors=True)
            work.rename(TEMPLATE)
        finally:
            shutil.rmtree(home, ignore_errors=True)
        return TEMPLATE


def copy_template(dest):
    """A prefix at `dest` (which must not exist), copied from the template.
    The 32-bit system DLLs are hard links to the template's: copying them
    would double the time of every copy, and nothing writes them."""
    template = ensure_template()
    dest = Path(dest)
    dest.mkdir(parents=True)
    packer = subprocess.Popen(["tar", "-C", str(template), f"--exclude=./{_SHARED_32BIT_DLLS}", "-cf", "-", "."],
                              stdout=subprocess.PIPE)
    unpacked = subprocess.run(["tar", "-C", str(dest), "-xf", "-"], stdin=packer.stdout, timeout=300)
    packer.stdout.close()
    if packer.wait(timeout=60) != 0 or unpacked.returncode != 0:
        raise WineError(f"copying the prefix template {template} to {dest} failed")
    shared = template / _SHARED_32BIT_DLLS
    if shared.is_dir():
        linked = subprocess.run(["cp", "-al", str(shared), str(dest / _SHARED_32BIT_DLLS)],
                                stderr=subprocess.DEVNULL, timeout=120)
        if linked.returncode != 0:  # another file system: copy after all
            shutil.rmtree(dest / _SHARED_32BIT_DLLS, ignore_errors=True)
            subprocess.run(["cp", "-a", str(shared), str(dest / _SHARED_32BIT_DLLS)], check=True, timeout=300)
    return dest


# ---------------------------------------------------------------------------
# A prefix of one's own
# ---------------------------------------------------------------------------

class DriveResult:
    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.json = json.loads(stdout) if stdout.strip() else None

    def __repr__(self):
        return f"DriveResult(rc={self.returncode}, stdout={self.stdout!r}, stderr={self.stderr!r})"


class WinePrefix:
    """A copy of the template with its own wineserver, under `base`."""

    def __init__(self, base):
        self.base = Path(base)
        self.path = self.base / "prefix"
        self.home = self.base / "home"
        self.home.mkdir(parents=True, exist_ok=True)
        copy_template(self.path)
        self.env = wine_env(self.path, self.home)
        self._started = []
        # Keep the server alive between programs: starts then take 50 ms.
        # (It runs on in the background: no pipes to wait on.)
        subprocess.run([WINESERVER, "-p"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL, timeout=30, check=True)

    # -- programs -----------------------------------------------------------

    def run(self, program, *args, timeout=DEFAULT_TIMEOUT, cwd=None, check=False):
        """Runs a Windows program to its end; returns Completed."""
        cmd = ["timeout", "-k", "5", str(timeout), WINE, str(program), *map(str, args)]
        done = run_captured(cmd, self.env, timeout + 10, cwd=cwd)
        if check and done.returncode != 0:
            raise WineError(f"{program} {' '.join(map(str, args))} failed ({done.returncode}): {(done.stdout + done.stderr).strip()}")
        return done

    def start(self, program, *args, cwd=None, timeout=120, extra_env=None):
        """Starts a Windows program in the background; it is ended by
        kill_programs() or after `timeout` seconds. `extra_env` adds to the
        prefix's environment for this program only. Returns a Program."""
        cmd = ["timeout", "-k", "5", str(timeout), WINE, str(program), *map(str, args)]
        program = Program(cmd, {**self.env, **(extra_env or {})}, cwd, self.base / "logs")
        self._started.append(program)
        return program

    def start_launcher(self, exe, cwd, *args, timeout=120, extra_env=None):
        """Starts a launcher from its client folder `cwd` (the launcher takes
        the current directory as its client folder)."""
        return self.start(exe, *args, cwd=cwd, timeout=timeout, extra_env=extra_env)

    def drive(self, *args, timeout=10, check=True):
        """Runs qgdrive with `--timeout`; returns a DriveResult whose .json
        holds the parsed output. With check, a failure raises
        AssertionError carrying qgdrive's message."""
        cmd = [WINE, str(QGDRIVE), *map(str, args), "--timeout", str(timeout)]
        limit = timeout + 20
        try:
            done = run_captured(["timeout", "-k", "5", str(limit), *cmd], self.env, limit + 10)
        except WineError:
            raise AssertionError(f"qgdrive {' '.join(map(str, args))} hung")
        result = DriveResult(done.returncode, done.stdout, done.stderr)
        if check and result.returncode != 0:
            raise AssertionError(f"qgdrive {' '.join(map(str, args))} failed ({result.returncode}): "
                                 f"{result.stderr.strip()}")
        return result

    def dump(self, window=None, timeout=10, **kwargs):
        """The parsed output of `qgdrive dump`."""
        args = ["dump"] + (["--window", window] if window else [])
        return self.drive(*args, timeout=timeout, **kwargs).json

    def controls(self, window="FormMain", timeout=10):
        """Controls of one window by name, from a dump."""
        dump = self.dump(window, timeout=timeout)
        if not dump["windows"]:
            raise AssertionError(f"no window {window}")
        return {c["name"]: c for c in dump["windows"][0]["controls"]}

    def windows_programs(self, name=None):
        """PIDs of Windows programs running in this prefix, besides Wine's own
        (only those whose file is called `name`, in any letter case, when
        given)."""
        found = []
        only = name.lower() if name is not None else None
        marker = f"WINEPREFIX={self.path}".encode()
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                environ = (entry / "environ").read_bytes().split(b"\0")
                cmdline = (entry / "cmdline").read_bytes().split(b"\0")
            except OSError:
                continue
            if marker not in environ or not cmdline or not cmdline[0]:
                continue
            program = cmdline[0]
            # A 32-bit program runs in the emulator: "qemu-i386 .../wine PROGRAM ...".
            if program.rsplit(b"/", 1)[-1].startswith(b"qemu-") and len(cmdline) > 2:
                program = cmdline[2]
            name = program.decode(errors="replace").replace("\\", "/").rsplit("/", 1)[-1].lower()
            if not name.endswith(".exe") or name in _WINE_SYSTEM_PROGRAMS:
                continue
            if only is not None and name != only:
                continue
            found.append(int(entry.name))
        return found

    def kill_programs(self):
        """Ends every program started here, including ones they started."""
        for program in self._started:
            program.kill()
        self._started.clear()

        def none_left():
            # Killed again and again: a program killed while it started
            # another (a launcher handing over) leaves that one behind.
            pids = self.windows_programs()
            for pid in pids:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)
            return not pids
        wait_for(none_left, timeout=10, message="the prefix's programs to end")

    def close(self):
        self.kill_programs()
        for flag in ("-k", "-w"):
            with contextlib.suppress(Exception):
                subprocess.run([WINESERVER, flag], env=self.env, timeout=30, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    # -- the prefix's folders and registry ------------------------------------

    @property
    def desktop(self):
        """The current user's Desktop folder (a real folder in the prefix)."""
        users = self.path / "drive_c" / "users"
        for user in sorted(users.iterdir()):
            if user.name != "Public" and (user / "Desktop").is_dir():
                return user / "Desktop"
        raise WineError("no Desktop folder in the prefix")

    # Registry views: None for the 64-bit one (what 64-bit programs see),
    # "32" for the one of 32-bit programs.
    @staticmethod
    def _view(view):
        return [f"/reg:{view}"] if view else []

    def reg_add(self, key, name, kind, data, view=None):
        self.run("reg", "add", key, "/v", name, "/t", kind, "/d", str(data), "/f", *self._view(view), check=True)

    def reg_delete(self, key, view=None):
        self.run("reg", "delete", key, "/f", *self._view(view))

    def reg_query(self, key, name, view=None):
        """The value's data as reg prints it, or None when missing."""
        done = self.run("reg", "query", key, "/v", name, *self._view(view))
        if done.returncode != 0:
            return None
        for line in done.stdout.splitlines():
            parts = line.split(None, 2)
            if len(parts) >= 2 and parts[0] == name and parts[1].startswith("REG_"):
                return parts[2].strip() if len(parts) == 3 else ""
        return None


# ---------------------------------------------------------------------------
# Fixtures
# ---------------------------------------------------------------------------

def make_client_dir(path, pack=False, form="wil", with_map_wav=True, skip=()):
    """A client folder the launcher accepts: the fifteen data files under
    "data" (in form "wil" or "wzl"), optionally the resource pack, and the
    "Map" and "Wav" folders a real client has. Names in `skip` are left out."""
    path = Path(path)
    data = path / "data"
    data.mkdir(parents=True, exist_ok=True)
    for name in CLIENT_DATA_FILES:
        if name not in skip:
            (data / f"{name}.{form}").write_bytes(b"test data " + name.encode())
    if with_map_wav:
        (path / "Map").mkdir(exist_ok=True)
        (path / "Wav").mkdir(exist_ok=True)
    if pack:
        pack_path = path / RESOURCE_PACK
        pack_path.parent.mkdir(parents=True, exist_ok=True)
        pack_path.write_bytes(b"resource pack")
    return path


def update_item(name, fname, url, check=1, sdir="", md5_list="", id="", zip=False, album=False):
    """One update item of a readable list (make-list encodes it); `zip`
    for a RAR archive to extract, `album` for a file published as a photo
    album (url: the album's address)."""
    attributes = {"SDir": sdir, "FName": fname, "DUrl": url, "ZIP": "1" if zip else "0", "Check": str(check),
                  "DType": "1" if album else "0",
                  "Date": "0", "VAR": "0", "MD5": md5_list, "ID": id}
    text = " ".join(f"{key}={quoteattr(value)}" for key, value in attributes.items())
    return f"<Item {text}>{escape(name)}</Item>"


_PLAIN_LIST = """<?xml version="1.0" encoding="UTF-8"?>
<List>
  <ServerList>
    <Group Name="{group}" Expanded="1">
      <Server Name="一服"><Entry Addrs="127.0.0.1" Port="{port}">入口</Entry></Server>
    </Group>
  </ServerList>
  <Url/>
  <UpDate>{items}</UpDate>
</List>
"""


def plain_list(group, items, port=None):
    """A readable server list: one group with one server, and `items`."""
    return _PLAIN_LIST.format(group=escape(group), port=port or free_port(), items="".join(items))


def brand(out, title, list_url, network_id, file_version=None, client=None, source=None, public_key=None):
    """Brands a copy of the built launcher with `qgtool brand`; returns `out`.
    With `public_key` the launcher takes only lists signed with its secret key."""
    require_built(QGTOOL, source or LAUNCHER)
    out = Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    cmd = [str(QGTOOL), "brand", str(source or LAUNCHER), str(out), "--title", title, "--list-url", list_url,
           "--network-id", str(network_id)]
    if file_version:
        cmd += ["--file-version", file_version]
    if client:
        cmd += ["--client", str(client)]
    if public_key:
        cmd += ["--public-key", public_key]
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if done.returncode != 0:
        raise WineError(f"qgtool brand failed: {done.stderr.decode(errors='replace')}")
    return out


_CONFIG_KEY = "OriginalFilename".encode("utf-16-le") + b"\0\0"


def _config_span(data):
    """Start and capacity (in bytes, without the terminator) of the
    "OriginalFilename" value of a version resource. The String block starts
    6 bytes before its key with wLength, wValueLength (in WCHARs, with the
    terminator) and wType; the value follows the key, aligned to 4 bytes."""
    key = data.find(_CONFIG_KEY)
    if key < 6:
        raise WineError("no OriginalFilename in the file")
    header = key - 6
    value_chars = int.from_bytes(data[header + 2:header + 4], "little")
    start = key + len(_CONFIG_KEY)
    start = header + ((start - header + 3) & ~3)
    return start, max(value_chars - 1, 0) * 2


def read_config(exe):
    """The configuration string of a launcher file."""
    data = Path(exe).read_bytes()
    start, length = _config_span(data)
    text = data[start:start + length].decode("utf-16-le", errors="surrogatepass")
    return text.split("\0", 1)[0]


def patch_config(exe, text):
    """Overwrites the configuration string in place with `text` (a str, at
    most as long as the current one; the rest is filled with NULs, which end
    the string). Lets tests make configurations the brand tool refuses."""
    path = Path(exe)
    data = bytearray(path.read_bytes())
    start, length = _config_span(data)
    encoded = text.encode("utf-16-le", errors="surrogatepass")
    if len(encoded) > length:
        raise WineError(f"configuration of {len(encoded)} bytes does not fit in {length}")
    data[start:start + length] = encoded + b"\0" * (length - len(encoded))
    path.write_bytes(bytes(data))


class SilentServer:
    """A port on 127.0.0.1 that takes connections and never answers: a
    server that keeps a client waiting."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)  # the kernel completes the handshakes; nobody reads
        self.port = self.sock.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# ---------------------------------------------------------------------------
# Web servers on 127.0.0.1: nginx, Apache
# ---------------------------------------------------------------------------

class _ServerProcess:
    """A web server in the foreground on a free port of 127.0.0.1, with its
    configuration, pid and logs in a temporary folder (self.dir); stopped
    and cleaned up by stop()."""

    name = "server"

    def __init__(self, root, port=None):
        self.root = Path(root)
        self.port = port or free_port()
        self.dir = Path(tempfile.mkdtemp(prefix=f"qgwine-{self.name}-"))
        self.url = f"http://127.0.0.1:{self.port}"
        self.error_log = self.dir / "error.log"
        self.access_log = self.dir / "access.log"
        self.proc = None

    def requests(self):
        """Lines of the access log."""
        return self.access_log.read_text(errors="replace").splitlines() if self.access_log.exists() else []

    def _start(self, cmd, **popen_args):
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, **popen_args)
        try:
            wait_for(self._listening, timeout=10, message=f"{self.name} on port {self.port}")
        except (AssertionError, WineError) as e:
            log = self.error_log.read_text(errors="replace") if self.error_log.exists() else ""
            self.stop()
            raise WineError(f"{self.name} did not start: {e}\n{log}")

    def _listening(self):
        if self.proc.poll() is not None:
            raise WineError(f"{self.name} ended: " + self.proc.stderr.read().decode(errors="replace"))
        with socket.socket() as s:
            s.settimeout(0.2)
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)
        if self.proc is not None and self.proc.stderr:
            self.proc.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class Nginx(_ServerProcess):
    """An nginx serving `root` on a free port of 127.0.0.1 (https only with a
    `tls` certificate and key). `extra_server` and `extra_http` are added to
    the configuration as they are."""

    name = "nginx"

    def __init__(self, root, extra_server="", extra_http="", port=None, tls=None):
        super().__init__(root, port)
        listen = f"127.0.0.1:{self.port}"
        if tls:
            # (certificate, key): https only.
            self.url = f"https://127.0.0.1:{self.port}"
            listen += " ssl"
            extra_server += f"\n        ssl_certificate {tls[0]};\n        ssl_certificate_key {tls[1]};"
        # As root, workers would switch to "nobody", who cannot read our
        # temporary folders.
        user = "user root;" if os.geteuid() == 0 else ""
        temp = self.dir / "temp"
        temp.mkdir()
        config = f"""
{user}
daemon off;
worker_processes 1;
pid {self.dir}/nginx.pid;
error_log {self.error_log} info;
events {{ worker_connections 64; }}
http {{
    access_log {self.access_log};
    client_body_temp_path {temp}/body;
    proxy_temp_path {temp}/proxy;
    fastcgi_temp_path {temp}/fastcgi;
    uwsgi_temp_path {temp}/uwsgi;
    scgi_temp_path {temp}/scgi;
    types {{ text/html html htm; text/xml xml; text/plain txt; image/jpeg jpg; }}
    default_type application/octet-stream;
    {extra_http}
    server {{
        listen {listen};
        root {self.root};
        {extra_server}
    }}
}}
"""
        self.config = self.dir / "nginx.conf"
        self.config.write_text(config)
        self._start(["nginx", "-e", str(self.error_log), "-p", str(self.dir), "-c", str(self.config)])


APACHE_MODULES = Path("/etc/apache2/mods-enabled")


class Apache(_ServerProcess):
    """Apache with Debian's enabled modules (mod_deflate among them, which
    compresses text types) serving `root` on a free port of 127.0.0.1, as an
    operator without privileges runs it: started by root, it runs as
    "nobody", and `root` with the folders above it is made readable for all.
    Its access log (`log`, else self.access_log) has a line
    "PATH STATUS range=RANGE encoding=CONTENT-ENCODING" per answer."""

    name = "apache"

    @staticmethod
    def available():
        return shutil.which("apache2") is not None and APACHE_MODULES.is_dir()

    def __init__(self, root, log=None, port=None):
        super().__init__(root, port)
        log = Path(log or self.access_log)
        config = f"""
ServerRoot /etc/apache2
IncludeOptional {APACHE_MODULES}/*.load
IncludeOptional {APACHE_MODULES}/*.conf
Listen 127.0.0.1:{self.port}
ServerName 127.0.0.1
PidFile {self.dir}/apache.pid
DefaultRuntimeDir {self.dir}
ErrorLog {self.error_log}
LogFormat "%U %>s range=%{{Range}}i encoding=%{{Content-Encoding}}o" site
CustomLog {log} site
DocumentRoot "{self.root}"
<Directory "{self.root}">
  Require all granted
</Directory>
"""
        self.config = self.dir / "apache.conf"
        self.config.write_text(config)
        popen_args = {}
        if os.geteuid() == 0:
            for folder in [self.root, *self.root.parents]:
                if folder in (Path("/tmp"), Path("/")):
                    break
                folder.chmod(folder.stat().st_mode | 0o055)
            uid, gid = _nobody()
            log.touch()
            os.chown(log, uid, gid)
            os.chown(self.dir, uid, gid)
            popen_args = {"user": uid, "group": gid}
        # -X: one process, in the foreground.
        self._start(["apache2", "-X", "-f", str(self.config)], **popen_args)


def _nobody():
    import pwd
    entry = pwd.getpwnam("nobody")
    return entry.pw_uid, entry.pw_gid


# ---------------------------------------------------------------------------
# A certificate authority of the test's own
# ---------------------------------------------------------------------------

MACHINE_CA_STORE = Path("/usr/local/share/ca-certificates")
_NEW_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


class TestCa:
    """A certificate authority made with openssl in `folder`, and the server
    certificates it issues (issue() gives (certificate, key) paths)."""

    def __init__(self, folder):
        self.dir = Path(folder)
        self.dir.mkdir(parents=True, exist_ok=True)
        self.certificate = self.dir / "ca.crt"
        self.key = self.dir / "ca.key"
        self._trusted = None
        self._openssl("req", "-x509", *_NEW_KEY, "-keyout", self.key, "-out", self.certificate, "-days", "2",
                      "-subj", "/CN=Questgate Test CA")

    def issue(self, name, alt_names):
        """A server certificate for the subjectAltName `alt_names`. Wine
        matches an address's host against the DNS names only: a certificate
        for 127.0.0.1 names it as "IP:127.0.0.1,DNS:127.0.0.1"."""
        base = self.dir / name
        Path(f"{base}.ext").write_text(f"subjectAltName={alt_names}\nbasicConstraints=CA:FALSE\n")
        self._openssl("req", *_NEW_KEY, "-keyout", f"{base}.key", "-out", f"{base}.csr", "-subj", f"/CN={name}")
        self._openssl("x509", "-req", "-in", f"{base}.csr", "-CA", self.certificate, "-CAkey", self.key,
                      "-CAcreateserial", "-days", "2", "-extfile", f"{base}.ext", "-out", f"{base}.crt")
        return Path(f"{base}.crt"), Path(f"{base}.key")

    def trust_on_machine(self):
        """Adds the authority to the machine's certificate store, which
        Wine's WinINet trusts (at once, in running prefixes too). Needs root;
        undo with untrust_on_machine."""
        if os.geteuid() != 0:
            raise WineError("not run: trusting a test certificate authority needs root")
        self._trusted = MACHINE_CA_STORE / f"questgate-test-{os.getpid()}-{self.dir.name}.crt"
        shutil.copyfile(self.certificate, self._trusted)
        _run_quiet(["update-ca-certificates"], os.environ, 120, "update-ca-certificates")

    def untrust_on_machine(self):
        if self._trusted is None:
            return
        self._trusted.unlink(missing_ok=True)
        self._trusted = None
        _run_quiet(["update-ca-certificates", "--fresh"], os.environ, 120, "update-ca-certificates")

    @staticmethod
    def _openssl(*args):
        done = subprocess.run(["openssl", *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=60)
        if done.returncode != 0:
            raise WineError("openssl failed: " + done.stdout.decode(errors="replace"))


# ---------------------------------------------------------------------------
# Test case base
# ---------------------------------------------------------------------------

# Client folders of any name: one whose path has no GBK form, and a GBK one.
NO_GBK_FOLDER = "Muñoz/Nguyễn 한 🎮/client"
GBK_FOLDER = "游戏/云海"


class WineTestCase(unittest.TestCase):
    """Each class gets a fresh prefix (self.wine) and a temporary folder
    (self.tmp, one per test); programs a test started end after it.
    `build` is the build under test (its launcher: self.brand). A class
    that runs any 32-bit program says so in `runs_32bit`; on a machine that
    cannot run them, it fails as not run."""

    build = X86_64
    runs_32bit = False

    @classmethod
    def setUpClass(cls):
        if cls.runs_32bit or cls.build is I686:
            problem = i686_problem()
            if problem:
                raise WineError(f"not run: 32-bit programs cannot run here: {problem}")
        require_built(QGDRIVE, cls.build.launcher)
        cls.class_dir = Path(tempfile.mkdtemp(prefix="qgwine-"))
        try:
            cls.wine = WinePrefix(cls.class_dir)
            # Start Wine's services now, not inside the first test.
            cls.wine.run(QGDRIVE, "--help", check=True)
        except BaseException:
            # tearDownClass does not run after a failed setUpClass.
            if getattr(cls, "wine", None) is not None:
                cls.wine.close()
            shutil.rmtree(cls.class_dir, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()
        shutil.rmtree(cls.class_dir, ignore_errors=True)

    @classmethod
    def silent_server(cls):
        """A SilentServer for the whole class, closed after it."""
        server = SilentServer()
        cls.addClassCleanup(server.close)
        return server

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="test-", dir=self.class_dir))
        self.addCleanup(self.wine.kill_programs)

    def brand(self, out, title, list_url, network_id, **kwargs):
        """A launcher of the build under test branded like brand() does."""
        return brand(out, title, list_url, network_id, source=self.build.launcher, **kwargs)

    def ended(self, proc, timeout=10):
        """Waits for a started program to end; returns its exit status."""
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"program did not end within {timeout} s")

    # -- what a player sees of the main window --------------------------------

    def wait_for_status(self, text, timeout=30):
        self.wine.drive("wait", "LabelLog", "--text", text, timeout=timeout)

    def tree_texts(self):
        items = self.wine.controls().get("TreeViewServer", {}).get("items") or []
        return [item["text"] for item in items]

    def wait_for_tree(self, expected, timeout=30):
        wait_for(lambda: self.tree_texts() == expected, timeout=timeout, interval=0.2,
                 message=f"the tree to show {expected}")

    def wait_for_pass_end(self, group, timeout=30):
        """Servers can be chosen once the full pass has ended: choosing the
        group takes only then (and puts a text of its own on the status line)."""
        wait_for(lambda: self.wine.drive("select-tree", group, timeout=5, check=False).json == {
            "tree": "TreeViewServer", "item": group, "selected": True}, timeout=timeout, interval=0.2,
            message="the end of the update pass")


class SiteTestCase(WineTestCase):
    """A launcher against the class's web server (self.server: nginx, or
    what a subclass's start_server starts): each test gets a folder of its
    own on the server (self.site, at self.base) and a client folder
    (self.client); the server logs the path, status, Range header and
    Content-Encoding of every answer. From nginx, files ending in .slow come
    at 100 KB/s: a pass that lasts."""

    @classmethod
    def start_server(cls, www, log):
        return Nginx(www, extra_http="log_format site '$uri $status range=$http_range "
                                     "encoding=$sent_http_content_encoding';",
                     extra_server=f"access_log {log} site;\n"
                                  "location ~ \\.slow$ { limit_rate 100k; }")

    # Where each test's client folder lies below its temporary folder.
    client_folder = "client"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.www = cls.class_dir / "www"
        cls.www.mkdir()
        cls.log = cls.class_dir / "requests.log"
        cls.server = cls.start_server(cls.www, cls.log)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.site = self.www / self.tmp.name
        self.site.mkdir()
        self.base = f"{self.server.url}/{self.tmp.name}"
        self.client = make_client_dir(self.tmp / self.client_folder)

    def publish_list(self, group, items):
        """Publishes a list of one server in `group` with `items` at
        self.base + "/list.txt", as make-list writes it."""
        plain = self.tmp / "list.xml"
        plain.write_text(plain_list(group, items), encoding="utf-8")
        subprocess.run([str(QGTOOL), "make-list", str(plain), str(self.site / "list.txt"), "--markers"],
                       check=True, timeout=30)

    def serve(self, name, data):
        """Puts `data` on the server; returns its address."""
        (self.site / name).write_bytes(data)
        return f"{self.base}/{name}"

    def answers(self, name):
        """(status, range, content encoding) of every answer for the served
        file `name` ("-" for no header)."""
        path = f"/{self.tmp.name}/{name}"
        lines = self.log.read_text().splitlines() if self.log.exists() else []
        found = []
        for line in lines:
            uri, status, range_, encoding = line.split(" ")
            if uri == path:
                found.append((int(status), range_.removeprefix("range="), encoding.removeprefix("encoding=")))
        return found

    def requests(self, name):
        """(status, range) of every request for the served file `name`."""
        return [(status, range_) for status, range_, _ in self.answers(name)]

    def wait_for_requests(self, name, count, timeout=30):
        """The requests for `name` once there are `count` of them (the
        server writes a line when it has finished the answer)."""
        def logged():
            found = self.requests(name)
            return found if len(found) == count else None
        return wait_for(logged, timeout=timeout, message=f"{count} request(s) for {name} in the server's log")
