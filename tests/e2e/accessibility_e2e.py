#!/usr/bin/python3
"""Every window of the real quillmark program, in English and in German, as a
screen reader meets it: the accessibility tree of each window is walked, and
a spoken name that is an object name (or looks like one), or a focusable
control without a name, fails the test. A screenshot of each window in each
language is saved under build/screenshots/ for people to look at."""

import os
import re
import subprocess
import unittest

import desktop_harness
from desktop_harness import WAIT, wait_for

setUpModule = desktop_harness.setUpModule
tearDownModule = desktop_harness.tearDownModule

# How the object names of this program are made: a control kind and a
# CamelCase name, without blanks ("CheckBoxCommandCloseDisc", "TFormMasterQMK").
IDENTIFIER = re.compile(
    r"^T?(Form|Button|Edit|Label|CheckBox|ComboBox|Panel|Action|Gauge|ListBox|ListView|Tree|Shell|JvHT|Memo|"
    r"ToolBar|ToolButton|Radio|Spin|TabSheet|PageControl|StatusBar|Timer|EmbeddedWB|VirtualStringTree|LMD|"
    r"Image|MImage|CoolTrackBar|TrackBar|Web|Tool|qt_)[A-Z0-9_][A-Za-z0-9_]*$")
# An object name spoken as it stands is a fault when it is one, not a word:
# "ListBox", "EditPath", not "Edit".
CAMEL = re.compile(r"[a-z][A-Z]|_")

# Roles of controls a person operates: focusable ones must have a name.
OPERATED = {"push button", "toggle button", "check box", "radio button", "combo box", "text", "password text",
            "spin button", "slider", "list", "tree", "table", "tree table", "page tab", "menu item",
            "progress bar", "entry"}

# Item views hold data, not controls: their rows are not walked.
DATA_VIEWS = {"list", "tree", "table", "tree table"}


class AccessibleWindows(desktop_harness.QuillmarkCase):
    def setUp(self):
        super().setUp()
        self.env["HOME"] = self.tmp  # the add window opens in the test's own folders

    # --- helpers -------------------------------------------------------

    def trigger(self, action):
        from gi.repository import Gio, GLib
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = bus.call_sync("org.quillmark.TestLookup.p%d" % self.app.pid, "/TestLookup",
                              "org.quillmark.TestLookup", "Trigger", GLib.Variant("(s)", (action,)),
                              GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 10000, None)
        self.assertTrue(reply.unpack()[0], action)

    def problems_in(self, window, object_names):
        """What a screen reader would say wrong in `window`."""
        atspi = desktop_harness.DESKTOP.atspi
        problems = []

        def walk(node, depth, trail):
            if node is None or depth > 40:
                return
            name = node.name or ""
            role = node.getRoleName()
            where = "%s > %s" % (trail, role)
            if (name in object_names and CAMEL.search(name)) or IDENTIFIER.match(name):
                problems.append("%s speaks the identifier %r" % (where, name))
            states = node.getState()
            operated = role in OPERATED and states.contains(atspi.STATE_FOCUSABLE)
            if (operated or role == "progress bar") and states.contains(atspi.STATE_SHOWING) and not name.strip():
                problems.append("%s has no name" % where)
            if role in DATA_VIEWS:
                return
            for child in node:
                walk(child, depth + 1, where + (" %r" % name if name else ""))

        walk(window, 0, window.name)
        return problems

    def check_window(self, object_name, shot, language):
        window = wait_for(lambda: self.top(object_name))
        self.assertIsNotNone(window, "no window " + object_name)
        # The window speaks its title, and a dialog or window is one.
        self.assertIn(window.getRoleName(), ("frame", "dialog", "window"), object_name)
        self.assertTrue(window.name.strip(), object_name + " has no spoken title")
        problems = self.problems_in(window, self.object_names())
        self.screenshot("a11y_%s_%s" % (language.lower(), shot))
        return ["%s (%s): %s" % (object_name, language, p) for p in problems]

    def close_with_escape(self, object_name):
        self.assertTrue(wait_for(lambda: self.top(object_name)), object_name)
        window = self.top(object_name)
        x, y, w, h = window.queryComponent().getExtents(desktop_harness.DESKTOP.atspi.DESKTOP_COORDS)
        # A click on the title area gives the window the keyboard, then Esc.
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + 5), "click", "1",
                        "key", "Escape"], timeout=WAIT, check=True)
        self.assertTrue(wait_for(lambda: self.top(object_name) is None), object_name + " stays open")

    # --- the walk ------------------------------------------------------

    def walk_every_window(self, language):
        problems = []
        folder = os.path.join(self.files, "photos")
        os.makedirs(os.path.join(folder, "2025"))
        with open(os.path.join(folder, "2025", "beach.jpg"), "wb") as f:
            f.write(b"\xff\xd8" + b"x" * 5000)
        song = self.write("notes.txt", "n" * 20000000)  # long enough to see the burn's progress
        self.cli_config("5.2", "1")  # 1X on a slow drive
        self.cli_config("3.0", "0")  # the burn asks first
        self.cli_config("5.3", "0")
        self.vdrive("fault", "--drive", "0", "--slow")

        def on_language(case):
            problems.extend(case.check_window("FormSelectLanguage", "language_list", language))

        self.start(folder, song, language=language, on_language=on_language)
        self.assertTrue(self.language_asked)
        self.assertTrue(wait_for(lambda: {"photos", "notes.txt"} <= set(self.tree_names())), self.tree_names())
        problems += self.check_window("FormMasterQMK", "main_window", language)

        for action, window, shot, close in (
                ("ActionSettings", "FormSettings", "settings", "ButtonCancel"),
                ("ActionDiscInfo", "FormDiscInfo", "disc_information", "ButtonClose"),
                ("ActionAddFilesDirs", "FormSelectFilesDirectories", "add_files", None),
                ("ActionPrint", "FormPrint", "print", None),
                ("ActionCustomizeToolbar", "FormCustomizeEasyToolbar", "customize_toolbar", "ButtonClose"),
                ("ActionShowDrop", "FormDrop", "drop_window", "ImageClose")):
            with self.subTest(window=window, language=language):
                self.trigger(action)
                problems += self.check_window(window, shot, language)
                if close == "ImageClose":
                    self.click(self.named(close))
                    self.assertTrue(wait_for(lambda: self.top(window) is None), window + " stays open")
                elif close:
                    self.press(close)
                    self.assertTrue(wait_for(lambda: self.top(window) is None), window + " stays open")
                else:
                    self.close_with_escape(window)

        # A burn: its question, then its progress window.
        self.trigger("ActionBurn")
        problems += self.check_window("FormWarning", "burn_question", language)
        self.press("ButtonYes")
        problems += self.check_window("FormBurnInProgress", "progress", language)
        self.vdrive("clear-faults", "--drive", "0")
        self.assertTrue(wait_for(lambda: self.top("FormBurnInProgress") is None, timeout=300),
                        "the progress window stays")

        # The disc now holds a session to import.
        self.trigger("ActionImportSession")
        problems += self.check_window("FormSessions", "import_session", language)
        self.close_with_escape("FormSessions")
        return problems

    def test_no_window_speaks_an_identifier_or_nothing_in_english(self):
        problems = self.walk_every_window("ENGLISH")
        self.assertEqual(problems, [], "\n".join(problems))

    def test_no_window_speaks_an_identifier_or_nothing_in_german(self):
        problems = self.walk_every_window("DEUTSCH")
        self.assertEqual(problems, [], "\n".join(problems))


if __name__ == "__main__":
    unittest.main(verbosity=2)
