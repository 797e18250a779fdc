#!/usr/bin/python3
"""Audio CDs from the real quillmark window on a virtual display: MP3, FLAC,
Ogg and WAV files made by FFmpeg are burned disc-at-once to a virtual CD-R
and the tracks exported from the recorder are compared with FFmpeg's own
decoding to 44.1 kHz stereo; decoding is aborted and a data burn follows."""

import glob
import os
import re
import subprocess
import time
import unittest

import desktop_harness
from desktop_harness import BIN, WAIT, wait_for

setUpModule = desktop_harness.setUpModule
tearDownModule = desktop_harness.tearDownModule

CD_SECTOR = 2352
PAUSE_MS = 1000
PAUSE_FRAMES = PAUSE_MS * 75 // 1000

# name, frequency, sample rate, channels, seconds, encoder: the rates and
# channel counts differ so that every track goes through the converter
# differently (none, resampling, mono to stereo, both).
SOURCES = [
    ("01 tone.mp3", 440, 44100, 2, 21.5, ["-c:a", "libmp3lame", "-b:a", "128k"]),
    ("02 tone.flac", 660, 48000, 2, 20, ["-c:a", "flac"]),
    ("03 tone.ogg", 330, 22050, 1, 19.2, ["-c:a", "libvorbis"]),
    ("04 tone.wav", 880, 32000, 1, 18.8, ["-c:a", "pcm_s16le"]),
]
# The program's converter: Blackman-Nuttall windowed sinc, 30 taps; one
# channel goes to both sides at full level.
RESAMPLE = "aresample=44100:filter_type=blackman_nuttall:filter_size=30"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-nostdin", "-y", *args], check=True, timeout=300)


def tone(path, frequency, rate, channels, seconds, codec):
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=%d:duration=%s" % (frequency, rate, seconds),
           "-ac", str(channels), *codec, path)


def decoded(path, channels):
    """FFmpeg's decoding of `path` as CD audio: raw 44.1 kHz stereo s16."""
    chain = ("pan=stereo|c0=c0|c1=c0," if channels == 1 else "") + RESAMPLE
    out = subprocess.run(["ffmpeg", "-loglevel", "error", "-nostdin", "-i", path, "-af", chain, "-ac", "2",
                          "-ar", "44100", "-f", "s16le", "-"], check=True, timeout=300, capture_output=True)
    return out.stdout


