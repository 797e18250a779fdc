"""Running commands side by side: interleaved rounds, wall time, CPU time and
peak memory of each command with everything it started, and a table of
ratios against a reference measured in the same run."""
import contextlib
import os
import random
import statistics
import subprocess
import tempfile
import time

# Free page reporting of a virtual machine's guest kernel: how long memory
# must stay free before the guest hands it back to the host, and how much it
# has handed back so far.
REPORTING = "/sys/module/page_reporting/parameters"


class Measure:
    def __init__(self, wall, user, system, peak_kib):
        self.wall, self.user, self.system, self.peak_kib = wall, user, system, peak_kib


def run_once(cmd, env=None, cwd=None):
    """Runs `cmd` (argument list, or a string for /bin/sh); the figures cover
    the command and every process it waited for."""
    shell = isinstance(cmd, str)
    # Standard error goes to a file: a pipe nobody reads would stall a
    # command that logs a lot.
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, shell=shell, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=err)
        # wait4 returns the usage of this child alone: its peak memory is not
        # masked by an earlier, larger command.
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            err.seek(0)
            text = err.read().decode(errors="replace")[-400:]
            raise RuntimeError("%s failed (%d): %s" % (cmd, proc.returncode, text))
    return Measure(wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss)


def _read(name):
    try:
        with open(os.path.join(REPORTING, name)) as f:
            return int(f.read())
    except (OSError, ValueError):
        return None


@contextlib.contextmanager
def free_pages_held(seconds):
    """On a guest that hands free memory back to its host, every writer pays a
    host fault for each fresh page-cache page it touches, and how many of its
    pages are fresh depends on the host, not on the writer. With `seconds`,
    memory must stay free that long before it goes back (and no amount of it
    waiting forces it back sooner), so each writer reuses the pages the
    previous one freed; the old settings come back on exit. Prints what the
    run measured under, and how much memory went back."""
    held = {"min_free_ms": int(seconds * 1000), "max_waiting_mib": 1 << 20}
    old = {name: _read(name) for name in held}
    changed = []
    if seconds and None not in old.values():
        try:
            for name, value in held.items():
                with open(os.path.join(REPORTING, name), "w") as f:
                    f.write(str(value))
                changed.append(name)
        except OSError as e:
            print("free pages not held (%s)" % e.strerror)
    start = _read("reported_kib")
    try:
        yield
    finally:
        for name in changed:
            with open(os.path.join(REPORTING, name), "w") as f:
                f.write(str(old[name]))
        if start is not None:
            print("free page reporting: memory goes back to the host after %d ms free%s; "
                  "%.0f MiB went back during the run" % (
                      held["min_free_ms"] if changed else old["min_free_ms"],
                      " (held for this run)" if changed else "", (_read("reported_kib") - start) / 1024))


def interleave(tools, rounds, before_each=None, warm=True, after_each=None):
    """tools: list of (name, cmd). Every round runs each tool once, in an
    order of its own (shuffled from a fixed seed), so slow drifts of a shared
    machine, and what the tool before leaves behind, spread over all tools
    instead of falling on one. `after_each(name)` checks a run's output and
    raises when it is incomplete, so that no failed run is counted. Returns
    {name: [Measure]}."""
    results = {name: [] for name, _ in tools}
    if warm:  # the page cache holds the sources before the first measured round
        for name, cmd in tools:
            if before_each:
                before_each(name)
            run_once(cmd)
            if after_each:
                after_each(name)
    for r in range(rounds):
        order = list(tools)
        random.Random(r).shuffle(order)
        for name, cmd in order:
            if before_each:
                before_each(name)
            results[name].append(run_once(cmd))
            if after_each:
                after_each(name)
    return results


def report(title, results, reference, subject=None, extra=None):
    """Prints each tool's median wall time, its range, CPU times and peak
    memory, as ratios to `reference`; and `subject` against every peer."""
    ref = statistics.median(m.wall for m in results[reference])
    rounds = len(results[reference])
    print("== %s (%d interleaved rounds; median, range min-max)" % (title, rounds))
    print("  %-14s %8s %8s %15s %7s %7s %9s" % ("tool", "seconds", "ratio", "range", "user", "sys", "peak MiB"))
    for name, ms in results.items():
        walls = [m.wall for m in ms]
        med = statistics.median(walls)
        print("  %-14s %8.2f %7.2fx %6.2fx-%5.2fx %7.2f %7.2f %9.1f" % (
            name, med, med / ref, min(walls) / ref, max(walls) / ref,
            statistics.median(m.user for m in ms), statistics.median(m.system for m in ms),
            max(m.peak_kib for m in ms) / 1024))
    if subject:
        sub = statistics.median(m.wall for m in results[subject])
        peers = ["%s %.2fx" % (n, sub / statistics.median(m.wall for m in ms))
                 for n, ms in results.items() if n != subject]
        print("  %s against: %s" % (subject, ", ".join(peers)))
    for line in extra or []:
        print("  " + line)
