"""Shared pieces of the benchmark drivers: building the Windows programs, running them under
wine in the benchmarks' own prefix, the synthetic application, payload frames, statistics and
report formatting. Python 3 standard library only."""
import itertools
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
BUILD = os.path.join(TOP, "build", "bench-windows")
PREFIX = os.path.join(TOP, "build", "bench-wineprefix")
DEFAULT_WORK = os.path.join(TOP, "build", "bench-data")
PACKER = os.path.join(TOP, "dist", "bin", "tarvos-onefile")
STUB = os.path.join(TOP, "dist", "share", "tarvos-onefile", "launcher.exe")
EXAMPLE_APP = os.path.join(TOP, "build", "windows", "examples", "hello")
WINE_RUN = os.path.join(TOP, "scripts", "wine-run")
TOOLCHAIN = os.path.join(TOP, "cmake", "mingw-w64-win32.cmake")

MB = 1_000_000
MIB = 1 << 20


def log(message):
    print(message, file=sys.stderr, flush=True)


def fail(message):
    sys.exit("bench: " + message)


def build_programs():
    """Configures (once) and builds bench/'s Windows programs in build/bench-windows."""
    for needed in (PACKER, STUB):
        if not os.path.exists(needed):
            fail("%s is missing: run scripts/build first" % os.path.relpath(needed, TOP))
    if not os.path.exists(os.path.join(BUILD, "build.ninja")):
        subprocess.run(["cmake", "-S", HERE, "-B", BUILD, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_TOOLCHAIN_FILE=" + TOOLCHAIN],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD], check=True, stdout=subprocess.DEVNULL)


def program(name):
    return os.path.join(BUILD, "bin", name + ".exe")


def winpath(path):
    """The path as wine's Windows programs see it (Z: is the Linux root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unixpath(windows_path):
    """A drive path of the prefix (C:\\users\\...) as a Linux path."""
    drive, rest = windows_path[:2].lower(), windows_path[2:].strip("\\")
    return os.path.join(PREFIX, "dosdevices", drive, *[p for p in rest.split("\\") if p])


def wine(exe, args, env=None, capture=True):
    """Runs a Windows program in the benchmarks' prefix and returns its standard output."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    result = subprocess.run([WINE_RUN, PREFIX, exe] + list(args), env=full_env,
                            stdout=subprocess.PIPE if capture else None, text=True)
    if result.returncode != 0:
        fail("%s %s ended with exit code %d" % (os.path.basename(exe), " ".join(args),
                                                result.returncode))
    return result.stdout if capture else ""


def parse_pairs(text):
    return dict(item.split("=", 1) for item in text.split() if "=" in item)


def run_programs(commands, rounds=1, warmup=0, output=None, watch=None, env=None, exits=None,
                 all_orders=False):
    """Starts each command line (in order, `rounds` times after `warmup` unreported rounds)
    from one bench_runner process and returns a list per command of the runs' records:
    s (seconds), exit, start_ft/end_ft (system time, 100 ns) and watch_s. Every run must end
    with its command's entry of `exits` (default 0). With `all_orders`, round R runs the
    commands in order_of_round(len(commands), R) (the warm-up rounds counted), so that every
    program follows every other one equally often."""
    args = ["--rounds", str(rounds), "--warmup", str(warmup)]
    if all_orders:
        args.append("--all-orders")
    if output is not None:
        args += ["--output", winpath(output)]
    if watch is not None:
        args += ["--watch", watch]
    text = wine(program("bench_runner"), args + list(commands), env=env)
    return _run_records(text, commands, exits)


def run_in_all_orders(commands, rounds, between=None, **options):
    """run_programs with the commands in a new order each round (order_of_round), so that every
    program runs right after every other one equally often: what one leaves behind (a big
    removal's write-back, say) weighs on whatever comes next. Each run has a runner of its
    own, and between() is called after each (to remove what a floor left, say). Same result
    as run_programs; output files that the programs write to (the runner's `output`,
    bench_main's reports) hold the runs in the order they were made (split_in_run_order)."""
    runs = [[] for _ in commands]
    exits = options.pop("exits", None)
    for round_index in range(rounds):
        for index in order_of_round(len(commands), round_index):
            runs[index] += run_programs([commands[index]], rounds=1,
                                        exits=None if exits is None else [exits[index]],
                                        **options)[0]
            if between is not None:
                between()
    return runs


def order_of_round(count, round_index):
    """The R-th of all orders of `count` commands, lexicographic, over again after the last;
    bench_runner --all-orders uses the same."""
    orders = list(itertools.permutations(range(count)))
    return list(orders[round_index % len(orders)])


def run_together(commands, rounds=1, warmup=0, output=None, env=None, exits=None):
    """Like run_programs, but each round starts all commands at once and waits for all of
    them. Returns (runs, walls): the runs per command, s counted from the round's start, and
    each reported round's wall time in seconds."""
    args = ["--rounds", str(rounds), "--warmup", str(warmup), "--together"]
    if output is not None:
        args += ["--output", winpath(output)]
    text = wine(program("bench_runner"), args + list(commands), env=env)
    walls = [float(parse_pairs(line)["wall_s"]) for line in text.splitlines()
             if line.startswith("round ") and parse_pairs(line)["warmup"] == "0"]
    return _run_records(text, commands, exits), walls


def _run_records(text, commands, exits):
    runs = [[] for _ in commands]
    for line in text.splitlines():
        if not line.startswith("run "):
            continue
        record = parse_pairs(line)
        if record["warmup"] == "1":
            continue
        runs[int(record["cmd"])].append({
            "s": float(record["s"]), "exit": int(record["exit"]),
            "start_ft": int(record["start_ft"]), "end_ft": int(record["end_ft"]),
            "watch_s": float(record["watch_s"]), "peak_ws": int(record.get("peak_ws", "0"))})
    for index, (command, records) in enumerate(zip(commands, runs)):
        want = exits[index] if exits is not None else 0
        bad = [r["exit"] for r in records if r["exit"] != want]
        if bad:
            fail("%s ended with exit code %d, not %d" % (command, bad[0], want))
    return runs


def load_average():
    """The 1-minute load average, for reports: timings on a busy machine carry noise."""
    return os.getloadavg()[0]


def temp_directory():
    """The temporary directory of programs in the prefix, Windows form, with backslash."""
    return wine(program("bench_runner"), ["--print-temp"]).strip()


def remove_leftover_extractions(temp_windows):
    """Extraction directories left by interrupted runs would confuse the watch for new ones."""
    folder = unixpath(temp_windows)
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            if name.startswith("onefile_"):
                shutil.rmtree(os.path.join(folder, name), ignore_errors=True)


def remove_floor_extractions(temp_windows):
    """What floor_extract left in the temp directory (floor_extract_PID folders), removed from
    the Linux side."""
    folder = unixpath(temp_windows)
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            if name.startswith("floor_extract_"):
                shutil.rmtree(os.path.join(folder, name), ignore_errors=True)


def leftover_extractions(temp_windows):
    folder = unixpath(temp_windows)
    if not os.path.isdir(folder):
        return []
    return [name for name in os.listdir(folder) if name.startswith("onefile_")]


def synthetic_app(work, app=None):
    """The large synthetic application folder: the one given, or work/synthetic, made with
    bench/make_synthetic_app unless an earlier run completed it (work/synthetic.done)."""
    if app is not None:
        if not os.path.isdir(app):
            fail("%s is not a folder" % app)
        return os.path.abspath(app)
    folder = os.path.join(work, "synthetic")
    stamp = folder + ".done"
    if not os.path.exists(stamp):
        shutil.rmtree(folder, ignore_errors=True)
        log("making the synthetic application in %s ..." % folder)
        subprocess.run([sys.executable, os.path.join(HERE, "make_synthetic_app"), folder],
                       check=True, stdout=subprocess.DEVNULL)
        open(stamp, "w").close()
    return folder


def folder_summary(folder):
    files = directories = size = 0
    for root, dirs, names in os.walk(folder):
        directories += len(dirs)
        for name in names:
            files += 1
            size += os.path.getsize(os.path.join(root, name))
    return files, directories, size


def pack_block(folder, main, output):
    """A block with the packer's default settings; returns the seconds it took."""
    start = time.monotonic()
    subprocess.run([PACKER, "block", folder, "--main", main, "--output", output, "--quiet"],
                   check=True)
    return time.monotonic() - start


def embed_block(block, output, share=None, options=()):
    """An executable around `block`: the stub's, or, with `share`, the program that folder
    holds as launcher.exe (a floor or a traced launcher, see stub_share); `options` are more
    of embed's options (--cache, say)."""
    env = dict(os.environ)
    if share is not None:
        env["TARVOS_ONEFILE_SHARE"] = share
    subprocess.run([PACKER, "embed", block, "--output", output] + list(options), check=True,
                   stdout=subprocess.DEVNULL, env=env)


def stub_share(name, work):
    """A share folder for the packer whose launcher.exe is bench/'s program `name`, so that
    the packer embeds payloads into it exactly as into the stub."""
    folder = os.path.join(work, "share_" + name)
    os.makedirs(folder, exist_ok=True)
    shutil.copy2(program(name), os.path.join(folder, "launcher.exe"))
    shutil.copy2(os.path.join(TOP, "resources", "tarvos.ico"), os.path.join(folder, "tarvos.ico"))
    return folder


def cut_frame(block, output):
    """Writes the block's zstd frame alone: without "QVZ" in front and without the two zero
    pad bytes and the 8-byte trailer behind it. Returns the frame's window log."""
    with open(block, "rb") as f:
        data = f.read()
    if data[:3] != b"QVZ":
        fail("%s does not start with the payload magic" % block)
    (trailer,) = struct.unpack("<Q", data[-8:])
    frame = data[3:len(data) - 10]
    # The trailer counts the block up to itself (magic, frame, pad): frame = trailer - 5.
    if trailer - 5 != len(frame) or data[-10:-8] != b"\0\0":
        fail("%s: unexpected pad or trailer" % block)
    with open(output, "wb") as f:
        f.write(frame)
    return frame_window_log(frame)


def frame_window_log(frame):
    if frame[:4] != b"\x28\xb5\x2f\xfd":
        fail("the block does not hold a zstd frame")
    descriptor = frame[4]
    if not descriptor & 0x20:
        exponent, mantissa = frame[5] >> 3, frame[5] & 7
        window = (1 << (10 + exponent)) + ((1 << (10 + exponent)) >> 3) * mantissa
    else:  # single segment: no window descriptor, the window is the content size
        at = 5 + (0, 1, 2, 4)[descriptor & 3]
        width = (1, 2, 4, 8)[descriptor >> 6]
        window = int.from_bytes(frame[at:at + width], "little") + (256 if width == 2 else 0)
    return max(10, (window - 1).bit_length())


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


def median(values):
    return statistics.median(values) if values else float("nan")


def paired_ratio(numerators, denominators):
    """The median of the ratios of runs made in the same round (a numerator's k-th run against
    the denominator's k-th): on a shared machine whose load drifts, two runs made seconds apart
    met about the same load, so their ratio scatters far less than the runs themselves."""
    return median([n / d for n, d in zip(numerators, denominators)])


def seconds(value):
    if value != value:  # NaN
        return "n/a"
    if value < 1:
        return "%.1f ms" % (value * 1000)
    return "%.2f s" % value


def runs_text(values, unit=seconds):
    return ", ".join(unit(v) for v in values)


def mebibytes(value):
    return "%.1f MiB" % (value / MIB)


def table(rows, headers):
    """Plain Markdown table: readable in a terminal, pastes into a report as is."""
    widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(len(headers))]

    def line(cells):
        return "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"

    out = [line(headers), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += [line(r) for r in rows]
    return "\n".join(out)


def verdict(ok):
    return "met" if ok else "NOT met"
