#!/usr/bin/python3
"""The real quillmark window on a virtual display, driven through the
accessibility bus the way a screen reader sees it. Each test saves a
screenshot under build/screenshots/ and asserts on what the window shows and
on the files the program leaves (never on pixels)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.path.join(os.environ.get("QMK_BINARY_DIR", "build"), "bin")
SHOTS = os.path.join(os.environ.get("QMK_BINARY_DIR", "build"), "screenshots")
WAIT = 30  # seconds any one condition may take


def wait_for(condition, timeout=WAIT, step=0.2):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            value = condition()
        except Exception:  # the accessibility tree changes under us
            value = None
        if value:
            return value
        time.sleep(step)
    return None


class Desktop:
    """Xvfb, a session bus and the accessibility bus, started once and
    stopped by their own process ids."""

    def __init__(self):
        self.procs = []
        self.bus_pid = None
        self.root = tempfile.mkdtemp(prefix="qmk-desktop-")
        try:
            self.start()
        except BaseException:
            self.stop()
            raise

    def start(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + number
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        bus = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
            capture_output=True, text=True, timeout=WAIT, check=True).stdout.split()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        self.bus_pid = int(bus[1])
        launcher = "/usr/libexec/at-spi-bus-launcher"
        self.procs.append(subprocess.Popen([launcher, "--launch-immediately"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)
        import pyatspi  # connects to the bus set up above
        self.atspi = pyatspi

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)


DESKTOP = None


def setUpModule():
    global DESKTOP
    DESKTOP = Desktop()


def tearDownModule():
    if DESKTOP:
        DESKTOP.stop()


class QuillmarkWindow(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qmk-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.vr = os.path.join(self.tmp, "vrecorder")
        self.files = os.path.join(self.tmp, "files")
        for folder in (self.home, self.vr, self.files):
            os.makedirs(folder)
        self.env = dict(os.environ,
                        QUILLMARK_HOME=self.home, QMK_VRECORDER_DIR=self.vr,
                        XDG_DATA_HOME=os.path.join(self.tmp, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.tmp, "config"),
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                        QUILLMARK_NO_POWEROFF="1", QMK_DRIVE_POLL_MS="20")
        self.app = None

    def tearDown(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait(timeout=10)
        if self.app:
            self.log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- helpers -------------------------------------------------------

    def start(self, *args):
        self.log = open(os.path.join(self.tmp, "quillmark.log"), "w")
        self.app = subprocess.Popen([os.path.join(BIN, "quillmark"), *args], env=self.env,
                                    cwd=self.files, stdout=self.log, stderr=self.log)
        self.root = wait_for(self.find_app)
        self.assertIsNotNone(self.root, "the window did not appear on the accessibility bus")
        # The first show sets the drives up on a worker: wait until the drive is listed.
        self.assertTrue(wait_for(lambda: "V:" in self.drive_combo().name), "no drive listed")

    def find_app(self):
        for app in DESKTOP.atspi.Registry.getDesktop(0):
            if app and app.get_process_id() == self.app.pid:
                return app
        return None

    def find(self, predicate, node=None, depth=0):
        node = node or self.root
        if depth > 40:
            return None
        for child in node:
            if child is None:
                continue
            if predicate(child):
                return child
            found = self.find(predicate, child, depth + 1)
            if found:
                return found
        return None

    def named(self, name):
        return self.find(lambda n: n.name == name)

    def drive_combo(self):
        return self.find(lambda n: n.description == "ComboBoxDriveName")

    def frame_title(self):
        # The frame's accessible name is the window's own name; the title
        # comes from the X server.
        found = subprocess.run(["xdotool", "search", "--all", "--pid", str(self.app.pid), "--name",
                                "Quillmark DVD Burning", "getwindowname", "%@"],
                               capture_output=True, text=True, timeout=WAIT)
        return found.stdout.strip().splitlines()[0] if found.stdout.strip() else ""

    def tree_names(self):
        tree = self.named("VirtualStringTreeQueue")
        names = []
        for child in tree:
            if child is not None and child.getRoleName() in ("table cell", "tree item"):
                names.append(child.name)
        return names

    def current_disc_hint(self):
        label = self.named("JvHTLabelDiscSpaceCurrentPercent")
        return label.description if label else ""

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")],
                       timeout=WAIT, check=False)

    def vdrive(self, *args):
        subprocess.run([os.path.join(BIN, "quillmark-vdrive"), "--dir", self.vr, *args],
                       timeout=WAIT, check=True, stdout=subprocess.DEVNULL)

    def exit_through_menu(self):
        item = self.find(lambda n: n.getRoleName() == "menu item" and n.name == "Exit")
        self.assertIsNotNone(item)
        item.queryAction().doAction(0)
        self.assertEqual(self.app.wait(timeout=WAIT), 0)

    def config_value(self, key):
        out = subprocess.run([os.path.join(BIN, "quillmark-cli"), "--home", self.home, "config", "get", key],
                             env=self.env, capture_output=True, text=True, timeout=WAIT)
        return out.stdout.strip()

    def write(self, name, text="data"):
        path = os.path.join(self.files, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    # --- tests -----------------------------------------------------------

    def press(self, name):
        """Presses the button whose accessible name is `name` (toolbar buttons carry their action's name)."""
        node = wait_for(lambda: self.named(name))
        self.assertIsNotNone(node, name)
        node.queryAction().doAction(0)

    def log_text(self):
        return self.named("EmbeddedWBMemoWarning").queryText().getText(0, -1)

    def cli_config(self, key, value):
        subprocess.run([os.path.join(BIN, "quillmark-cli"), "--home", self.home, "config", "set", key, value],
                       env=self.env, check=True, timeout=WAIT, stdout=subprocess.DEVNULL)

    def test_write_error_ends_with_the_error_and_a_help_link(self):
        self.write("a.txt", "a" * 100000)
        self.cli_config("3.0", "1")  # no confirmation
        self.cli_config("5.3", "0")
        self.vdrive("fault", "--drive", "0", "--write-error", "40")
        self.start(os.path.join(self.files, "a.txt"))
        self.press("ActionBurn")
        self.assertTrue(wait_for(lambda: "Burn data process done with error" in self.log_text(), timeout=120),
                        self.log_text())
        self.assertIn("Click here for an HELP", self.log_text())
        self.assertNotIn("Burn data process done\n", self.log_text() + "\n")
        self.screenshot("desktop_write_error")

    def test_abort_while_writing_and_erase_from_the_window(self):
        self.write("big.bin", "x" * 40000000)
        self.cli_config("5.2", "1")  # 1X, so the slow drive takes a while
        self.cli_config("3.0", "1")
        self.cli_config("5.3", "0")
        self.cli_config("3.27", "1")  # nor does the session question of a rewritable disc
        self.cli_config("3.6", "1")  # quick erase asks nothing
        self.vdrive("insert", "--drive", "0", "--media", "dvd+rw")
        self.vdrive("fault", "--drive", "0", "--slow")
        self.start(os.path.join(self.files, "big.bin"))
        self.press("ActionBurn")
        found = wait_for(lambda: self.named("ButtonAbort"))
        self.screenshot("desktop_progress_writing")
        self.assertIsNotNone(found, self.log_text())
        self.screenshot("desktop_progress_writing")
        self.press("ButtonAbort")
        self.assertIsNotNone(wait_for(lambda: self.named("FormWarning")), "abort is not asked")
        self.press("ButtonYes")
        self.assertTrue(wait_for(lambda: "Burn data process done with error" in self.log_text(), timeout=120),
                        self.log_text())
        self.vdrive("clear-faults", "--drive", "0")
        self.press("ActionEraseDisc")
        self.assertTrue(wait_for(lambda: "Erase process done" in self.log_text(), timeout=120), self.log_text())
        self.screenshot("desktop_erased")


    def test_burn_from_the_window_writes_and_verifies_the_tree(self):
        tree = os.path.join(self.files, "tree")
        os.makedirs(os.path.join(tree, "sub"))
        contents = {"a.txt": b"alpha\n", "sub/b.bin": os.urandom(300000), "sub/empty.dat": b""}
        for rel, data in contents.items():
            with open(os.path.join(tree, rel), "wb") as f:
                f.write(data)
        subprocess.run([os.path.join(BIN, "quillmark-cli"), "--home", self.home, "config", "set", "1.6", "1"],
                       env=self.env, check=True, timeout=WAIT, stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(BIN, "quillmark-cli"), "--home", self.home, "config", "set", "5.3", "0"],
                       env=self.env, check=True, timeout=WAIT, stdout=subprocess.DEVNULL)
        self.start(tree)
        self.assertTrue(wait_for(lambda: "tree" in self.tree_names()), self.tree_names())
        self.assertTrue(wait_for(lambda: "MB DATA" in self.current_disc_hint()), self.current_disc_hint())
        self.press("ActionBurn")
        # The confirmation comes in the warning window.
        self.assertIsNotNone(wait_for(lambda: self.named("FormWarning")), "no confirmation")
        self.screenshot("desktop_burn_confirmation")
        self.press("ButtonYes")
        # Written and verified: the counters reach the configuration when the window closes.
        log = lambda: self.named("EmbeddedWBMemoWarning")
        done = lambda: "Data verification completed successfully" in log().queryText().getText(0, -1)
        self.assertTrue(wait_for(done, timeout=120), log().queryText().getText(0, -1))
        self.screenshot("desktop_burn_verified")
        self.exit_through_menu()
        self.assertEqual(self.config_value("0.5"), "1")
        image = os.path.join(self.tmp, "disc.img")
        self.vdrive("export", "--drive", "0", "-o", image)
        out = os.path.join(self.tmp, "read")
        subprocess.run(["xorriso", "-indev", image, "-osirrox", "on", "-extract", "/", out],
                       check=True, timeout=WAIT, capture_output=True)
        for rel, data in contents.items():
            with open(os.path.join(out, "tree", rel), "rb") as f:
                self.assertEqual(f.read(), data, rel)


    def test_window_lists_the_virtual_drive(self):
        self.start()
        combo = self.drive_combo()
        self.assertIn(",V: ", combo.name)
        self.assertTrue(wait_for(lambda: self.frame_title().endswith(" - V:")), self.frame_title())
        self.assertIsNotNone(self.named("TFormMasterQMK"))
        self.assertTrue(wait_for(lambda: "MB DATA" in self.current_disc_hint()), self.current_disc_hint())
        for name in ("PanelCommand", "EditCommandVolumeName", "CheckBoxCommandCloseDisc",
                     "CheckBoxDriveQuickErase", "PanelDiscSpace", "PanelGettingStarted", "StatusBar",
                     "EmbeddedWBMemoWarning", "ToolBarEasy"):
            self.assertIsNotNone(self.named(name), name)
        self.screenshot("desktop_window_lists_drive_v")

    def test_second_start_adds_to_the_running_window(self):
        a = self.write("a.txt")
        b = self.write("b list.txt")
        self.start()
        second = subprocess.run([os.path.join(BIN, "quillmark"), a, b], env=self.env, cwd=self.files,
                                timeout=WAIT, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertTrue(wait_for(lambda: {"a.txt", "b list.txt"} <= set(self.tree_names())),
                        self.tree_names())
        # The window stays the only one, and nothing named was deleted.
        self.assertIsNone(self.app.poll())
        self.assertTrue(os.path.exists(a) and os.path.exists(b))
        self.screenshot("desktop_second_start_adds_paths")

    def test_project_on_the_command_line_loads_and_closing_saves(self):
        a = self.write("song.txt")
        os.makedirs(os.path.join(self.files, "folder"))
        project = os.path.join(self.files, "disc.qmk")
        subprocess.run([os.path.join(BIN, "qmk_make_project"), project, "HOLIDAY", a,
                        os.path.join(self.files, "folder")], check=True, timeout=WAIT)
        self.start(project)
        self.assertTrue(wait_for(lambda: {"song.txt", "folder"} <= set(self.tree_names())),
                        self.tree_names())
        self.screenshot("desktop_project_loaded")
        self.exit_through_menu()
        self.assertTrue(os.path.exists(os.path.join(self.home, "QUILLMARK.CFG")))
        self.assertEqual(self.config_value("5.1"), "HOLIDAY")
        self.assertGreater(int(self.config_value("0.3") or 0), 0)

    def test_vdrive_eject_and_insert_update_the_window(self):
        self.start()
        self.assertTrue(wait_for(lambda: "MB DATA" in self.current_disc_hint()), self.current_disc_hint())
        self.vdrive("eject", "--drive", "0")
        self.assertTrue(wait_for(lambda: self.current_disc_hint() == "Not Ready"), self.current_disc_hint())
        self.screenshot("desktop_vdrive_ejected")
        self.vdrive("insert", "--drive", "0", "--media", "cd-r")
        self.assertTrue(wait_for(lambda: "MB DATA" in self.current_disc_hint()), self.current_disc_hint())
        self.assertIn("/ 7", self.current_disc_hint())  # a CD-R's free megabytes, not the DVD's
        self.screenshot("desktop_vdrive_inserted_cd")


if __name__ == "__main__":
    unittest.main(verbosity=2)
