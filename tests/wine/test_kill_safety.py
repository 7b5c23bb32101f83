"""The launcher pulled from under its own pass: a full pass with a plain
file, a RAR archive and a new launcher is killed (SIGKILL, as
TerminateProcess or a power cut ends it) at many moments spread over the
whole pass. After each kill every target holds its whole old or its whole
new content, a whole launcher is at the launcher's path, and a restart
finishes the pass with everything new."""

import os
import subprocess
import time

from qgwine import QGTOOL, SiteTestCase, md5, require_built, wait_for
from qgwine import update_item as item

NETWORK_ID = "7801"
TITLE = "断电山庄"
GROUP = "断电区"
READY = "您现在可以进入游戏了！"
NEW_VERSION_LABEL = "Ver 1.0.0.1"
# What the log says when a pass has put every item in place.
READY_LOGGED = "update items are in place"
# Moments spread over the pass at which the launcher is killed (besides the
# moments when a step begins). Each costs the time up to the kill and a whole
# pass to recover, about four seconds here.
KILL_POINTS = 20
WAIT = 60


def pattern(tag, size):
    seed = tag.encode()
    return (seed * (size // len(seed) + 1))[:size]


class KillSafetyTest(SiteTestCase):

    @classmethod
    def setUpClass(cls):
        require_built(QGTOOL)
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.exe = self.client / "questgate.exe"
        self.down = self.client / "Down" / NETWORK_ID
        list_url = self.base + "/list.txt"
        self.old_launcher = self.brand(self.exe, TITLE, list_url, NETWORK_ID).read_bytes()
        self.new_launcher = self.brand(self.tmp / "questgate-1.0.0.1.exe", TITLE, list_url, NETWORK_ID,
                                       file_version="1.0.0.1").read_bytes()
        (self.client / "questgate.ini").write_text("[Questgate]\nlog_detail = 1\n")

        # target (relative to the client folder) -> (old content or None, new content)
        self.targets = {
            "data/Prguse.wil": (pattern("old interface", 150000), pattern("new interface", 150000)),
            # The archive's first entry is the file its Check 1 item looks
            # for: once extracted, the item looks done whatever followed.
            "Resource/Patch/readme.txt": (None, "第一期补丁".encode("gbk")),
            # Large and compressible: the extraction takes a while.
            "Map/Patch.map": (pattern("old map", 1000), pattern("new map", 80_000_000)),
            "Wav/Patch.wav": (pattern("old sound", 1000), pattern("new sound", 40_000_000)),
        }
        source = self.tmp / "rar-source"
        entries = ["Resource/Patch/readme.txt", "Map/Patch.map", "Wav/Patch.wav"]
        for name in entries:
            (source / name).parent.mkdir(parents=True, exist_ok=True)
            (source / name).write_bytes(self.targets[name][1])
        # Served from a name nginx sends slowly, so kills land in downloads too.
        archive_path = self.site / "patch01.rar.slow"
        subprocess.run(["rar", "a", "-idq", "-ma5", str(self.site / "patch01.rar"), *entries], cwd=source,
                       env={**os.environ, "LC_ALL": "C.UTF-8"}, check=True, timeout=120)
        (self.site / "patch01.rar").rename(archive_path)
        archive = archive_path.read_bytes()
        interface = self.targets["data/Prguse.wil"][1]
        self.publish_list(GROUP, [
            item("界面素材", "Prguse.wil", self.serve("Prguse.wil.slow", interface), check=3, sdir="data\\",
                 md5_list=md5(interface), id=md5(interface)),
            item("第一期补丁", "Resource\\Patch\\readme.txt", f"{self.base}/patch01.rar.slow", id=md5(archive),
                 zip=True),
            item("登录器", "SELF", self.serve("questgate-1.0.0.1.exe", self.new_launcher), check=3,
                 md5_list=md5(self.new_launcher), id=md5(self.new_launcher)),
        ])

    # -- the client folder ------------------------------------------------------

    def reset_client(self):
        """Everything as before the first pass."""
        self.exe.write_bytes(self.old_launcher)
        for name, (old, _) in self.targets.items():
            path = self.client / name
            if old is None:
                path.unlink(missing_ok=True)
            else:
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_bytes(old)
        # A new launcher killed before it took over, a cut copy of one, and
        # what earlier releases left (a backup, a temporary copy) go too.
        leftovers = [self.exe.with_name(self.exe.name + suffix)
                     for suffix in (".new.exe", ".new.exe.part", ".bak", ".part")]
        for path in list(self.down.glob("*")) + list(self.client.glob("questgate.*.digests")) + leftovers:
            path.unlink(missing_ok=True)
        (self.client / "questgate.log").unlink(missing_ok=True)

    def state_problems(self, allow_old):
        """What is neither whole old nor whole new (only new with
        `allow_old` false) among the targets and the launcher."""
        problems = []
        launcher = md5(self.exe.read_bytes()) if self.exe.is_file() else "missing"
        accepted = {md5(self.new_launcher)} | ({md5(self.old_launcher)} if allow_old else set())
        if launcher not in accepted:
            problems.append(f"launcher: {launcher}")
        for name, (old, new) in self.targets.items():
            path = self.client / name
            found = md5(path.read_bytes()) if path.is_file() else None
            wanted = {md5(new)} | ({md5(old) if old is not None else None} if allow_old else set())
            if found not in wanted:
                problems.append(f"{name}: {path.stat().st_size if path.is_file() else 'missing'} bytes")
        return problems

    def evidence(self):
        """What a kill left behind: the download folder's files and the new
        launcher beside the old one."""
        left = sorted(p.name[:12] + ("…" if len(p.name) > 12 else "") for p in self.down.glob("*"))
        for suffix in (".new.exe", ".new.exe.part"):
            if self.exe.with_name(self.exe.name + suffix).exists():
                left.append(self.exe.name + suffix)
        return "left: " + (", ".join(left) if left else "nothing")

    def last_log_line(self):
        log = self.client / "questgate.log"
        lines = log.read_text(encoding="gbk", errors="replace").splitlines() if log.exists() else []
        return lines[-1] if lines else "(nothing logged yet)"

    # -- the launcher -----------------------------------------------------------

    def ready_new_launcher(self):
        """True once the new launcher's window shows the end of the pass."""
        dump = self.wine.dump(check=False)
        for window in dump["windows"] if dump else []:
            texts = {c["name"]: c.get("text") for c in window["controls"]}
            if window["name"] == "FormMain" and texts.get("RzLabel1") == NEW_VERSION_LABEL and \
                    texts.get("LabelLog") == READY:
                return True
        return False

    def run_to_the_end(self):
        """Starts the launcher at its path and waits for the end of its pass;
        gives the seconds that took."""
        started = time.monotonic()
        self.wine.start_launcher(self.exe, self.client)
        wait_for(self.ready_new_launcher, timeout=WAIT, interval=0.2, message="the pass to end in the new launcher")
        return time.monotonic() - started

    # -- where the kills land ------------------------------------------------------

    def kill_points(self, whole_pass):
        """(label, reach) pairs: reach() waits for the moment to kill and
        says whether the pass got there. Moments spread evenly over the
        pass, and moments when a file shows that a step has begun: the
        extraction (its record appears), the new launcher's download, the
        hand-over (the new launcher put beside the old one and started, and
        the moment it has moved itself onto the launcher's path)."""
        # The last part of the measured pass is the new launcher's quick check
        # and the wait to see its end: no kill point is spent there.
        busy = 0.75 * whole_pass
        for point in range(KILL_POINTS):
            delay = busy * (point + 0.5) / KILL_POINTS
            yield f"{delay:.1f} s", lambda delay=delay: time.sleep(delay) or True
        events = [(self.down / "install.journal", extra) for extra in (0.0, 0.03, 0.1, 0.2)]
        events += [(self.down / f"{md5(self.new_launcher)}.down", extra) for extra in (0.0, 0.05)]
        successor = self.successor()
        events += [(successor, extra) for extra in (0.0, 0.05, 0.2)]
        for path, extra in events:
            yield f"{extra:.2f} s after {path.name[:16]} appeared", \
                lambda path=path, extra=extra: self.appears(path) and (time.sleep(extra) or True)
        for extra in (0.0, 0.1):
            yield f"{extra:.2f} s after the take-over", \
                lambda extra=extra: self.appears(successor) and self.vanishes(successor) and (time.sleep(extra) or True)

    def successor(self):
        return self.exe.with_name(self.exe.name + ".new.exe")

    def vanishes(self, path):
        """Waits for `path` to be gone; False when that takes too long."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if not path.exists():
                return True
            time.sleep(0.002)
        return False

    def appears(self, path):
        """Waits for `path` to exist; False when the pass ended first."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if path.exists():
                return True
            if (self.client / "questgate.log").exists() and READY_LOGGED in self.last_log_line():
                return False
            time.sleep(0.002)
        return False

    # -- the case ---------------------------------------------------------------

    def test_killed_at_many_points_every_file_is_whole_and_a_restart_finishes(self):
        # An undisturbed pass first: it must work, and its length spreads the kills.
        self.reset_client()
        whole_pass = self.run_to_the_end()
        self.assertEqual(self.state_problems(allow_old=False), [])
        self.wine.kill_programs()

        phases = []
        problems = []
        for label, reach in self.kill_points(whole_pass):
            self.reset_client()
            self.wine.start_launcher(self.exe, self.client)
            reached = reach()
            self.wine.kill_programs()
            if not reached:
                phases.append(f"{label}: not reached, the pass went past it")
                continue
            phases.append(f"{label}, {self.evidence()}; last logged: {self.last_log_line()[-70:]}")
            problems += [f"killed at {label}: {p}" for p in self.state_problems(allow_old=True)]

            self.run_to_the_end()
            problems += [f"restarted after {label}: {p}" for p in self.state_problems(allow_old=False)]
            problems += [f"restarted after {label}: {p.name} left behind" for p in self.down.iterdir()]
            if self.successor().exists():
                problems.append(f"restarted after {label}: {self.successor().name} left behind")
            self.wine.kill_programs()

        during_extraction = sum("install.jour" in phase for phase in phases)
        print(f"kill points: {len(phases)} over a pass of {whole_pass:.1f} s ({during_extraction} during the "
              f"extraction); every target whole after each kill "
              f"and complete after each restart: {'yes' if not problems else 'NO'}", flush=True)
        for phase in phases:
            print(f"    killed at {phase}", flush=True)
        self.assertEqual(problems, [])
