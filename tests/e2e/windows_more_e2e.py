#!/usr/bin/python3
"""The windows the main window opens around the compilation, on a virtual
display and driven through the accessibility bus: the printed listing (to a
PDF through the print dialog, and saved as HTML), the add-files browser, the
properties of a file,
the drop window standing in for the main window, the toolbar customisation,
and the window under a dark colour scheme and at twice the scale. Every test
saves screenshots under build/screenshots/."""

import os
import subprocess
import time
import unittest

import desktop_harness
from desktop_harness import WAIT, wait_for

setUpModule = desktop_harness.setUpModule
tearDownModule = desktop_harness.tearDownModule

# A file name that would be markup if the listing did not escape it.
MARKUP_NAME = "<b>loud<b> & <i>x.txt"


class MoreWindows(desktop_harness.QuillmarkCase):
    def setUp(self):
        super().setUp()
        # Dialogs that default to the home folder must stay inside the test's own.
        self.env["HOME"] = self.tmp

    # --- helpers -------------------------------------------------------

    def open_modal(self, node):
        """Activates `node`, whose action opens a modal window: the program
        answers only when that window closes, so the answer is not awaited."""
        atspi = desktop_harness.DESKTOP.atspi
        atspi.setTimeout(1000, 0)
        try:
            node.queryAction().doAction(0)
        except Exception:  # no answer while the modal window runs
            pass
        finally:
            atspi.setTimeout(800, 15000)  # the accessibility library's own defaults

    def press_modal(self, name):
        node = wait_for(lambda: self.named(name))
        self.assertIsNotNone(node, name)
        self.open_modal(node)

    def visible_titles(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid), "--name", ""],
                               capture_output=True, text=True, timeout=WAIT)
        titles = []
        for window in found.stdout.split():
            title = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                                   timeout=WAIT)
            titles.append(title.stdout.strip())
        return titles

    def main_visible(self):
        return any(t.startswith("Quillmark DVD Burning") for t in self.visible_titles())

    def centre(self, node):
        box = node.queryComponent().getExtents(desktop_harness.DESKTOP.atspi.DESKTOP_COORDS)
        return box.x + box.width // 2, box.y + box.height // 2

    def click(self, node, double=False):
        x, y = self.centre(node)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", "2" if double else "1",
                        "--delay", "80", "1"], check=True, timeout=WAIT)

    def texts_below(self, node):
        """Every text field below `node`, by depth-first order."""
        found = []

        def walk(n, depth):
            if depth > 30:
                return
            for child in n:
                if child is None:
                    continue
                if child.getRoleName() == "text":
                    found.append(child)
                walk(child, depth + 1)
        walk(node, 0)
        return found

    def button_in(self, window, text):
        return wait_for(lambda: self.find(lambda n: n.getRoleName() == "push button" and n.name == text,
                                          window))

    def menu_item(self, text):
        return wait_for(lambda: self.find(lambda n: n.getRoleName() == "menu item" and n.name == text))

    def tree_cell(self, text):
        tree = self.named("VirtualStringTreeQueue")
        return wait_for(lambda: self.find(lambda n: n.name == text and n.getRoleName() in ("table cell",
                                                                                           "tree item"), tree))

    def open_print_window(self, *names):
        self.start(*names)
        self.assertTrue(wait_for(lambda: set(os.path.basename(n) for n in names) <= set(self.tree_names())),
                        self.tree_names())
        self.open_modal(self.menu_item("Print"))
        self.assertIsNotNone(wait_for(lambda: self.named("ButtonPrint")), "the print window did not open")

    # --- tests ---------------------------------------------------------

    def test_listing_prints_to_pdf_through_the_print_dialog(self):
        plain = self.write("holiday photos.txt", "x" * 5000)
        markup = self.write(MARKUP_NAME)
        self.open_print_window(plain, markup)
        self.screenshot("windows_print_window")
        self.press_modal("ButtonPrint")
        # The print dialog: no printer here, so the PDF file is the destination.
        pdf = os.path.join(self.tmp, "listing.pdf")
        printer = wait_for(lambda: self.find(lambda n: n.getRoleName() == "dialog" and n.name == "Print"))
        self.assertIsNotNone(printer, "no print dialog")
        field = wait_for(lambda: [t for t in self.texts_below(printer)
                                  if t.queryText().getText(0, -1).endswith(".pdf")])
        self.assertTrue(field, "no output file field in the print dialog")
        field[0].queryEditableText().setTextContents(pdf)
        self.screenshot("windows_print_dialog")
        self.button_in(printer, "Print").queryAction().doAction(0)
        self.assertTrue(wait_for(lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0), "no PDF written")
        time.sleep(0.5)  # the printer closes the file after its last page
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True,
                              timeout=WAIT, check=True).stdout
        self.assertIn("holiday photos.txt", text)
        self.assertIn(MARKUP_NAME, text, "a markup-like name is printed literally")
        os.makedirs(desktop_harness.SHOTS, exist_ok=True)
        subprocess.run(["pdftoppm", "-png", "-r", "60", "-singlefile", pdf,
                        os.path.join(desktop_harness.SHOTS, "windows_listing_pdf")], timeout=WAIT, check=True)

    def test_listing_saved_as_html_through_the_file_dialog(self):
        markup = self.write(MARKUP_NAME)
        self.open_print_window(markup)
        self.press_modal("ButtonSave")
        saver = wait_for(lambda: self.find(lambda n: n.getRoleName() == "dialog" and n.name == "Save"))
        self.assertIsNotNone(saver, "no save dialog")
        target = os.path.join(self.tmp, "listing.html")
        fields = wait_for(lambda: [t for t in self.texts_below(saver) if t.name in ("File name:", "fileNameEdit")]
                          or self.texts_below(saver))
        self.assertTrue(fields)
        fields[-1].queryEditableText().setTextContents(target)
        self.screenshot("windows_save_html_dialog")
        self.button_in(saver, "Save").queryAction().doAction(0)
        self.assertTrue(wait_for(lambda: os.path.exists(target)), "no HTML written")
        with open(target, encoding="utf-8") as f:
            html = f.read()
        self.assertIn("&lt;b&gt;loud&lt;b&gt; &amp; &lt;i&gt;x.txt", html)
        self.assertNotIn("<b>loud", html)
        self.assertFalse([n for n in os.listdir(self.tmp) if n.startswith("listing.html.")],
                         "no temporary file is left beside it")

    def test_properties_of_a_file(self):
        path = self.write("report.txt", "y" * 1234)
        self.start(path)
        cell = self.tree_cell("report.txt")
        self.assertIsNotNone(cell, self.tree_names())
        self.click(cell, double=True)
        label = wait_for(lambda: self.named("LabelPath"))
        self.assertIsNotNone(label, "the properties window did not open")
        # Each value's full text is also its hint.
        self.assertEqual(label.name, path)
        self.assertIn("1,234 bytes", self.named("LabelSize").name)
        self.screenshot("windows_properties")

    def test_add_files_window_hands_a_file_to_the_compilation(self):
        self.write("picked.txt")
        self.cli_config("2.0", self.files)  # the folder it opens at
        self.start()
        self.press_modal("ActionAddFilesDirs")
        files = wait_for(lambda: self.named("ShellListView"))
        self.assertIsNotNone(files, "the add-files window did not open")
        cell = wait_for(lambda: self.find(lambda n: n.name == "picked.txt", files))
        self.assertIsNotNone(cell, "the stored folder is not shown")
        self.screenshot("windows_add_files")
        title = "Select files/folders to Add from list"
        self.assertIn(title, self.visible_titles())
        # A double click on a file hands that one file over.
        self.click(cell, double=True)
        self.assertTrue(wait_for(lambda: "picked.txt" in self.tree_names()), self.tree_names())
        subprocess.run(["xdotool", "key", "Escape"], timeout=WAIT, check=True)
        self.assertTrue(wait_for(lambda: title not in self.visible_titles()), "the window stays open")
        self.exit_through_menu()
        self.assertEqual(self.config_value("2.0"), self.files)

    def test_drop_window_stands_in_for_the_main_window(self):
        self.start()
        self.assertTrue(wait_for(self.main_visible))
        self.press("ActionShowDrop")
        drop = wait_for(lambda: self.named("FormDrop"))
        self.assertIsNotNone(drop, "no drop window")
        self.assertTrue(wait_for(lambda: not self.main_visible()), "the main window stays shown")
        self.screenshot("windows_drop_window")
        self.click(self.named("ImageClose"))
        self.assertTrue(wait_for(self.main_visible), "the main window did not come back")
        self.assertTrue(wait_for(lambda: self.named("FormDrop") is None), "the drop window stays")
        self.exit_through_menu()
        # Where it was is kept for the next time.
        self.assertNotEqual(self.config_value("4.1"), "")

    def test_toolbar_change_is_shown_and_stored(self):
        self.start()
        self.assertIsNone(self.named("ActionDeleteAll"))
        self.open_modal(self.menu_item("Customize Toolbar"))
        available = wait_for(lambda: self.named("ListViewAvailable"))
        self.assertIsNotNone(available, "no customisation window")
        row = wait_for(lambda: self.find(lambda n: n.name == "Delete All", available))
        self.assertIsNotNone(row)
        self.click(row)
        self.press("ButtonAdd")
        # Shown at once, while the window is still open.
        self.assertTrue(wait_for(lambda: self.named("ActionDeleteAll")))
        self.screenshot("windows_toolbar_customised")
        self.press("ButtonClose")
        self.exit_through_menu()
        self.assertTrue(self.config_value("0.12").endswith(";23"), self.config_value("0.12"))

    def test_dark_scheme_and_double_scale_stay_readable(self):
        song = self.write("song.txt")
        # Empty, the window shows its getting-started panel; with an item, the tree.
        cases = (("windows_dark_scheme_empty", {"QUILLMARK_COLOR_SCHEME": "dark"}, []),
                 ("windows_dark_scheme", {"QUILLMARK_COLOR_SCHEME": "dark"}, [song]),
                 ("windows_scale_2x", {"QT_SCALE_FACTOR": "2",
                                       "DISPLAY": desktop_harness.DESKTOP.high_density_display}, [song]))
        for name, extra, args in cases:
            with self.subTest(name):
                before = {key: self.env.get(key) for key in extra}
                self.env.update(extra)
                try:
                    self.start(*args)
                    if args:
                        self.assertTrue(wait_for(lambda: "song.txt" in self.tree_names()))
                    else:
                        self.assertIsNotNone(self.named("PanelGettingStarted"))
                    self.assertTrue(wait_for(lambda: "MB DATA" in self.current_disc_hint()))
                    time.sleep(0.5)  # let the last paint land
                    self.screenshot(name)
                    self.exit_through_menu()
                finally:
                    for key, value in before.items():
                        if value is None:
                            del self.env[key]
                        else:
                            self.env[key] = value


if __name__ == "__main__":
    unittest.main(verbosity=2)
