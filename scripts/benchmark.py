"""Times dbupgrade against the sqlite3 shell on the same statement stream,
and dbupgrade-check with its plan of a run.

For each size, a client folder is built from the sample with that many
extra rows in each of the large tables.  The program is run once with its
statement log on, which gives the stream that the shell is then fed (one
database each), preceded by `PRAGMA quick_check;`: the program reads every
page of each database with SQLite's quick check before the component gets
it.  Then program and shell run alternately, each on a fresh copy of the
folder, and the medians of wall time, CPU time and peak memory are printed
with the ratios of program to shell.  --upgrade-only stops there.

Then dbupgrade-check is timed on five folders of each size, each time
alternately with the sqlite3 shell's quick check of both its databases (the
check reads every page of each with SQLite's quick check before any
verdict): the sample as it is (nothing done yet: the rest of the run is
all of it, tried once);
the sample upgraded twice (dbupgrade, then dbupgrade 93), where the check
tries the repair's mends on its private view; the sample upgraded with its
stored version set back to 92, as a run stopped just before storing it
leaves it, where the check tries the rest of the run from each of its
statements, every one of them; the sample upgraded with a column of a large
table in each database missing, as an alter table whose write the disk
refused leaves it ("refused"), where the repair adds it at the end and
moves the later ones behind it; and the same with that column added again
at the end ("misordered"), as a later run leaves it, where the repair
moves it and the later ones.

Last, `dbupgrade-check --repair` is timed on a fresh copy of the twice
upgraded, the stopped and the misordered folders each time (it mends the
first, finishes the run of the second, moves the columns of the third), and
the check must find each repaired copy clean.
"""
import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import tempfile
import time

# What the shell runs on each database before the program's statements: the
# program's own look at the file.
SHELL_PREAMBLE = b"PRAGMA quick_check;\n"
# Tables whose rows the upgrade never reads: their steps only add columns.
LARGE_TABLES = {
    "orvexdb.dat": ["INSTRUMENT", "INSTRUMENTMARGIN", "INSTRUMENTCOMMISSION",
                    "TriggerOrder"],
    "NewArbitrage.dat": ["arorder", "ArLegOrder"],
}
SIZES = [0, 100_000, 1_000_000]
# The folders the check is timed on, and those the repair is timed on.
CHECKED = ["sample", "twice", "stopped", "refused", "misordered"]
REPAIRED = ["twice", "stopped", "misordered"]
# A column of a large table in each database whose alter table a run was
# refused, and the statement of its step, which adds it again at the end.
REFUSED_COLUMNS = {
    "orvexdb.dat": ("INSTRUMENT", "StrikePrice",
                    "alter table INSTRUMENT add StrikePrice double default 0.0;"),
    "NewArbitrage.dat": ("ArOrder", "bEnsure",
                         "alter table ArOrder add bEnsure integer default 1;"),
}


def fill_value(column_type, primary_key):
    kind = column_type.lower()
    if "int" in kind:
        return "1000000+i" if primary_key else "i%1000"
    if "double" in kind or "float" in kind:
        return "i*0.25"
    return "printf('X%08d',i)"


def add_rows(database, table, rows):
    connection = sqlite3.connect(database)
    columns = connection.execute(f"PRAGMA table_info({table})").fetchall()
    values = ",".join(fill_value(c[2], c[5] > 0) for c in columns)
    connection.execute(
        f"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
        f"WHERE i<{rows}) INSERT INTO {table} SELECT {values} FROM n")
    connection.commit()
    connection.close()


def make_client(folder, sample_tool, sample, rows):
    os.makedirs(folder)
    subprocess.run([sample_tool, "create", sample, folder], check=True)
    if rows:
        for database, tables in LARGE_TABLES.items():
            for table in tables:
                add_rows(os.path.join(folder, database), table, rows)


