#!/usr/bin/python3
"""The disc information, sessions, settings and language windows of the real
quillmark program on a virtual display: what they show of discs written on
the virtual recorder, a session chosen in the window and continued by the
next burn (read back with xorriso), settings saved as quillmark-cli reads
them, and the language choice of the first start and of the settings."""

import os
import re
import subprocess
import unittest

import desktop_harness
from desktop_harness import BIN, WAIT, wait_for

setUpModule = desktop_harness.setUpModule
tearDownModule = desktop_harness.tearDownModule


class DiscWindows(desktop_harness.QuillmarkCase):
    # --- helpers -------------------------------------------------------

    def cli(self, *args):
        run = subprocess.run([os.path.join(BIN, "quillmark-cli"), "--home", self.home, "--quiet", *args],
                             env=self.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return run.stdout

    def tree(self, name, files):
        """A folder `name` holding `files` (relative name -> bytes)."""
        root = os.path.join(self.files, name)
        for rel, data in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return root

    def menu_item(self, text):
        item = wait_for(lambda: self.find(lambda n: n.getRoleName() == "menu item" and n.name == text))
        self.assertIsNotNone(item, text)
        return item

    def value(self, window, name):
        """The text a value label shows, as screen readers read it."""
        node = self.named(name)
        return node.name if node else None

    def status_line(self):
        return self.named("StatusBarPanel2").name

    def read_last_session(self):
        """Exports the disc and extracts its last session with xorriso."""
        image = os.path.join(self.tmp, "disc.img")
        exported = subprocess.run([os.path.join(BIN, "quillmark-vdrive"), "--dir", self.vr, "export", "--drive",
                                   "0", "-o", image], capture_output=True, text=True, timeout=WAIT, check=True)
        starts = re.findall(r"starts at LBA (\d+)", exported.stdout)
        out = os.path.join(self.tmp, "read")
        subprocess.run(["xorriso", "-load", "sbsector", starts[-1] if starts else "0", "-indev", image,
                        "-osirrox", "on", "-extract", "/", out], check=True, timeout=WAIT, capture_output=True)
        found = {}
        for folder, _, names in os.walk(out):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, out)] = f.read()
        return found

    # --- tests ---------------------------------------------------------

    def test_first_start_asks_for_the_language_once(self):
        seen = {}

        def look(case):
            seen["names"] = [r.name for r in case.items(case.named("ListBox"))]
            case.screenshot("windows_first_start_language")

        self.start(on_language=look)
        self.assertTrue(self.language_asked)
        self.assertTrue({"DEUTSCH", "ENGLISH", "ESPANOL", "FRANCAIS"} <= set(seen["names"]), seen)
        self.assertEqual(self.config_value("0.4"), "ENGLISH")
        installed = {name.upper() for name in os.listdir(os.path.join(self.home, "languages"))}
        self.assertTrue({"DEUTSCH.INI", "FRANCAIS.INI", "ESPANOL.INI"} <= installed, installed)
        self.exit_through_menu()
        self.start()
        self.assertFalse(self.language_asked, "asked again on a later start")

    def test_language_page_switches_the_window_to_german(self):
        self.start()
        self.menu_item("Language").queryAction().doAction(0)
        settings = wait_for(lambda: self.named("FormSettings"))
        self.assertIsNotNone(settings, "no settings window")
        self.choose(self.named("ListBoxLanguages"), "DEUTSCH")
        self.screenshot("windows_settings_language_page")
        self.press("ButtonOK")
        self.assertTrue(wait_for(lambda: self.named("FormSettings") is None), "the settings window stays")
        # The window's texts follow at once, and the choice is stored.
        self.assertIsNotNone(self.menu_item("Einstellungen"))
        self.assertIsNotNone(self.menu_item("Beenden"))
        self.assertTrue(wait_for(lambda: self.status_line() == "Quillmark ist bereit!"), self.status_line())
        self.assertEqual(self.config_value("0.4"), "DEUTSCH")
        self.screenshot("windows_main_window_german")

    def test_settings_are_saved_on_ok_and_kept_on_cancel(self):
        self.start()
        self.assertEqual(self.config_value("0.9"), "0")
        self.assertEqual(self.config_value("1.1"), "1")
        self.press("ActionSettings")
        self.assertIsNotNone(wait_for(lambda: self.named("FormSettings")), "no settings window")
        self.press("CheckBoxShowFolderSize")
        self.choose(self.named("ListViewMenu"), "DATA - Burner settings")
        self.press("CheckBoxDriveJoliet")
        self.screenshot("windows_settings_data_page")
        self.press("ButtonOK")
        self.assertTrue(wait_for(lambda: self.config_value("0.9") == "1"), self.config_value("0.9"))
        self.assertEqual(self.config_value("1.1"), "0")
        # Cancel leaves the stored value alone.
        self.assertTrue(wait_for(lambda: self.named("FormSettings") is None))
        self.press("ActionSettings")
        self.assertIsNotNone(wait_for(lambda: self.named("FormSettings")))
        self.press("CheckBoxShowFolderSize")
        self.press("ButtonCancel")
        self.assertTrue(wait_for(lambda: self.named("FormSettings") is None))
        self.assertEqual(self.config_value("0.9"), "1")

    def test_disc_information_of_a_written_cd_r(self):
        self.vdrive("insert", "--drive", "0", "--media", "cd-r")
        self.cli("burn", self.tree("first", {"a.bin": os.urandom(700000)}))
        self.start()
        self.menu_item("Info").queryAction().doAction(0)
        info = wait_for(lambda: self.named("FormDiscInfo"))
        self.assertIsNotNone(info, "no disc information window")
        self.assertTrue(wait_for(lambda: "CD" in (self.value(info, "LabelMediumTypeValue") or "")),
                        self.value(info, "LabelMediumTypeValue"))
        used = self.value(info, "LabelDiscUsedSizeValue")
        self.assertRegex(used, r"^\d+\.\d\d MByte$")
        self.assertGreater(float(used.split()[0]), 0.6)
        free = float(self.value(info, "LabelDiscFreeSizeValue").split()[0])
        total = float(self.value(info, "LabelDiscTotalSizeValue").split()[0])
        self.assertAlmostEqual(free + float(used.split()[0]), total, delta=0.011)
        self.assertEqual(self.value(info, "LabelErasableValue"), "NO")
        self.screenshot("windows_disc_info_burned_cd_r")

    def test_session_one_of_two_is_imported_by_the_next_burn(self):
        first = {"one.txt": b"first session\n", "deep/one.bin": os.urandom(200000)}
        second = {"two.txt": b"second session\n"}
        third = {"three.txt": b"burned from the window\n"}
        self.vdrive("insert", "--drive", "0", "--media", "dvd+r")
        self.cli("burn", self.tree("s1", first))
        self.cli("burn", "--import-session", "0", self.tree("s2", second))
        self.cli_config("3.0", "1")  # no burn confirmation
        self.cli_config("5.3", "0")  # the disc stays open
        self.start(self.tree("s3", third))
        self.assertTrue(wait_for(lambda: "s3" in self.tree_names()), self.tree_names())
        self.menu_item("Import Session").queryAction().doAction(0)
        window = wait_for(lambda: self.named("FormSessions"))
        self.assertIsNotNone(window, "no sessions window")
        rows = lambda: [r.name for r in self.items(self.named("VirtualStringTreeSessions"))]
        self.assertTrue(wait_for(lambda: rows() == ["1", "2"]), rows())
        self.assertTrue(self.value(window, "LabelMediumTypeValue"))
        self.screenshot("windows_sessions_two_sessions")
        # A double click on session 1 chooses it and closes the window.
        self.choose(self.named("VirtualStringTreeSessions"), "1", double=True)
        self.assertTrue(wait_for(lambda: self.named("FormSessions") is None), "the window stays open")
        self.assertTrue(wait_for(lambda: self.status_line().endswith("1")), self.status_line())
        self.press("ActionBurn")
        self.assertTrue(wait_for(lambda: "Burn data process done" in self.log_text(), timeout=120),
                        self.log_text())
        self.assertNotIn("done with error", self.log_text())
        self.screenshot("windows_sessions_burned")
        # The new session holds session 1 and the new files; session 2 was not imported.
        found = self.read_last_session()
        expected = {os.path.join("s1", k): v for k, v in first.items()}
        expected.update({os.path.join("s3", k): v for k, v in third.items()})
        self.assertEqual(found, expected)
        status = subprocess.run([os.path.join(BIN, "quillmark-vdrive"), "--dir", self.vr, "status", "--drive",
                                 "0"], capture_output=True, text=True, timeout=WAIT).stdout
        self.assertIn("sessions: 3", status)

    def test_sessions_question_imports_the_last_session_by_default(self):
        first = {"one.txt": b"first session\n"}
        second = {"two.txt": b"second session\n"}
        self.vdrive("insert", "--drive", "0", "--media", "dvd+r")
        self.cli("burn", self.tree("s1", first))
        self.cli_config("3.0", "1")  # no burn confirmation; the sessions question stays
        self.cli_config("5.3", "0")
        self.start(self.tree("s2", second))
        self.assertTrue(wait_for(lambda: "s2" in self.tree_names()), self.tree_names())
        self.press("ActionBurn")
        question = self.wait_top("FormWarning", timeout=60)
        # The way that keeps the earlier files is offered, and has the focus.
        offer = self.named("ButtonNo")
        self.assertEqual(offer.name, "Import files from session N° 1")
        self.assertTrue(offer.getState().contains(desktop_harness.DESKTOP.atspi.STATE_FOCUSED))
        self.screenshot("windows_sessions_question")
        self.press_in(question, "ButtonNo")
        self.wait_log("Burn data process done")
        self.assertNotIn("done with error", self.log_text())
        self.assertIn("Import files from session N° 1", self.log_text())
        found = self.read_last_session()
        expected = {os.path.join("s1", k): v for k, v in first.items()}
        expected.update({os.path.join("s2", k): v for k, v in second.items()})
        self.assertEqual(found, expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
