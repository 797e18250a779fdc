#!/usr/bin/python3
"""What every desktop end-to-end test shares: a virtual display with a session
bus and the accessibility bus, and a test case that starts the real quillmark
binary with its own home, virtual recorder and configuration, finds its
controls by object name and saves screenshots under build/screenshots/.

Screen readers speak a control's accessible name, which is the text the user
sees; object names are never spoken. The program, started with
QMK_TEST_LOOKUP=1, answers on the session bus where in its accessibility tree
the control of an object name sits, and the tests find controls that way."""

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
            # Screen 1 is a high-density one: at twice the scale it is the
            # same desktop as screen 0.
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x900x24", "-screen", "1", "2560x1800x24",
             "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + number
        self.high_density_display = ":%s.1" % number
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        self.start_buses()

    def start_buses(self):
        """The session bus and the accessibility bus, once the display is up."""
        bus = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
            capture_output=True, text=True, timeout=WAIT, check=True).stdout.split()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        self.bus_pid = int(bus[1])
        launcher = "/usr/libexec/at-spi-bus-launcher"
        self.procs.append(subprocess.Popen([launcher, "--launch-immediately"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # A program started before the accessibility bus is announced never
        # joins it: wait for the launcher's name on the session bus.
        owned = lambda: "true" in subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
            capture_output=True, text=True, timeout=WAIT).stdout
        if not wait_for(owned):
            raise RuntimeError("the accessibility bus did not start")
        import pyatspi  # connects to the bus set up above
        self.atspi = pyatspi
        # The registry must answer before the first program starts, or that
        # program may never show on the bus (a loaded machine is slow here).
        if wait_for(lambda: pyatspi.Registry.getDesktop(0).childCount >= 0) is None:
            raise RuntimeError("the accessibility registry did not answer")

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
    """Test modules call this from their own setUpModule."""
    global DESKTOP
    DESKTOP = Desktop()


def tearDownModule():
    if DESKTOP:
        DESKTOP.stop()


class QuillmarkCase(unittest.TestCase):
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
                        QUILLMARK_NO_POWEROFF="1", QMK_DRIVE_POLL_MS="20", QMK_TEST_LOOKUP="1")
        self.app = None

    def tearDown(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait(timeout=10)
        report = ""
        if self.app:
            self.log.close()
            with open(self.log.name, errors="replace") as f:
                output = f.read()
            # A build with sanitizers reports on the program's own output.
            for marker in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
                if marker in output:
                    report = output[output.index(marker) - 200 if output.index(marker) > 200 else 0:][:6000]
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.assertFalse(report, report)

    # --- helpers -------------------------------------------------------

    def start(self, *args, language="ENGLISH", on_language=None):
        """Starts quillmark and waits until it lists drive V:. When the first
        start's language list comes first, `language` is chosen in it (after
        `on_language(self)` has looked at it); self.language_asked tells
        whether it came."""
        if self.app:  # a restart: the earlier run's log is done
            self.log.close()
        self.log = open(os.path.join(self.tmp, "quillmark.log"), "a")
        self.app = subprocess.Popen([os.path.join(BIN, "quillmark"), *args], env=self.env,
                                    cwd=self.files, stdout=self.log, stderr=self.log)
        # A loaded machine may take a while to bring the first window up.
        self.root = wait_for(self.find_app, timeout=3 * WAIT)
        self.assertIsNotNone(self.root, "the window did not appear on the accessibility bus: " + self.program_log())
        listed = lambda: "V:" in self.drive_combo().name
        first = wait_for(lambda: "language" if self.named("FormSelectLanguage") else listed(), timeout=3 * WAIT)
        self.language_asked = first == "language"
        if self.language_asked:
            if on_language:
                on_language(self)
            self.choose(self.named("ListBox"), language)
            self.press("ButtonOK")
        # The first show sets the drives up on a worker: wait until the drive is listed.
        self.assertTrue(wait_for(listed, timeout=3 * WAIT), "no drive listed")

    def program_log(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return "exit status %s; %s" % (self.app.poll(), f.read()[-2000:])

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

    def locate(self, name):
        """The child indexes from the program's accessible root to the shown
        control whose object name is `name`, with the object path of each
        step (both empty when none is shown)."""
        from gi.repository import Gio, GLib
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = bus.call_sync("org.quillmark.TestLookup.p%d" % self.app.pid, "/TestLookup",
                              "org.quillmark.TestLookup", "Locate", GLib.Variant("(s)", (name,)),
                              GLib.VariantType("(aias)"), Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()

    def object_names(self):
        """The object names of every shown window and control."""
        from gi.repository import Gio, GLib
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = bus.call_sync("org.quillmark.TestLookup.p%d" % self.app.pid, "/TestLookup",
                              "org.quillmark.TestLookup", "ObjectNames", None, GLib.VariantType("(as)"),
                              Gio.DBusCallFlags.NONE, 10000, None)
        return set(reply.unpack()[0])

    def locate_in(self, window, name):
        from gi.repository import Gio, GLib
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = bus.call_sync("org.quillmark.TestLookup.p%d" % self.app.pid, "/TestLookup",
                              "org.quillmark.TestLookup", "LocateIn",
                              GLib.Variant("(is)", (window.getIndexInParent(), name)),
                              GLib.VariantType("(aias)"), Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()

    def named(self, name, window=None):
        """The shown control whose object name is `name` (inside the top-level
        `window` when given), or None."""
        try:
            path, object_paths = self.locate_in(window, name) if window is not None else self.locate(name)
        except Exception:  # the program is busy in a call of its own, or gone
            return None
        if not path:
            return None
        node = self.root
        for index, object_path in zip(path, object_paths):
            child = node.getChildAtIndex(index)
            if child is None or child.path != object_path:
                # The accessibility library's cached children are stale
                # (a tool bar rebuilt its buttons): ask the program again.
                node.clear_cache()
                child = node.getChildAtIndex(index)
            if child is None or child.path != object_path:
                return None
            node = child
        return node

    def drive_combo(self):
        return self.named("ComboBoxDriveName")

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
        if tree is None:
            return names
        for child in tree:
            if child is not None and child.getRoleName() in ("table cell", "tree item"):
                names.append(child.name)
        return names

    def current_disc_hint(self):
        label = self.named("JvHTLabelDiscSpaceCurrentPercent")
        return label.description if label else ""

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        # The screen the program was started on.
        display = self.env.get("DISPLAY", os.environ["DISPLAY"])
        subprocess.run(["import", "-display", display, "-window", "root", os.path.join(SHOTS, name + ".png")],
                       timeout=WAIT, check=False)

    def vdrive(self, *args):
        subprocess.run([os.path.join(BIN, "quillmark-vdrive"), "--dir", self.vr, *args],
                       timeout=WAIT, check=True, stdout=subprocess.DEVNULL)

    def exit_through_menu(self, answer="ButtonDiscard"):
        """File > Exit; a changed compilation is asked about first, and the
        question is answered with `answer`."""
        item = self.find(lambda n: n.getRoleName() == "menu item" and n.name == "Exit")
        self.assertIsNotNone(item)
        self.trigger_modal(item)
        outcome = wait_for(lambda: "exited" if self.app.poll() is not None else self.top("MessageBoxSaveChanges"))
        self.assertIsNotNone(outcome, "Exit neither ended the program nor asked")
        if outcome != "exited":
            self.press(answer)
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

    def items(self, view):
        """The rows of a list or tree view as accessible nodes."""
        return [c for c in view if c is not None and c.getRoleName() in ("list item", "table cell", "tree item")]

    def click(self, node, double=False):
        """A real mouse click in the middle of `node`, as a person clicks."""
        x, y, w, h = node.queryComponent().getExtents(DESKTOP.atspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2),
                        "click", "--repeat", "2" if double else "1", "1"], timeout=WAIT, check=True)

    def choose(self, view, text, double=False):
        """Clicks the row of `view` whose text is `text`."""
        self.assertIsNotNone(view)
        row = wait_for(lambda: next((r for r in self.items(view) if r.name == text), None))
        self.assertIsNotNone(row, "%s not in %s" % (text, [r.name for r in self.items(view)]))
        self.click(row, double)

    def press(self, name):
        """Presses the control whose object name is `name` (an action by its tool button)."""
        self.assertTrue(wait_for(lambda: self.act(lambda: self.named(name))), name)

    def act(self, find):
        """Presses what `find` returns; False (to be tried again) when it is
        not there or went away under the call (a tool bar rebuilt its buttons)."""
        node = find()
        if node is None:
            return False
        try:
            node.queryAction().doAction(0)
        except Exception as error:
            if "No such object" in str(error):
                return False
            # Anything else: the press went out and its answer is late.
        return True

    def log_text(self):
        log = self.named("EmbeddedWBMemoWarning")
        return log.queryText().getText(0, -1) if log else ""

    def cli_config(self, key, value):
        subprocess.run([os.path.join(BIN, "quillmark-cli"), "--home", self.home, "config", "set", key, value],
                       env=self.env, check=True, timeout=WAIT, stdout=subprocess.DEVNULL)

    # --- job windows: top-level windows, modal dialogs, titles ----------

    def top(self, name):
        """The open top-level window whose object name is `name`, or whose
        title is `name` (the toolkit's own dialogs), or None."""
        try:
            path = self.locate(name)[0]
        except Exception:
            path = []
        if len(path) == 1:
            return self.named(name)
        for window in self.root:
            if window is not None and window.name == name:
                return window
        return None

    def wait_top(self, name, timeout=WAIT):
        found = wait_for(lambda: self.top(name), timeout=timeout, step=0.05)
        self.assertIsNotNone(found, "no window " + name)
        return found

    def press_in(self, window, name, role=None):
        """Presses the control `name` inside the top-level `window`: our own
        controls by object name, the toolkit's dialogs' by role and text."""
        if role is None:
            find = lambda: self.named(name, window)
        else:
            find = lambda: self.find(lambda n: n.name == name and n.getRoleName() == role, window)
        self.assertTrue(wait_for(lambda: self.act(find), step=0.05), name)

    def trigger_modal(self, node):
        """Triggers `node` whose action opens a modal dialog: the program
        answers the accessibility call only when the dialog closes, so the
        call is left unanswered after a short while."""
        DESKTOP.atspi.setTimeout(1000, 15000)
        try:
            node.queryAction().doAction(0)
        except Exception:  # the reply comes when the dialog closes
            pass
        finally:
            DESKTOP.atspi.setTimeout(800, 15000)  # the accessibility library's own defaults

    def menu_item(self, text):
        item = wait_for(lambda: self.find(lambda n: n.getRoleName() == "menu item" and n.name == text))
        self.assertIsNotNone(item, text)
        return item

    def type_into(self, window, label, text):
        """Replaces the text of the field `label` inside `window`."""
        field = wait_for(lambda: self.find(lambda n: n.getRoleName() == "text" and n.name == label, window))
        self.assertIsNotNone(field, label)
        field.queryEditableText().setTextContents(text)

    def window_titles(self):
        """The titles of the program's windows as the X server has them."""
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.app.pid),
                                "--name", ".", "getwindowname", "%@"],
                               capture_output=True, text=True, timeout=WAIT)
        return found.stdout.splitlines()

    def wait_log(self, text, timeout=120):
        """Waits until the main log holds `text`; fails with the log."""
        self.assertTrue(wait_for(lambda: text in self.log_text(), timeout=timeout),
                        self.log_text() or self.program_log())

    def app_output(self):
        """What the program wrote to stdout and stderr so far."""
        self.log.flush()
        with open(self.log.name) as f:
            return f.read()
