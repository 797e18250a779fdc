#!/usr/bin/python3
"""Image, burn, abort and shut-down jobs started from the real quillmark
window on a virtual display. Images are read back with xorriso, discs are
exported from the virtual recorder and compared byte for byte; the power-off
stays fenced by QUILLMARK_NO_POWEROFF and the test reads what the fenced
layer says."""

import os
import subprocess
import time
import unittest

import desktop_harness
from desktop_harness import BIN, WAIT, wait_for

setUpModule = desktop_harness.setUpModule
tearDownModule = desktop_harness.tearDownModule

FENCED = "Power-off not requested: QUILLMARK_NO_POWEROFF is set"


class BurnWindow(desktop_harness.QuillmarkCase):
    # --- fixtures ------------------------------------------------------

    def make_tree(self):
        """A small tree with an empty file, a binary file and a nested folder."""
        tree = os.path.join(self.files, "tree")
        contents = {"a.txt": b"alpha\n", "sub/b.bin": os.urandom(300000), "sub/deeper/empty.dat": b""}
        for rel, data in contents.items():
            os.makedirs(os.path.dirname(os.path.join(tree, rel)), exist_ok=True)
            with open(os.path.join(tree, rel), "wb") as f:
                f.write(data)
        return tree, contents

    def assert_image_holds(self, image, contents, top="tree"):
        out = os.path.join(self.tmp, "read")
        subprocess.run(["xorriso", "-indev", image, "-osirrox", "on", "-extract", "/", out],
                       check=True, timeout=WAIT, capture_output=True)
        for rel, data in contents.items():
            with open(os.path.join(out, top, rel), "rb") as f:
                self.assertEqual(f.read(), data, rel)
        # The Joliet tree as isoinfo lists it: every file and folder, nothing else.
        listed = subprocess.run(["isoinfo", "-J", "-f", "-i", image], check=True, timeout=WAIT,
                                capture_output=True, text=True).stdout.split()
        expected = {"/" + top}
        for rel in contents:
            parts = rel.split("/")
            expected |= {"/" + "/".join([top] + parts[:i + 1]) for i in range(len(parts))}
        self.assertEqual(set(listed), expected)

    def exported_disc(self):
        image = os.path.join(self.tmp, "disc.img")
        self.vdrive("export", "--drive", "0", "-o", image)
        with open(image, "rb") as f:
            return f.read()

    def disc_state(self):
        out = subprocess.run([os.path.join(BIN, "quillmark-vdrive"), "--dir", self.vr, "status", "--drive", "0"],
                             capture_output=True, text=True, timeout=WAIT, check=True).stdout
        return dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)

    def no_questions(self, verify=False):
        for key, value in (("3.0", "1"), ("3.27", "1"), ("5.3", "0"), ("1.6", "1" if verify else "0")):
            self.cli_config(key, value)

    def abort_from_progress_window(self, shot=None):
        """Presses Abort in the progress window and confirms it; `shot`
        names a screenshot of the question (it takes a moment)."""
        form = self.wait_top("FormBurnInProgress")
        self.press_in(form, "ButtonAbort")
        question = self.wait_top("FormWarning")
        if shot:
            self.screenshot(shot)
        self.press_in(question, "ButtonYes")
        self.assertTrue(wait_for(lambda: self.top("FormBurnInProgress") is None), "the progress window stays")

    # --- image jobs ----------------------------------------------------

    def test_save_iso_through_the_file_dialog(self):
        tree, contents = self.make_tree()
        image = os.path.join(self.tmp, "out", "saved.iso")
        os.makedirs(os.path.dirname(image))
        # An older image of that name is replaced by the complete new one.
        with open(image, "wb") as f:
            f.write(b"old image")
        self.start(tree)
        self.assertTrue(wait_for(lambda: "tree" in self.tree_names()), self.tree_names())
        self.trigger_modal(self.menu_item("Build ISO"))
        dialog = self.wait_top("Save .ISO file")
        self.type_into(dialog, "File name:", image)
        self.screenshot("burn_save_iso_dialog")
        self.press_in(dialog, "Save", role="push button")
        # The file exists: the dialog asks before the job may replace it.
        yes = wait_for(lambda: self.find(lambda n: n.getRoleName() == "push button" and n.name in ("Yes", "&Yes")))
        self.assertIsNotNone(yes, "no overwrite question")
        self.screenshot("burn_save_iso_overwrite")
        yes.queryAction().doAction(0)
        self.wait_log("ISO Image build done")
        self.screenshot("burn_save_iso_done")
        self.assertIn("Starting build ISO image file : " + image, self.log_text())
        self.assertFalse(os.path.exists(image + ".part"))
        self.assert_image_holds(image, contents)
        # No disc was touched.
        self.assertEqual(self.disc_state()["state"], "blank")

    def burn_image_and_compare(self, start_job):
        """Burns an image made by xorriso through `start_job(image)`, then
        compares the exported disc with the image."""
        tree, contents = self.make_tree()
        image = os.path.join(self.tmp, "made by xorriso.iso")
        subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-V", "FROMXORRISO", "-o", image, tree],
                       check=True, timeout=WAIT, capture_output=True)
        self.cli_config("5.3", "0")
        self.start()
        start_job(image)
        question = self.wait_top("FormWarning")
        self.screenshot("burn_iso_confirmation")
        self.press_in(question, "ButtonYes")
        self.wait_log("ISO Image burn done")
        self.screenshot("burn_iso_done")
        self.assertIn("Starting burn ISO Image file : " + image, self.log_text())
        with open(image, "rb") as f:
            expected = f.read()
        disc = self.exported_disc()
        self.assertEqual(len(disc), len(expected))
        self.assertTrue(disc == expected, "the disc differs from the image")
        self.assertEqual(self.config_value("0.5"), "1")

    def test_burn_iso_through_the_biso_verb(self):
        def by_verb(image):
            listing = os.path.join(self.files, "list.txt")
            with open(listing, "w") as f:
                f.write(image + "\n")
            second = subprocess.run([os.path.join(BIN, "quillmark"), "BISO", listing], env=self.env,
                                    cwd=self.files, timeout=WAIT, capture_output=True)
            self.assertEqual(second.returncode, 0, second.stderr)
            # The list file was handed over under the verb: it is deleted.
            self.assertTrue(wait_for(lambda: not os.path.exists(listing)))

        self.burn_image_and_compare(by_verb)

    def test_burn_iso_through_the_open_dialog(self):
        def by_dialog(image):
            self.trigger_modal(self.menu_item("Burn ISO"))
            dialog = self.wait_top("Open .ISO file")
            self.type_into(dialog, "File name:", image)
            self.press_in(dialog, "Open", role="push button")

        self.burn_image_and_compare(by_dialog)

    # --- aborts --------------------------------------------------------

    def test_abort_during_the_hand_over_writes_nothing_and_the_drive_burns_again(self):
        # Enough files that handing them to the engine takes a while: each
        # is a link at the end of a chain of 30 more, which every lookup of
        # it walks (the hand-over alone is too fast to abort by hand).
        chain = os.path.join(self.tmp, "chain")
        os.makedirs(chain)
        target = os.path.join(chain, "real.txt")
        open(target, "w").close()
        for i in range(30):
            link = os.path.join(chain, "l%02d" % i)
            os.symlink(target, link)
            target = link
        many = os.path.join(self.files, "many")
        for d in range(200):
            folder = os.path.join(many, "d%03d" % d)
            os.makedirs(folder)
            for i in range(500):
                os.symlink(target, os.path.join(folder, "f%03d.txt" % i))
        self.no_questions()
        self.start(many)
        self.assertTrue(wait_for(lambda: "many" in self.tree_names(), timeout=120), self.tree_names())
        self.press("ActionBurn")
        self.abort_from_progress_window()
        self.wait_log("Data burning aborted by user")
        log = self.log_text()
        self.assertIn("Adding files/folders (100201) waiting...", log)
        for later in ("Add files/folders done", "Starting data burn", "Burn data process done"):
            self.assertNotIn(later, log)
        self.assertEqual(self.disc_state()["state"], "blank")
        self.screenshot("burn_aborted_in_hand_over")
        # The drive is free again: the same compilation burns.
        self.press("ActionBurn")
        self.wait_log("Burn data process done", timeout=300)
        self.assertNotIn("Burn data process done with error", self.log_text())
        self.assertEqual(self.disc_state()["state"], "appendable")

    def test_abort_during_verify_then_a_second_burn_succeeds(self):
        # A large sparse file keeps the verify busy for a few seconds: it
        # reads and digests both sides at several hundred MB/s, so the file
        # must outlast pressing Abort and answering the question.
        big = os.path.join(self.files, "zeros.bin")
        with open(big, "wb") as f:
            f.truncate(2000 << 20)
        small = self.write("small.txt", "small file\n")
        self.no_questions(verify=True)
        self.start(big)
        self.press("ActionBurn")
        self.assertTrue(wait_for(lambda: "Verify data in progress" in self.window_titles(), timeout=300, step=0.1),
                        self.log_text())
        self.screenshot("burn_progress_verifying")
        self.abort_from_progress_window("burn_abort_question_verify")
        self.wait_log("Verify disc aborted by user")
        log = self.log_text()
        self.assertIn("Burn data process done", log)
        for result in ("Data verification completed successfully", "Verify ERROR"):
            self.assertNotIn(result, log)
        self.assertTrue(wait_for(lambda: "Verify process done" not in self.window_titles()))
        # The drive serves the next job: a second session with another file.
        self.cli_config("1.6", "0")
        subprocess.run([os.path.join(BIN, "quillmark"), small], env=self.env, cwd=self.files, timeout=WAIT,
                       check=True, capture_output=True)
        self.assertTrue(wait_for(lambda: "small.txt" in self.tree_names()), self.tree_names())
        self.press("ActionBurn")
        self.assertTrue(wait_for(lambda: self.log_text().count("Burn data process done") >= 2, timeout=300),
                        self.log_text())
        self.assertNotIn("with error", self.log_text())
        self.assertEqual(self.disc_state()["sessions"].split()[0], "2")

    # --- shut-down after burning ---------------------------------------

    def burn_with_shut_down_ticked(self):
        self.press("ActionBurn")
        form = self.wait_top("FormBurnInProgress")
        box = wait_for(lambda: self.named("CheckBoxShutdownAfterFinish"))
        self.assertIsNotNone(box)
        box.queryAction().doAction(0)
        checked = desktop_harness.DESKTOP.atspi.STATE_CHECKED
        self.assertTrue(wait_for(lambda: box.getState().contains(checked)), "the shut-down box is not ticked")
        self.screenshot("burn_progress_shut_down_ticked")
        return self.wait_top("FormShutDown", timeout=120)

    def test_shut_down_after_burning_counts_down_and_cancel_stops_it(self):
        # A slow drive takes a few seconds for this: time to tick the box.
        big = os.path.join(self.files, "zeros.bin")
        with open(big, "wb") as f:
            f.truncate(100 << 20)
        self.no_questions()
        self.vdrive("fault", "--drive", "0", "--slow")
        self.start(big)
        shutdown = self.burn_with_shut_down_ticked()
        self.screenshot("burn_shut_down_countdown")
        self.assertIn("Burn data process done", self.log_text())
        self.press_in(shutdown, "ToolButtonCancel")
        self.assertTrue(wait_for(lambda: self.top("FormShutDown") is None))
        self.assertTrue(wait_for(lambda: any(t.startswith("Quillmark DVD Burning") for t in self.window_titles())),
                        "the main window stays hidden")
        # Longer than the countdown: nothing is switched off, the program runs on.
        self.assertIsNone(wait_for(lambda: self.app.poll() is not None, timeout=12))
        self.assertNotIn(FENCED, self.app_output())
        # Ticked again and left alone, the countdown reaches the power-off,
        # which the fence turns into a log line, and the program ends. The
        # disc takes a second session.
        self.burn_with_shut_down_ticked()
        self.assertEqual(self.app.wait(timeout=60), 0)
        self.assertEqual(self.app_output().count(FENCED), 1, self.app_output())


if __name__ == "__main__":
    unittest.main(verbosity=2)
