#!/usr/bin/env python3
"""Where a start's time goes: each command runs ROUNDS times (in turn with the others) with
the VM's own log of its start-up phases and of every class it loads, and the time between the
spawn and the reaped exit is cut at four points of that log:

  before the VM   spawn -> the VM's creation begins (JNI_CreateJavaVM: the launcher's own work)
  VM creation     the "Create VM" phase of -Xlog:startuptime
  to main         the VM created -> the main class loaded (the boot class, the class path,
                  the java command's own helper)
  application     the main class loaded -> the last class loaded: java.lang.Shutdown as the way out
                  begins, unless a shutdown hook of the application loaded it earlier; then a
                  class of the application's last steps or of its shutdown hooks
  exit            -> the process reaped (DestroyJavaVM or the halt, the launcher's clean-up)

Each command gives its VM the option that writes that log itself (on the command line, or as
a package's VM option: JAVA_TOOL_OPTIONS would make a packed application pass over its
archive), as -Xlog:startuptime,class+load:file=LOG:timenanos,tags with LOG naming the file by
the process (%p); the log costs both sides alike (a line per class). Its time stamps are the
VM's monotonic clock, the clock this program reads too. Each figure is the median of its
rounds, in milliseconds; the classes are counted from the log: all, and those the class-data
archive gave ("shared objects file").

  phases.py ROUNDS LOG OUT.tsv -- NAME MAIN-CLASS COMMAND [ARG...] -- NAME MAIN-CLASS COMMAND [ARG...] ...

OUT.tsv gets one line per command: name, the five phases, total, classes, shared classes.
"""
import math
import os
import re
import statistics
import sys
import time

LINE = re.compile(r"^\[(\d+)ns\]\[([a-z,]+) *\] (.*)$")


def parse(log, main_class):
    """The VM's creation (end, seconds), when the main class and the last class were loaded, and
    the classes loaded: all, and from the archive."""
    create_end = create_secs = main_at = last_at = None
    classes = shared = 0
    with open(log, errors="replace") as f:
        for line in f:
            m = LINE.match(line.rstrip("\n"))
            if not m:
                continue
            at, tags, text = int(m.group(1)), m.group(2), m.group(3)
            if tags == "startuptime" and text.startswith("Create VM, "):
                create_end = at
                create_secs = float(text.split(", ")[1].split()[0])
            elif tags == "class,load":
                classes += 1
                name, _, source = text.partition(" source: ")
                if source.startswith("shared objects file"):
                    shared += 1
                # A class linked ahead of time (an archive made with -XX:+AOTClassLinking) is
                # loaded while the VM is created: it marks no point after the creation.
                if create_end is None:
                    continue
                if name == main_class and main_at is None:
                    main_at = at
                # No log line marks the exit on every JDK (Java 25 writes no heap report at
                # exit to a file): the last class loaded stands for it.
                last_at = at
    return create_end, create_secs, main_at, last_at, classes, shared


def run_once(name, main_class, argv, log_pattern):
    devnull = os.open(os.devnull, os.O_RDWR)
    log = None
    try:
        quiet = [(os.POSIX_SPAWN_DUP2, devnull, fd) for fd in (0, 1, 2)]
        start = time.monotonic_ns()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=quiet)
        _, status = os.waitpid(pid, 0)
        end = time.monotonic_ns()
        log = log_pattern.replace("%p", str(pid))
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("phases.py: %s ended with %d" % (name, os.waitstatus_to_exitcode(status)))
        if not os.path.exists(log):
            sys.exit("phases.py: %s wrote no VM log %s" % (name, log))
        create_end, create_secs, main_at, last_at, classes, shared = parse(log, main_class)
    finally:
        os.close(devnull)
        if log is not None and os.path.exists(log):
            os.unlink(log)
    if None in (create_end, create_secs):
        sys.exit("phases.py: the VM's log of %s has no Create VM phase" % name)
    create_start = create_end - int(create_secs * 1e9)
    # A point the log lacks (its class loaded while the VM was created) is left out: the phase
    # before it is not known (nan, shown as "-") and the one after it starts at the point before.
    points = [start, create_start, create_end, main_at, last_at, end]
    phases = []
    last = start
    for point in points[1:]:
        if point is None:
            phases.append(float("nan"))
        else:
            phases.append((point - last) / 1e6)
            last = point
    return phases + [(end - start) / 1e6, classes, shared]


def main():
    if len(sys.argv) < 6 or sys.argv[4] != "--":
        sys.exit(__doc__)
    rounds, log_pattern, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    commands = []  # [name, main class, argv]
    for a in sys.argv[4:]:
        if a == "--":
            commands.append([None, None, []])
        elif commands[-1][0] is None:
            commands[-1][0] = a
        elif commands[-1][1] is None:
            commands[-1][1] = a
        else:
            commands[-1][2].append(a)
    if not commands or any(not c[2] for c in commands):
        sys.exit(__doc__)
    results = {c[0]: [] for c in commands}
    for r in range(rounds):
        for i in range(len(commands)):
            name, main_class, argv = commands[(i + r) % len(commands)]
            results[name].append(run_once(name, main_class, argv, log_pattern))
    with open(out, "w") as f:
        for name, _, _ in commands:
            medians = [statistics.median(column) for column in zip(*results[name])]
            phases = ["-" if math.isnan(v) else "%.1f" % v for v in medians[:6]]
            f.write("\t".join([name] + phases + ["%d" % v for v in medians[6:]]) + "\n")


if __name__ == "__main__":
    main()