def wav_data(path):
    """The sample bytes of a WAV file (the data chunk)."""
    with open(path, "rb") as f:
        raw = f.read()
    at = 12
    while at + 8 <= len(raw):
        size = int.from_bytes(raw[at + 4:at + 8], "little")
        if raw[at:at + 4] == b"data":
            return raw[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise AssertionError("no data chunk in " + path)


class AudioWindow(desktop_harness.QuillmarkCase):
    def make_sources(self):
        paths = []
        for name, frequency, rate, channels, seconds, codec in SOURCES:
            path = os.path.join(self.files, name)
            tone(path, frequency, rate, channels, seconds, codec)
            paths.append(path)
        return paths

    def tracks(self):
        """(start, size) of each track from the recorder's status."""
        out = subprocess.run([os.path.join(BIN, "quillmark-vdrive"), "--dir", self.vr, "status", "--drive", "0"],
                             capture_output=True, text=True, timeout=WAIT, check=True).stdout
        found = []
        for line in out.splitlines():
            match = re.match(r"track \d+: .*start (\d+), size (\d+), .*\baudio\b", line)
            if line.startswith("track "):
                self.assertIsNotNone(match, line)
                found.append((int(match.group(1)), int(match.group(2))))
        return found

    def assert_disc_holds(self, paths):
        out = os.path.join(self.tmp, "tracks")
        self.vdrive("export-audio", "--drive", "0", "-o", out)
        exported = sorted(glob.glob(os.path.join(out, "track*.wav")))
        self.assertEqual(len(exported), len(paths), exported)
        for (name, _, _, channels, _, _), path, track in zip(SOURCES, paths, exported):
            expected = decoded(path, channels)
            # The last sector of a track is filled up with silence.
            expected += bytes(-len(expected) % CD_SECTOR)
            got = wav_data(track)
            self.assertEqual(len(got), len(expected), name)
            self.assertTrue(got == expected, name + ": the track differs from the decoded audio")
        # The pause sits before every track, the first one included.
        layout = self.tracks()
        self.assertEqual(len(layout), len(paths))
        self.assertEqual(layout[0][0], PAUSE_FRAMES)
        for (start, size), (next_start, _) in zip(layout, layout[1:]):
            self.assertEqual(next_start - (start + size), PAUSE_FRAMES, layout)

    def start_with_sources(self, paths, media="cd-r"):
        self.cli_config("1.36", str(PAUSE_MS))
        self.cli_config("5.3", "1")
        self.vdrive("insert", "--drive", "0", "--media", media)
        self.start(*paths)
        names = [os.path.basename(p) for p in paths]
        self.assertTrue(wait_for(lambda: set(names) <= set(self.tree_names())), self.tree_names())

    def confirm_burn_audio(self):
        question = self.wait_top("FormWarning")
        self.screenshot("audio_confirmation")
        self.press_in(question, "ButtonYes")

    def watch_writing(self, prefix):
        """Waits for the writing phase, shows it, and waits for the end. The
        current track shown always names that track's file."""
        self.assertTrue(wait_for(lambda: "Burn audio in progress" in self.window_titles(), timeout=120, step=0.1),
                        self.log_text())
        form = self.top("FormBurnInProgress")
        shown = set()
        drive_buffer = 0
        deadline = time.time() + 300
        while form is not None and self.top("FormBurnInProgress") is not None and time.time() < deadline:
            label = self.named("LabelDataTrackName")
            hint = label.description if label else ""
            if hint and hint != "???":
                if not shown:
                    self.screenshot(prefix + "_writing")
                shown.add(hint)
            gauge = self.named("GaugeDriveBuffer")
            drive_buffer = max(drive_buffer, gauge.queryValue().currentValue if gauge else 0)
            time.sleep(0.05)
        for hint in shown:
            match = re.fullmatch(r"(\d+) - (\d\d) tone", hint)
            self.assertTrue(match and int(match.group(1)) == int(match.group(2)), shown)
        self.assertTrue(shown, "no track shown while writing")
        # The slow drive's buffer fills while it writes, and the window shows it.
        self.assertGreater(drive_buffer, 0)
        self.wait_log("Burn audio process done", timeout=300)
        self.assertNotIn("Burn audio process done with error", self.log_text())
        self.screenshot(prefix + "_done")

    def wav_folder_files(self):
        return glob.glob(os.path.join(self.home, "**", "*.wav"), recursive=True)

    # --- tests ---------------------------------------------------------

    def test_burn_audio_writes_the_decoded_tracks_with_their_pauses(self):
        paths = self.make_sources()
        self.vdrive("fault", "--drive", "0", "--slow")
        self.start_with_sources(paths)
        self.press("ActionBurnAudio")
        self.confirm_burn_audio()
        self.watch_writing("audio_burn_audio")
        log = self.log_text()
        for name, *_ in SOURCES:
            self.assertIn('"%s" converted' % os.path.splitext(name)[0], log)
        self.assertNotIn("padded with silence", log)
        self.assert_disc_holds(paths)
        # The decoded files are gone; the sources are all still there.
        self.assertEqual(self.wav_folder_files(), [])
        self.assertTrue(all(os.path.exists(p) for p in paths))
        self.exit_through_menu()
        self.assertEqual(self.config_value("0.6"), "1")

    def test_burn_chooses_audio_cd_in_the_burn_mode_window(self):
        paths = self.make_sources()
        self.start_with_sources(paths)
        self.press("ActionBurn")
        # The compilation is all audio: the program asks which kind of disc.
        mode = self.wait_top("FormSelectBurnMode")
        self.screenshot("audio_burn_mode_window")
        self.press_in(mode, "ToolButtonBurnAudio")
        self.confirm_burn_audio()
        self.wait_log("Burn audio process done", timeout=300)
        self.assertTrue(wait_for(lambda: self.top("FormSelectBurnMode") is None), "the burn-mode window stays")
        self.assert_disc_holds(paths)

    def test_abort_while_decoding_then_a_data_burn_shows_data_progress(self):
        # Three hours of (silent) sound keep the converter busy well beyond
        # the abort; only what is decoded until then is written. The data
        # file keeps the data burn on the slow drive going long enough to
        # look at.
        long_flac = os.path.join(self.files, "long.flac")
        ffmpeg("-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "10800", "-c:a", "flac", long_flac)
        data = os.path.join(self.files, "data.bin")
        with open(data, "wb") as f:
            f.truncate(150 << 20)
        for key in ("3.3", "3.33", "3.0", "3.21", "3.27"):
            self.cli_config(key, "1")  # no questions but the abort
        self.vdrive("fault", "--drive", "0", "--slow")
        self.start_with_sources([long_flac, data], media="dvd+r")
        self.press("ActionBurnAudio")
        self.assertTrue(wait_for(lambda: "Audio conversion in progress" in self.window_titles(), timeout=120,
                                 step=0.05), self.log_text())
        form = self.wait_top("FormBurnInProgress")
        track = lambda: self.named("LabelDataTrackName").description
        self.assertTrue(wait_for(lambda: track() == "long.flac", step=0.05), track())
        self.screenshot("audio_decoding")
        self.press_in(form, "ButtonAbort")
        question = self.wait_top("FormWarning")
        self.press_in(question, "ButtonYes")
        self.wait_log("Audio conversion aborted by user")
        self.assertTrue(wait_for(lambda: self.top("FormBurnInProgress") is None), "the progress window stays")
        log = self.log_text()
        self.assertNotIn('"long" converted', log)
        self.assertNotIn("Starting audio burn", log)
        # The half-written WAV file went with the abort; nothing reached the disc.
        self.assertTrue(wait_for(lambda: self.wav_folder_files() == []), self.wav_folder_files())
        self.assertTrue(os.path.exists(long_flac))

        # The next job is a data burn, and the progress window shows a data burn.
        self.press("ActionBurn")
        self.press_in(self.wait_top("FormSelectBurnMode"), "ToolButtonBurnData")
        self.assertTrue(wait_for(lambda: "Burn data in progress" in self.window_titles(), timeout=120, step=0.05),
                        self.log_text())
        # The status line follows the running job's progress: a data write, not
        # the decoding that was aborted.
        status = lambda: self.named("StatusBarPanel2").name
        self.assertTrue(wait_for(lambda: status().startswith("Burn data in progress "), timeout=60, step=0.1),
                        status())
        self.screenshot("audio_then_data_writing")
        form = self.wait_top("FormBurnInProgress")
        showing = desktop_harness.DESKTOP.atspi.STATE_SHOWING
        for data_row in ("GaugeDriveBuffer", "GaugeSoftwareBuffer", "CheckBoxVerifyData"):
            node = self.named(data_row)
            self.assertTrue(node and node.getState().contains(showing), data_row)
        self.wait_log("Burn data process done", timeout=300)
        self.assertNotIn("with error", self.log_text())
        self.assertEqual(self.log_text().count("Audio conversion aborted by user"), 1)

    def test_track_list_edited_in_the_window_reaches_the_disc(self):
        """The track columns show the files' tags; a title typed in the tree
        and a pause set in the properties window reach the burned disc."""
        tagged = os.path.join(self.files, "01 tagged.flac")
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-c:a", "flac",
               "-metadata", "title=Tagged Title", "-metadata", "artist=Tag Artist", tagged)
        plain = os.path.join(self.files, "02 plain.wav")
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100:duration=2", "-ac", "2", plain)
        self.start_with_sources([tagged, plain])
        tree = self.named("VirtualStringTreeQueue")
        cell = lambda text: self.find(lambda n: n.name == text and n.getRoleName() in ("table cell", "tree item"),
                                      tree)
        # Until the user types, the columns show the tags (the file's name
        # where it has none); they are read without holding up the window.
        self.assertTrue(wait_for(lambda: {"Tagged Title", "Tag Artist", "02 plain"} <= set(self.tree_names())),
                        self.tree_names())
        self.screenshot("audio_track_columns_from_tags")

        # A new title typed into the title cell: a click selects the row, a
        # second click on the selected cell opens its editor.
        self.click(cell("02 plain"))
        time.sleep(1.5)  # apart enough not to be a double click
        self.click(cell("02 plain"))
        # The editor opens once the double-click time is over; the title it
        # starts with is the file's name (selected, so typing replaces it).
        time.sleep(2)
        for keys in (["key", "ctrl+a"], ["type", "--delay", "20", "Second Movement"], ["key", "Return"]):
            subprocess.run(["xdotool", *keys], timeout=WAIT, check=True)
        self.assertTrue(wait_for(lambda: cell("Second Movement") is not None), self.tree_names())
        self.assertIn("02 plain.wav", self.tree_names(), "the file keeps its name")

        # The pause before the track, set in its properties window.
        self.click(cell("02 plain.wav"), double=True)
        # The properties window is the top-level window holding the pause field.
        field = lambda window: self.find(lambda n: n.name == "Pause before the track", window)
        form = wait_for(lambda: next((w for w in self.root if w is not None and field(w)), None))
        self.assertIsNotNone(form, "no properties window with a pause field")
        pause = field(form)
        self.assertEqual(self.find(lambda n: n.name == "CD track title", form).queryText().getText(0, -1),
                         "Second Movement")
        # The button that opens the file is known by what it says.
        self.assertIsNotNone(self.find(lambda n: n.name == "Run / Play with default Viewer / Player", form))
        pause.queryValue().currentValue = 2000
        self.assertTrue(wait_for(lambda: cell("2000") is not None), self.tree_names())
        self.screenshot("audio_track_list_edited")
        subprocess.run(["xdotool", "key", "Escape"], timeout=WAIT, check=True)

        self.press("ActionBurnAudio")
        self.confirm_burn_audio()
        self.wait_log("Burn audio process done", timeout=300)
        self.assertNotIn("Burn audio process done with error", self.log_text())
        out = os.path.join(self.tmp, "tracks")
        self.vdrive("export-audio", "--drive", "0", "-o", out)
        with open(os.path.join(out, "disc.cue"), encoding="latin-1") as f:
            cue = f.read()
        # Track 1 keeps its tags and the pause of the settings; track 2 has
        # the typed title and its own pause of 2 s (2 seconds, 0 frames).
        self.assertIn('  TRACK 01 AUDIO\n    TITLE "Tagged Title"\n    PERFORMER "Tag Artist"\n'
                      '    PREGAP 00:01:00\n', cue)
        self.assertIn('  TRACK 02 AUDIO\n    TITLE "Second Movement"\n    PREGAP 00:02:00\n', cue)
        layout = self.tracks()
        self.assertEqual(layout[1][0] - (layout[0][0] + layout[0][1]), 2 * 75, layout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
