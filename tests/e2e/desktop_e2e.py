#!/usr/bin/python3
"""The real quillmark window on a virtual display, driven through the
accessibility bus the way a screen reader sees it. Each test saves a
screenshot under build/screenshots/ and asserts on what the window shows and
on the files the program leaves (never on pixels)."""

import os
import subprocess
import unittest

import desktop_harness
from desktop_harness import BIN, WAIT, wait_for

setUpModule = desktop_harness.setUpModule
tearDownModule = desktop_harness.tearDownModule


class QuillmarkWindow(desktop_harness.QuillmarkCase):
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
        self.assertIsNotNone(self.named("FormMasterQMK"))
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

    def nested_tree(self, name, depth=4, width=3):
        """A folder of `depth` levels with `width` subfolders and files on each."""
        contents = {}
        def fill(rel, level):
            for i in range(width):
                contents[os.path.join(rel, "file%d.txt" % i)] = ("%s/%d\n" % (rel, i)).encode()
                if level < depth:
                    fill(os.path.join(rel, "sub%d" % i), level + 1)
        fill(name, 1)
        for rel, data in contents.items():
            path = os.path.join(self.files, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return os.path.join(self.files, name), contents

    def hand_over(self, *args):
        second = subprocess.run([os.path.join(BIN, "quillmark"), *args], env=self.env, cwd=self.files,
                                timeout=3 * WAIT, capture_output=True, text=True)
        self.assertEqual(second.returncode, 0, second.stderr + self.program_log())

    def test_nested_folders_handed_over_while_the_window_runs(self):
        # Adding a folder lets events run while the hand-over's socket is
        # answered and closed: the window must outlive both.
        first, _ = self.nested_tree("photos")
        second, _ = self.nested_tree("more", depth=3)
        self.start()
        self.hand_over(first)
        self.hand_over(second)
        self.assertTrue(wait_for(lambda: {"photos", "more"} <= set(self.tree_names())),
                        self.tree_names() + [self.program_log()])
        self.assertIsNone(self.app.poll(), self.program_log())
        self.screenshot("desktop_nested_folders_handed_over")
        self.exit_through_menu()

    def test_burn_verb_handed_over_burns_the_listed_folder(self):
        tree, contents = self.nested_tree("album", depth=3)
        for key in ("3.0", "3.27"):
            self.cli_config(key, "1")  # no questions before the burn
        self.cli_config("5.3", "0")
        self.start()
        listing = self.write("burn list.txt", tree + "\n")
        self.hand_over("B", listing)
        self.wait_log("Burn data process done")
        self.assertNotIn("Burn data process done with error", self.log_text())
        self.assertIsNone(self.app.poll(), self.program_log())
        self.screenshot("desktop_burn_verb_handed_over")
        self.exit_through_menu()
        image = os.path.join(self.tmp, "disc.img")
        self.vdrive("export", "--drive", "0", "-o", image)
        out = os.path.join(self.tmp, "read")
        subprocess.run(["xorriso", "-indev", image, "-osirrox", "on", "-extract", "/", out],
                       check=True, timeout=WAIT, capture_output=True)
        for rel, data in contents.items():
            with open(os.path.join(out, rel), "rb") as f:
                self.assertEqual(f.read(), data, rel)

    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "150", *keys], timeout=WAIT, check=True)

    def test_data_disc_burned_by_keyboard_alone(self):
        tree, contents = self.nested_tree("letters", depth=2)
        self.cli_config("2.0", self.files)  # the folder the add window opens at
        for key in ("3.0", "3.27"):
            self.cli_config(key, "1")
        self.cli_config("5.3", "0")
        self.start()
        self.keys("ctrl+shift+a")
        window = "FormSelectFilesDirectories"
        self.assertIsNotNone(wait_for(lambda: self.top(window)), "Ctrl+Shift+A opened no add window")
        files = self.named("ShellListView")
        self.assertTrue(wait_for(lambda: "letters" in [r.name for r in self.items(files)]), "the folder is not listed")
        # The list has the keyboard: select everything, Enter adds, Esc closes.
        self.keys("ctrl+a", "Return")
        self.assertTrue(wait_for(lambda: "letters" in self.tree_names()), self.tree_names())
        self.screenshot("desktop_keyboard_added")
        self.keys("Escape")
        self.assertTrue(wait_for(lambda: self.top(window) is None), "Esc left the add window open")
        self.keys("ctrl+b")
        self.wait_log("Burn data process done")
        self.assertNotIn("Burn data process done with error", self.log_text())
        self.exit_through_menu()
        image = os.path.join(self.tmp, "disc.img")
        self.vdrive("export", "--drive", "0", "-o", image)
        out = os.path.join(self.tmp, "read")
        subprocess.run(["xorriso", "-indev", image, "-osirrox", "on", "-extract", "/", out],
                       check=True, timeout=WAIT, capture_output=True)
        for rel, data in contents.items():
            with open(os.path.join(out, rel), "rb") as f:
                self.assertEqual(f.read(), data, rel)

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
