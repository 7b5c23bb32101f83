"""The three account dialogs of the real launcher under Wine, against the test
login gate (build/native/qggate): registration, password change and password
recovery, opened from the main window after its status probe found the gate."""

import hashlib
import os
import socket
import sqlite3
import subprocess
import threading
import time
from pathlib import Path

from qgwine import (NATIVE_DIR, QGTOOL, WineTestCase, free_port, make_client_dir, require_built,
                    wait_for)

QGGATE = NATIVE_DIR / "qggate"
NETWORK_ID = "7300"
SERVER = "测试区/测试服"
OPEN = "服务器正常开放..."
GOOD = "服务器状态良好..."
FAILED = "连接服务器失败..."
WAIT = "请稍等.."

PLAIN_LIST = """<?xml version="1.0" encoding="UTF-8"?>
<List>
  <ServerList>
    <Group Name="测试区" Expanded="1">
      <Server Name="测试服"><Entry Addrs="127.0.0.1" Port="{port}">入口</Entry></Server>
    </Group>
  </ServerList>
  <Url><Loginframe></Loginframe></Url>
  <UpDate/>
</List>
"""


class Gate:
    """qggate on a free port with its own database; stopped by close()."""

    def __init__(self, db, *options):
        self.db = Path(db)
        self.log = open(self.db.with_suffix(".log"), "wb")
        self.proc = subprocess.Popen([str(QGGATE), "--port", "0", "--db", str(self.db), *options],
                                     stdout=subprocess.PIPE, stderr=self.log, stdin=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("qggate: listening on "):
            self.close()
            raise AssertionError(f"qggate did not start: {line!r}")
        self.port = int(line.rsplit(":", 1)[1])

    def add_account(self, account, password, quiz1="q1", answer1="a1", quiz2="q2", answer2="a2",
                    birthday="1977/10/15", locked=0):
        """An account as the gate stores it (texts as GBK bytes)."""
        salt = os.urandom(16)
        digest = hashlib.pbkdf2_hmac("sha256", password.encode("gbk"), salt, 1000)
        row = (account, password.encode("gbk"), f"pbkdf2-sha256$1000${salt.hex()}${digest.hex()}",
               quiz1.encode("gbk"), answer1.encode("gbk"), quiz2.encode("gbk"), answer2.encode("gbk"),
               birthday.encode("gbk"), locked)
        with sqlite3.connect(self.db) as db:
            db.execute("INSERT INTO accounts(account, password, password_hash, quiz1, answer1, quiz2, answer2, "
                       "birthday, locked) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", row)

    def column(self, account, name):
        with sqlite3.connect(self.db) as db:
            db.text_factory = bytes
            row = db.execute(f"SELECT {name} FROM accounts WHERE account = ?", (account,)).fetchone()
        return row[0] if row else None

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        self.proc.stdout.close()
        self.log.close()


class ProbeOnlyGate:
    """Answers the status probe's "*" once, then stops listening: a gate that
    is gone by the time a dialog connects."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        self.sock.settimeout(60)
        try:
            conn, _ = self.sock.accept()
            self.sock.close()  # gone before the probe's answer arrives
            with conn:
                conn.settimeout(10)
                if conn.recv(1) == b"*":
                    conn.sendall(b"*")
        except OSError:
            pass
        finally:
            self.sock.close()

    def close(self):
        self.sock.close()
        self.thread.join(timeout=5)


class HeldGate:
    """Answers the status probe's "*" at once, but holds the answer to the
    dialog's "*" until release() is called."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(2)
        self.port = self.sock.getsockname()[1]
        self.released = threading.Event()
        self.dialog_waiting = threading.Event()
        self.connections = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        self.sock.settimeout(60)
        try:
            for attempt in range(2):
                conn, _ = self.sock.accept()
                self.connections.append(conn)
                conn.settimeout(30)
                if conn.recv(1) != b"*":
                    return
                if attempt == 1:
                    self.dialog_waiting.set()
                    self.released.wait(60)
                conn.sendall(b"*")
        except OSError:
            pass

    def release(self):
        self.released.set()

    def close(self):
        self.released.set()
        self.sock.close()
        for conn in self.connections:
            conn.close()
        self.thread.join(timeout=5)


class AccountDialogsTest(WineTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        require_built(QGGATE, QGTOOL)
        cls.gate = Gate(cls.class_dir / "accounts.db")
        cls.gate5 = Gate(cls.class_dir / "recog5.db", "--recovery-recog", "5")
        # Nothing listens there: the list fetch fails at once and the launcher
        # parses the list we put into its cache.
        cls.list_url = f"http://127.0.0.1:{free_port()}/list.txt"

    @classmethod
    def tearDownClass(cls):
        cls.gate.close()
        cls.gate5.close()
        super().tearDownClass()

    # -- helpers ----------------------------------------------------------------

    def open_main_window(self, gate_port):
        """Starts a launcher whose only server has its gate on `gate_port`,
        chooses that server and waits until the probe finds it open."""
        client = make_client_dir(self.tmp / "client")
        plain = self.tmp / "list.xml"
        plain.write_text(PLAIN_LIST.format(port=gate_port), encoding="utf-8")
        (client / "Resource").mkdir(exist_ok=True)
        subprocess.run([str(QGTOOL), "make-list", str(plain), str(client / "Resource" / f"{NETWORK_ID}.xml")],
                       check=True, timeout=30)
        exe = self.brand(client / "questgate.exe", "云海山庄", self.list_url, NETWORK_ID)
        self.wine.start_launcher(exe, client)
        self.wine.drive("wait", "FormMain", "--visible", timeout=20)
        # The tree takes a choice only after the first update pass.
        wait_for(lambda: self.wine.drive("select-tree", SERVER, timeout=5, check=False).json == {
            "tree": "TreeViewServer", "item": SERVER, "selected": True}, timeout=20, interval=0.2,
            message="the server to be chosen")
        self.wine.drive("wait", "LabelLog", "--text", OPEN, timeout=15)

    def open_dialog(self, button, form, gate_port):
        self.open_main_window(gate_port)
        self.wine.drive("click", button)
        self.wine.drive("wait", form, "--visible", timeout=15)

    def text(self, name, window):
        return self.wine.controls(window)[name]["text"]

    def set_fields(self, values):
        for name, value in values.items():
            self.wine.drive("set", name, value)

    def message(self, press="OK"):
        return self.wine.drive("msgbox", "--press", press, timeout=15).json

    def expect_message(self, caption, text):
        box = self.message()
        self.assertEqual((box["caption"], box["text"], box["icon"]), (caption, text, "information"))

    def fill_registration(self, account):
        self.wine.drive("type", "edt_EdNewId", account)
        self.set_fields({
            "edt_EdPasswd": "secret1", "edt_EdNewPasswd": "secret1", "edt_EdYourName": "张三",
            "edt_EdBirthDay": "1977/10/15", "edt_EdQuiz1": "q1", "edt_EdAnswer1": "a1",
            "edt_EdQuiz2": "q2", "edt_EdAnswer2": "a2",
        })

    # -- registration -------------------------------------------------------------

    def test_registration_succeeds_and_leaves_a_picture(self):
        self.open_dialog("BtnUpdating", "FormReg", self.gate.port)
        # Blanks, "~" and "'" never reach the field when typed.
        self.fill_registration("Pl ay~er'_01")
        self.assertEqual(self.text("edt_EdNewId", "FormReg"), "Player_01")
        self.wine.drive("wait", "btnOK", "--enabled", timeout=10)
        self.assertEqual(self.text("btnOK", "FormReg"), "确定(&O)")
        self.wine.drive("click", "btnOK")
        self.expect_message("注册成功", "你的账号已经建立了.\r\n 请妥善保管好你的账号和密码，\r\n"
                            "并且不要因任何原因把它他告诉任何其它人。\r\n 如果你忘记了密码，\r\n"
                            "你可以通过我们主页重新找回它。\r\n")
        self.wine.drive("wait", "FormReg", "--gone")
        picture = self.wine.desktop / "Player_01.bmp"
        self.assertTrue(picture.exists(), f"no picture on the desktop: {list(self.wine.desktop.iterdir())}")
        self.assertEqual(picture.read_bytes()[:2], b"BM")
        self.assertEqual(self.gate.column("player_01", "account"), b"player_01")

    def test_ok_waits_five_seconds_after_the_gate_check(self):
        gate = HeldGate()
        self.addCleanup(gate.close)
        self.open_dialog("BtnUpdating", "FormReg", gate.port)
        wait_for(gate.dialog_waiting.is_set, timeout=10, message="the dialog's gate check")
        controls = self.wine.controls("FormReg")
        self.assertEqual(controls["lbl16"]["text"], "正在连接服务器...")
        self.assertEqual((controls["btnOK"]["text"], controls["btnOK"]["enabled"]), (WAIT, False))
        released = time.monotonic()
        gate.release()
        self.wine.drive("wait", "lbl16", "--text", GOOD)
        self.wine.drive("wait", "btnOK", "--enabled", timeout=15)
        self.assertGreaterEqual(time.monotonic() - released, 4.5)
        self.assertEqual(self.text("btnOK", "FormReg"), "确定(&O)")

    def test_taken_name_is_refused_and_the_field_emptied(self):
        self.gate.add_account("taken_01", "whatever")
        self.open_dialog("BtnUpdating", "FormReg", self.gate.port)
        self.fill_registration("Taken_01")
        self.wine.drive("wait", "btnOK", "--enabled", timeout=10)
        self.wine.drive("click", "btnOK")
        self.expect_message("注册失败", "[Taken_01]已经被其它玩家使用了。\r\n请重新选择用户名！")
        controls = self.wine.controls("FormReg")
        self.assertEqual(controls["edt_EdNewId"]["text"], "")
        self.assertEqual((controls["btnOK"]["text"], controls["btnOK"]["enabled"]), (WAIT, False))
        self.wine.drive("wait", "btnOK", "--enabled", timeout=10)

    def test_input_checks_name_the_fault(self):
        self.open_dialog("BtnUpdating", "FormReg", self.gate.port)
        cases = [
            ("abcd", "账号长度必须大于 4位."),
            ("abc-1", "账号包含了非法字符，只能使用数字和英文字母."),
        ]
        for account, text in cases:
            with self.subTest(account):
                self.wine.drive("set", "edt_EdNewId", account)
                # Enter runs the checks even while OK still waits.
                self.wine.drive("type", "edt_EdNewId", "\\r")
                self.expect_message("提示信息", text)
        self.assertEqual(self.gate.column("abc-1", "account"), None)

    # -- password change -------------------------------------------------------------

    def test_password_change_refuses_a_wrong_password_then_succeeds(self):
        self.gate.add_account("changer", "oldpass")
        self.open_dialog("EzRgnBtn1", "FormChangePass", self.gate.port)
        self.wine.drive("wait", "Label16", "--text", GOOD)
        self.set_fields({"EditName": "changer", "EditOldPass": "wrong", "EditNewPass": "newpass",
                         "EditNewPass2": "newpass"})
        self.wine.drive("click", "Button1")
        self.expect_message("修改密码", "[失败]：原密码或账号错误，不能修改.")
        self.wine.drive("wait", "Button1", "--enabled")
        self.wine.drive("set", "EditOldPass", "oldpass")
        self.wine.drive("type", "EditOldPass", "\\r")  # Enter sends as OK does
        self.expect_message("修改密码", "密码变更成功.     ")
        self.wine.drive("wait", "FormChangePass", "--gone")
        self.assertEqual(self.gate.column("changer", "password"), b"newpass")

    # -- password recovery ---------------------------------------------------------------

    def fill_recovery(self, account, answer1="a1"):
        self.set_fields({"EditName": account, "EditTW1": "q1", "EditHD1": answer1, "EditTW2": "q2",
                         "EditHD2": "a2", "EditBD": "1977/10/15"})

    def test_recovery_shows_the_password_and_keeps_it_after_a_failure(self):
        self.gate.add_account("forgetful", "pw123")
        self.open_dialog("EzRgnBtn2", "FormLostPass", self.gate.port)
        self.fill_recovery("forgetful")
        self.wine.drive("click", "Button1")
        self.wine.drive("wait", "Edit6", "--text", "pw123")
        self.wine.drive("wait", "Button1", "--enabled")
        self.fill_recovery("forgetful", answer1="wrong")
        self.wine.drive("click", "Button1")
        self.expect_message("找回密码", "密码保护资料或生日不正确！   ")
        self.assertEqual(self.text("Edit6", "FormLostPass"), "pw123")

    def test_unknown_recovery_code(self):
        self.open_dialog("EzRgnBtn2", "FormLostPass", self.gate5.port)
        self.fill_recovery("anyone")
        self.wine.drive("click", "Button1")
        self.expect_message("找回密码", "未知错误信息..        ")

    # -- the log ---------------------------------------------------------------------------

    def test_typed_passwords_and_answers_never_reach_the_log(self):
        self.gate.add_account("secretive", "Oldpw_7731", answer1="Ans_5519", answer2="Ans_6620")
        self.open_main_window(self.gate.port)

        self.wine.drive("click", "EzRgnBtn1")
        self.wine.drive("wait", "FormChangePass", "--visible", timeout=15)
        self.wine.drive("wait", "Label16", "--text", GOOD)
        for field, text in (("EditName", "secretive"), ("EditOldPass", "Oldpw_7731"),
                            ("EditNewPass", "Newpw_8842"), ("EditNewPass2", "Newpw_8842")):
            self.wine.drive("type", field, text)
        self.wine.drive("click", "Button1")
        self.expect_message("修改密码", "密码变更成功.     ")
        self.wine.drive("wait", "FormChangePass", "--gone")

        self.wine.drive("click", "EzRgnBtn2")
        self.wine.drive("wait", "FormLostPass", "--visible", timeout=15)
        self.wine.drive("wait", "Label16", "--text", GOOD)
        for field, text in (("EditName", "secretive"), ("EditTW1", "q1"), ("EditHD1", "Ans_5519"),
                            ("EditTW2", "q2"), ("EditHD2", "Ans_6620"), ("EditBD", "1977/10/15")):
            self.wine.drive("type", field, text)
        self.wine.drive("click", "Button1")
        self.wine.drive("wait", "Edit6", "--text", "Newpw_8842")  # the gate's answer, shown
        self.wine.drive("click", "ButtonClose")
        self.wine.drive("wait", "FormLostPass", "--gone")

        log = (self.tmp / "client" / "questgate.log").read_bytes()
        # The requests are there by kind, their fields are not.
        self.assertIn(b"[account] password change request sent to the gate at 127.0.0.1:", log)
        self.assertIn(b"[account] password recovery request sent to the gate at 127.0.0.1:", log)
        for secret in (b"Oldpw_7731", b"Newpw_8842", b"Ans_5519", b"Ans_6620"):
            self.assertNotIn(secret, log)

    # -- connection -----------------------------------------------------------------------

    def test_unreachable_gate_leaves_the_dialog_usable_for_closing(self):
        stub = ProbeOnlyGate()
        self.addCleanup(stub.close)
        self.open_dialog("EzRgnBtn2", "FormLostPass", stub.port)
        self.wine.drive("wait", "Label16", "--text", FAILED)
        self.wine.drive("click", "ButtonClose")
        self.wine.drive("wait", "FormLostPass", "--gone")