def statement_streams(program, client, work):
    """The statements the program sends, per database file, as shell input,
    after the quick check of that file."""
    copy = os.path.join(work, "logged")
    shutil.copytree(client, copy)
    log = os.path.join(work, "statements.log")
    env = dict(os.environ, ORVEXDB_STATEMENT_LOG=log)
    subprocess.run([program], cwd=copy, env=env, check=True,
                   stdout=subprocess.DEVNULL)
    streams = {name: bytearray(SHELL_PREAMBLE) for name in LARGE_TABLES}
    with open(log, "rb") as lines:
        for line in lines:
            path, sql = line.rstrip(b"\n").split(b"\t", 1)
            name = os.path.basename(path).decode()
            streams[name] += sql + (b"\n" if sql.endswith(b";") else b";\n")
    files = {}
    for name, stream in streams.items():
        files[name] = os.path.join(work, name + ".sql")
        with open(files[name], "wb") as out:
            out.write(bytes(stream))
    return files


def timed(command, cwd, stdin_path=None):
    """Wall seconds, CPU seconds and peak resident KiB of one command.

    GNU time reports the peak: a child of this (large) Python process would
    count the memory it had before it started the program.  The CPU time is
    taken from the kernel's account of the whole child tree, to the
    microsecond.
    """
    peak_file = os.path.join(os.path.dirname(cwd), "peak")
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        child = subprocess.Popen(
            ["/usr/bin/time", "-o", peak_file, "-f", "%M"] + command,
            cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    finally:
        if stdin_path:
            stdin.close()
    with open(peak_file) as text:
        peak = int(text.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak


def run_program(program, folder):
    return timed([program], folder)


def run_shell(streams, folder):
    total = [0.0, 0.0, 0]
    for name, stream in streams.items():
        wall, cpu, peak = timed(["sqlite3", name], folder, stream)
        total[0] += wall
        total[1] += cpu
        total[2] = max(total[2], peak)
    return tuple(total)


def run_check(check, folder):
    return timed([check, folder], os.path.dirname(folder))


def run_quick_checks(folder):
    """The sqlite3 shell's quick check of both databases, one after the
    other: what the check's own reading of every page is measured against."""
    total = [0.0, 0.0, 0]
    for name in LARGE_TABLES:
        wall, cpu, peak = timed(["sqlite3", name, "PRAGMA quick_check;"],
                                folder)
        total[0] += wall
        total[1] += cpu
        total[2] = max(total[2], peak)
    return tuple(total)


def check_and_quick_checks(check, folder, runs):
    """Medians of the check and of the shell's quick checks, alternately."""
    checks, quick_checks = [], []
    for _ in range(runs):
        checks.append(run_check(check, folder))
        quick_checks.append(run_quick_checks(folder))
    return median_of(checks), median_of(quick_checks)


def run_repair(check, folder, work):
    """Times the repair of a fresh copy of the folder, which must end clean."""
    copy = os.path.join(work, "repaired")
    shutil.copytree(folder, copy)
    os.sync()
    measured = timed([check, "--repair", copy], work)
    subprocess.run([check, copy], check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(copy)
    return measured


def upgraded_twice(program, client, folder):
    shutil.copytree(client, folder)
    for arguments in ([], ["93"]):
        subprocess.run([program] + arguments, cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)


def stopped_before_its_version(program, client, folder):
    shutil.copytree(client, folder)
    subprocess.run([program], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    with sqlite3.connect(os.path.join(folder, "orvexdb.dat")) as database:
        database.execute("update verinfo set dbversion=92")


def refused_column(program, client, folder, added_again):
    """Upgraded, with the refused columns dropped, and added again at the
    end of their tables when added_again."""
    shutil.copytree(client, folder)
    subprocess.run([program], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    for database, (table, column, statement) in REFUSED_COLUMNS.items():
        with sqlite3.connect(os.path.join(folder, database)) as connection:
            connection.execute(f"alter table {table} drop column {column}")
            if added_again:
                connection.execute(statement)


def median_of(samples):
    return tuple(statistics.median(s[i] for s in samples) for i in range(3))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--check", required=True)
    parser.add_argument("--sample-tool", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--upgrade-only", action="store_true",
                        help="time the upgrade against the shell only")
    args = parser.parse_args()

    print(f"{'extra rows':>10} {'MiB':>6} | {'program s':>9} {'cpu ms':>7} "
          f"{'peak MiB':>8} | {'shell s':>7} {'cpu ms':>7} {'peak MiB':>8} | "
          f"{'wall x':>6} {'cpu x':>6}")
    checks = {}
    quick_checks = {}
    repairs = {}
    for rows in SIZES:
        with tempfile.TemporaryDirectory(prefix="dbupgrade-bench-") as work:
            client = os.path.join(work, "client")
            make_client(client, args.sample_tool, args.sample, rows)
            size = sum(os.path.getsize(os.path.join(client, f))
                       for f in os.listdir(client)) / 2**20
            streams = statement_streams(args.program, client, work)
            program_samples, shell_samples = [], []
            for run in range(args.runs):
                for kind in ("program", "shell"):
                    folder = os.path.join(work, f"{kind}-{run}")
                    shutil.copytree(client, folder)
                    # The copy's dirty pages would otherwise be written out
                    # by the first fsync of the run being timed.
                    os.sync()
                    if kind == "program":
                        program_samples.append(run_program(args.program, folder))
                    else:
                        shell_samples.append(run_shell(streams, folder))
                    shutil.rmtree(folder)
            program = median_of(program_samples)
            shell = median_of(shell_samples)
            print(f"{rows:>10} {size:>6.1f} | {program[0]:>9.3f} "
                  f"{program[1] * 1000:>7.1f} {program[2] / 1024:>8.1f} | "
                  f"{shell[0]:>7.3f} {shell[1] * 1000:>7.1f} "
                  f"{shell[2] / 1024:>8.1f} | "
                  f"{program[0] / shell[0]:>6.2f} "
                  f"{program[1] / shell[1]:>6.2f}", flush=True)
            if args.upgrade_only:
                continue

            folders = {name: os.path.join(work, name) for name in CHECKED}
            shutil.copytree(client, folders["sample"])
            upgraded_twice(args.program, client, folders["twice"])
            stopped_before_its_version(args.program, client, folders["stopped"])
            refused_column(args.program, client, folders["refused"], False)
            refused_column(args.program, client, folders["misordered"], True)
            os.sync()
            measured = {name: check_and_quick_checks(args.check,
                                                     folders[name], args.runs)
                        for name in CHECKED}
            checks[rows] = (size, {name: pair[0]
                                   for name, pair in measured.items()})
            quick_checks[rows] = {name: pair[1]
                                  for name, pair in measured.items()}
            repairs[rows] = (size, {
                name: median_of([run_repair(args.check, folders[name], work)
                                 for _ in range(args.runs)])
                for name in REPAIRED})

    if not args.upgrade_only:
        print_by_folder("check", checks, quick_checks)
        print_by_folder("repair", repairs)


def print_by_folder(what, figures, quick_checks=None):
    """One line per size and folder, with its time against 0 rows, and,
    given the shell's quick checks of the same folders, their time and the
    check's limit: 1.3 times it, plus 0.2 s."""
    print()
    heading = (f"{'extra rows':>10} {'MiB':>6} | {what + ' of':<16} | "
               f"{'s':>7} {'cpu ms':>7} {'peak MiB':>8} | {'x 0 rows':>8}")
    if quick_checks:
        heading += f" | {'shell qc s':>10} {'limit s':>7}"
    print(heading)
    for rows, (size, by_folder) in figures.items():
        for name, (wall, cpu, peak) in by_folder.items():
            line = (f"{rows:>10} {size:>6.1f} | {name:<16} | {wall:>7.3f} "
                    f"{cpu * 1000:>7.1f} {peak / 1024:>8.1f} | "
                    f"{wall / figures[0][1][name][0]:>8.2f}")
            if quick_checks:
                shell = quick_checks[rows][name][0]
                line += f" | {shell:>10.3f} {1.3 * shell + 0.2:>7.3f}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
