"""Whole runs of packed applications, shared by whole_run and growth: applications with the
reporting main module (bench_main.dll), executables made from them (with the stub or with a
floor program), and the split of each run into phases. Python 3 standard library only."""
import glob
import os
import shutil

import benchlib as b


def make_exe(folder, main, work, name, share=None):
    """Packs `folder` (main module `main`) into work/NAME.block and embeds it into
    work/NAME.exe, with the stub or with the program of `share` (benchlib.stub_share).
    Returns (block, exe, seconds the packing took)."""
    block = os.path.join(work, name + ".block")
    exe = os.path.join(work, name + ".exe")
    seconds = b.pack_block(folder, main, block)
    b.embed_block(block, exe, share)
    return block, exe, seconds


def bench_app(source, destination, link):
    """A copy of `source` (hard links for a big one) with bench_main.dll and greeting.dll."""
    b.remove(destination)
    shutil.copytree(source, destination, copy_function=os.link if link else shutil.copy2)
    for name in ("bench_main.dll", "greeting.dll"):
        target = os.path.join(destination, name)
        b.remove(target)
        shutil.copy2(os.path.join(b.BUILD, "app", name), target)


def read_main_reports(path, skip=0):
    """bench_main.dll's lines in `path`, after the first `skip` (warm-up runs)."""
    if not os.path.exists(path):
        return []
    lines = [b.parse_pairs(line) for line in open(path) if line.startswith("main ")]
    for line in lines:
        if line.get("library") != "OK":
            b.fail("bench_main.dll did not find greeting.dll")
    return lines[skip:]


def read_floor_extract_lines(path):
    """floor_extract's lines in `path`, in run order."""
    if not os.path.exists(path):
        return []
    return [b.parse_pairs(line) for line in open(path, errors="replace")
            if line.startswith("floor_extract ")]


def split_in_run_order(lines, count, rounds, writers):
    """Lines that some of `count` programs, run in all orders (benchlib.order_of_round, by
    run_in_all_orders or run_programs' all_orders over `rounds` rounds, warm-up included),
    wrote to one file, one per run, in the order the runs were made, handed back per program:
    `writers` are the indexes of the programs that write a line. Returns {index: [lines]}."""
    result = {index: [] for index in writers}
    position = 0
    for round_index in range(rounds):
        for index in b.order_of_round(count, round_index):
            if index in writers:
                if position >= len(lines):
                    b.fail("fewer report lines than runs")
                result[index].append(lines[position])
                position += 1
    if position != len(lines):
        b.fail("%d report lines for %d runs" % (len(lines), position))
    return result


def phases(runs, mains, watched):
    """Seconds per phase for each run, from the runner's and bench_main's records.

    Phases, all on the system clock: bench_main.dll notes its process's creation time and when
    run_code was entered and left; the runner notes when it started the program, when it ended
    and (polling every millisecond) when the extraction directory appeared in %TEMP%:
      startup     program started -> extraction directory exists (first entry's folder)
      extraction  extraction directory exists -> child process created
      to_child    program started -> child process created (startup + extraction)
      child       child created -> run_code left (process start, parent check, first entry,
                  loading the main module); run_code itself does next to nothing
      after       run_code left -> program ended (child exit, removal of the directory, exit)
    """
    if len(runs) != len(mains):
        b.fail("%d runs but %d bench_main reports" % (len(runs), len(mains)))
    result = []
    for run, main in zip(runs, mains):
        start = run["start_ft"]

        def at(key):
            return (int(main[key]) - start) / 1e7

        created, enter, leave = at("created_ft"), at("enter_ft"), at("leave_ft")
        total = (run["end_ft"] - start) / 1e7
        phase = {"total": run["s"], "to_child": created, "child_start": enter - created,
                 "run_code": leave - enter, "child": leave - created, "after": total - leave,
                 "peak_ws": int(main["peak_ws"]), "peak_pf": int(main["peak_pf"]),
                 "parent_peak_ws": int(main["parent_peak_ws"]),
                 "parent_peak_pf": int(main["parent_peak_pf"])}
        if watched:
            if run["watch_s"] < 0:
                b.fail("the extraction directory was never seen")
            phase["startup"] = run["watch_s"]
            phase["extraction"] = created - run["watch_s"]
        result.append(phase)
    return result


def med_of(records, key):
    return b.median([r[key] for r in records])


# ---- cached runs (--cache): where their directories are in the prefix -----------------------

def cache_root():
    """{CACHE_DIR}\\tarvos-onefile of the prefix's user, as a Linux path (the prefix made
    first when it is not there yet)."""
    users = glob.glob(os.path.join(b.PREFIX, "drive_c", "users", "*", "AppData", "Local"))
    users = [u for u in users if "/Public/" not in u]
    if not users:
        b.temp_directory()
        users = glob.glob(os.path.join(b.PREFIX, "drive_c", "users", "*", "AppData", "Local"))
        users = [u for u in users if "/Public/" not in u]
    if len(users) != 1:
        b.fail("cannot tell the prefix user's local application data folder: %s" % users)
    return os.path.join(users[0], "tarvos-onefile")


def drive_c_path(path):
    """A Linux path inside the prefix's drive C: as the launcher names it (C:\\...)."""
    relative = os.path.relpath(path, os.path.join(b.PREFIX, "drive_c"))
    return "C:\\" + relative.replace("/", "\\")


def remove_cache_of(name):
    """Every directory of the executable `name` in the cache folder: the version, and the
    siblings a start makes beside it."""
    for path in glob.glob(os.path.join(cache_root(), name + "-*")):
        shutil.rmtree(path, ignore_errors=True)


def cache_directory_of(name):
    found = [p for p in glob.glob(os.path.join(cache_root(), name + "-*"))
             if "." not in os.path.basename(p)]
    if len(found) != 1:
        b.fail("%s has %d cache directories, not 1: %s" % (name, len(found), found))
    if not os.path.exists(os.path.join(found[0], ".tarvos-onefile-stamp")):
        b.fail("%s has no stamp" % found[0])
    return found[0]
