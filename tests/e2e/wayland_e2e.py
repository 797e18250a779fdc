#!/usr/bin/python3
"""The program as a native Wayland client: a headless Weston compositor, no X
server at all, the session and accessibility buses, and the real quillmark
binary on Qt's wayland platform. The window shows, saves an ISO image through
its file dialog, burns through a command line handed to the running program,
and opens and closes the drop window (which cannot place itself on Wayland and
opens where the compositor puts it); its tray icon registers with a panel's
StatusNotifierWatcher. Screenshots come from Weston's own screenshooter."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import desktop_harness
from desktop_harness import BIN, SHOTS, WAIT, wait_for

WESTON_SOCKET = "wayland-qmk"


class WestonDesktop(desktop_harness.Desktop):
    """Weston's headless backend instead of Xvfb; DISPLAY is removed so that
    nothing can fall back to X."""

    def start(self):
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        os.environ.pop("DISPLAY", None)
        self.weston_log = open(os.path.join(self.root, "weston.log"), "w")
        # --debug lets weston-screenshooter take pictures; pixman renders
        # without a GPU.
        self.procs.append(subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=" + WESTON_SOCKET,
             "--width=1280", "--height=900", "--idle-time=0", "--debug", "--no-config"],
            stdout=self.weston_log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL))
        if not wait_for(lambda: os.path.exists(os.path.join(runtime, WESTON_SOCKET))):
            raise RuntimeError("weston did not start: " + open(self.weston_log.name).read()[-2000:])
        os.environ["WAYLAND_DISPLAY"] = WESTON_SOCKET
        self.start_buses()

    def stop(self):
        super().stop()
        if getattr(self, "weston_log", None):
            self.weston_log.close()


WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""


def run_watcher(record):
    """A panel's StatusNotifierWatcher on the session bus, as Plasma and the
    AppIndicator extensions offer it: writes each registered item's service and
    sender to `record`."""
    from gi.repository import Gio, GLib
    items = []

    def call(connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            items.append(params.unpack()[0])
            with open(record, "a") as f:
                f.write("%s %s\n" % (params.unpack()[0], sender))
        invocation.return_value(None)

    def get(connection, sender, path, interface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    def acquired(connection, name):
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        connection.register_object("/StatusNotifierWatcher", info, call, get, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                     acquired, None, None)
    GLib.MainLoop().run()


def setUpModule():
    if shutil.which("weston") is None:
        raise unittest.SkipTest("weston is not installed")
    desktop_harness.DESKTOP = WestonDesktop()


tearDownModule = desktop_harness.tearDownModule


class WaylandWindow(desktop_harness.QuillmarkCase):
    def setUp(self):
        super().setUp()
        self.env["QT_QPA_PLATFORM"] = "wayland"
        self.env.pop("DISPLAY", None)
        # Headless Weston has a seat without a keyboard; Qt 6.4's Wayland input
        # context then dereferences a missing text input as soon as a line edit
        # draws its cursor (the Save ISO dialog's file name). A desktop has a
        # keyboard; here no input method is used.
        self.env["QT_IM_MODULE"] = "none"
        # The language was chosen before: the first start's list needs a
        # pointer to answer, and nothing can move one on Wayland from here.
        # No questions before a burn; no verify.
        for key, value in (("0.4", "ENGLISH"), ("3.0", "1"), ("3.27", "1"), ("5.3", "0"), ("1.6", "0")):
            self.cli_config(key, value)

    def screenshot(self, name):
        shots = tempfile.mkdtemp(dir=self.tmp)
        subprocess.run(["weston-screenshooter"], cwd=shots, env=self.env, timeout=WAIT, check=False,
                       capture_output=True)
        taken = glob.glob(os.path.join(shots, "*.png"))
        if taken:
            os.makedirs(SHOTS, exist_ok=True)
            shutil.move(taken[0], os.path.join(SHOTS, name + ".png"))
        return bool(taken)

    def hand_over(self, *args):
        """A second start of the program: it hands its command line over and ends."""
        second = subprocess.run([os.path.join(BIN, "quillmark"), *args], env=self.env, cwd=self.files,
                                timeout=WAIT, capture_output=True, text=True)
        self.assertEqual(second.returncode, 0, second.stderr)

    def disc_files(self):
        image = os.path.join(self.tmp, "disc.img")
        self.vdrive("export", "--drive", "0", "-o", image)
        return self.iso_files(image)

    def iso_files(self, image):
        out = os.path.join(self.tmp, "read-" + os.path.basename(image))
        subprocess.run(["xorriso", "-indev", image, "-osirrox", "on", "-extract", "/", out],
                       check=True, timeout=WAIT, capture_output=True)
        found = {}
        for folder, _, names in os.walk(out):
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    found[os.path.relpath(os.path.join(folder, name), out)] = f.read()
        return found

    def test_window_image_burn_and_drop_window_on_wayland(self):
        tree = os.path.join(self.files, "tree")
        os.makedirs(os.path.join(tree, "sub"))
        contents = {"tree/a.txt": b"alpha\n", "tree/sub/b.bin": os.urandom(200000)}
        for rel, data in contents.items():
            with open(os.path.join(self.files, rel), "wb") as f:
                f.write(data)
        self.start(tree)
        self.assertTrue(wait_for(lambda: "tree" in self.tree_names()), self.tree_names())
        # A Wayland client, not an X client through XWayland (there is none).
        self.assertNotIn("xcb", self.app_output())
        self.assertTrue(self.screenshot("wayland_main_window"), "weston-screenshooter took no picture")

        # Save ISO through the file dialog.
        image = os.path.join(self.tmp, "saved.iso")
        self.trigger_modal(self.menu_item("Build ISO"))
        dialog = self.wait_top("Save .ISO file")
        self.type_into(dialog, "File name:", image)
        self.screenshot("wayland_save_iso_dialog")
        self.press_in(dialog, "Save", role="push button")
        self.wait_log("ISO Image build done")
        self.assertEqual(self.iso_files(image), contents)

        # Burn through the single-instance hand-over.
        self.hand_over("B")
        self.wait_log("Burn data process done", timeout=300)
        self.assertNotIn("Burn data process done with error", self.log_text())
        self.screenshot("wayland_burn_done")
        self.assertEqual(self.disc_files(), contents)

        # The drop window: opened by its verb, shown wherever the compositor
        # puts it (it cannot place itself on Wayland), standing in for the main
        # window. Headless Weston has no pointer to press its close button, so
        # it is closed with the program, through the menu.
        self.hand_over("FLY")
        self.assertIsNotNone(wait_for(lambda: self.named("FormDrop")), "no drop window")
        # The program's own list of what it shows: a hidden window has no
        # accessible node to ask.
        self.assertTrue(wait_for(lambda: "TFormMasterQMK" not in self.object_names()), "the main window stays shown")
        self.screenshot("wayland_drop_window")
        # The running program still takes command lines while it shows.
        listing = os.path.join(self.files, "list.txt")
        extra = self.write("extra.txt")
        with open(listing, "w") as f:
            f.write(extra + "\n")
        self.hand_over("A", listing)
        self.assertTrue(wait_for(lambda: "extra.txt" in self.tree_names()), self.tree_names())
        self.assertFalse(os.path.exists(listing))
        self.exit_through_menu()
        self.assertNotIn("QtWaylandClient", self.app_output())

    def test_an_image_opened_from_the_desktop_is_burned_and_kept(self):
        # What the desktop entry of ISO images runs: quillmark --burn-image FILE.
        tree = os.path.join(self.tmp, "tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "b.bin"), "wb") as f:
            f.write(os.urandom(100000))
        image = os.path.join(self.files, "from the desktop.iso")
        subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-J", "-V", "DESKTOP", "-o", image, tree],
                       check=True, timeout=WAIT, capture_output=True)
        self.start()
        self.hand_over("--burn-image", image)
        question = self.wait_top("FormWarning")
        self.screenshot("wayland_burn_image_confirmation")
        self.press_in(question, "ButtonYes")
        self.wait_log("ISO Image burn done")
        self.assertIn("Starting burn ISO Image file : " + image, self.log_text())
        exported = os.path.join(self.tmp, "disc.img")
        self.vdrive("export", "--drive", "0", "-o", exported)
        with open(image, "rb") as a, open(exported, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the disc differs from the image")
        # Only the list file made for the hand-over is gone; the image stays.
        self.assertTrue(os.path.exists(image))
        runtime = os.path.join(os.environ["XDG_RUNTIME_DIR"], "quillmark")
        self.assertEqual(glob.glob(os.path.join(runtime, "burn-image-*")), [])
        # What cannot be burned is refused by the starting process, with a
        # reason on stderr and in a message box a person closes.
        second = subprocess.Popen([os.path.join(BIN, "quillmark"), "--burn-image", os.path.join(tree, "b.bin")],
                                  env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            def message_box():
                for app in desktop_harness.DESKTOP.atspi.Registry.getDesktop(0):
                    if app and app.get_process_id() == second.pid:
                        return self.find(lambda n: n.getRoleName() == "push button" and n.name in ("OK", "&OK"), app)
                return None
            ok = wait_for(message_box, timeout=3 * WAIT)
            self.assertIsNotNone(ok, "no message box")
            self.screenshot("wayland_burn_image_refused")
            ok.queryAction().doAction(0)
            _, err = second.communicate(timeout=WAIT)
        finally:
            if second.poll() is None:
                second.kill()
                second.wait()
        self.assertEqual(second.returncode, 1)
        self.assertIn("Only ISO images (.iso) can be burned", err)
    def test_tray_icon_through_the_status_notifier_service(self):
        record = os.path.join(self.tmp, "items.txt")
        watcher = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--watcher", record],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            owned = lambda: "true" in subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.kde.StatusNotifierWatcher"],
                capture_output=True, text=True, timeout=WAIT).stdout
            self.assertTrue(wait_for(owned), "the watcher did not start")
            self.start()
            def items():
                if not os.path.exists(record):
                    return None
                with open(record) as f:
                    return f.read().split()
            registered = wait_for(items)
            self.assertTrue(registered, "no tray icon registered")
            service = registered[0]
            # The item answers on the bus with the program's title.
            title = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=" + service, "/StatusNotifierItem",
                 "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem", "string:Title"],
                capture_output=True, text=True, timeout=WAIT).stdout
            self.assertIn("Quillmark", title)
            self.exit_through_menu()
        finally:
            watcher.terminate()
            watcher.wait(timeout=WAIT)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--watcher":
        run_watcher(sys.argv[2])
    else:
        unittest.main(verbosity=2)
