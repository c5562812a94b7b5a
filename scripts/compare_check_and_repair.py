"""Compares two builds of dbupgrade-check: the plain, --json and --verbose
answers and their exit statuses, byte for byte, on many client folders.

  python3 scripts/compare_check_and_repair.py --before OLD_CHECK --after NEW_CHECK \\
      --program DBUPGRADE --stopping STOPPING_COMPONENT \\
      --sample-tool SAMPLE_CLIENT [--folders-of DIR ...] [--work DIR] \\
      [--no-kills] [--repair-every N]

The folders made here, each from the sample (SAMPLE_CLIENT create sample):
  - the sample as made, after a run, after a run and a run from each of
    several versions (93, 100, 131, 134, 135, 144);
  - the sample, before and after a run, with its renumbered lists changed
    as users and other programs leave them: a position NULL, a text, past
    32 bits or held twice, columns moved, rows deleted, the position column
    gone;
  - a run of either database's upgrade killed just before each statement of
    its catalogue (and before each renumbering's query) by the stopping
    component, then the same again after a second run killed at the same
    statement, and after a complete run from 93 that followed the kill;
and every folder directly inside each --folders-of DIR (such as those
support_paths_figures --folders leaves).  Each folder's files are compared
before and after the checks too: a check writes nothing.  With
--repair-every N, every N-th folder is also repaired (--repair and --json
--repair) by each build on copies of its own, and the answers, exit
statuses and the files left (names and bytes) compared, with the repair's
time stamps (YYYYMMDD-HHMMSS, and a copy's time written, YYYY-MM-DD
HH:MM:SS) taken out.  Exit status 1 when any answer differs.

The advised commands name the folder that dbupgrade-check lies in, and
what lies beside it: give both builds the same folder, with the same
dbupgrade beside each, or every next: differs.  A wrapper script per build
can bind its folder DIR over one path SAME in a mount namespace of its own:
  exec unshare -m sh -c \\
    'mount --bind DIR SAME && exec SAME/dbupgrade-check "$@"' sh "$@"
"""
import argparse
import concurrent.futures
import hashlib
import os
import re
import sqlite3
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODES = ([], ["--json"], ["--verbose"])


def catalogue_statements():
    """The statement of every entry of both catalogues, as GBK bytes, and
    the query that begins each renumbering: read off the sources."""
    statements = []
    for source in ("src/maindb/main_catalogue.cc",
                   "src/arbdb/arbitrage_upgrade.cc"):
        with open(os.path.join(ROOT, source), encoding="utf-8") as f:
            text = f.read()
        for match in re.finditer(
                r'Statement\(\d+,\s*\w+,\s*(?:u8)?"((?:[^"\\]|\\.)*)"', text):
            statements.append(match.group(1).encode("gbk"))
    with open(os.path.join(ROOT, "src/maindb/renumbered_lists.h"),
              encoding="utf-8") as f:
        for query in re.findall(r'"(select name,idx from [^"]*)"', f.read()):
            statements.append(query.encode("ascii"))
    return statements


# Changes to the renumbered lists (117 and 109) and the rows the steps
# insert, made with SQLite itself.
LIST_CHANGES = [
    "UPDATE listcolumns SET idx=NULL WHERE listid=117 AND rowid="
    "(SELECT max(rowid) FROM listcolumns WHERE listid=117);",
    "UPDATE listcolumns SET idx='5' WHERE listid=109 AND rowid="
    "(SELECT min(rowid) FROM listcolumns WHERE listid=109);",
    "UPDATE listcolumns SET idx=3000000000 WHERE listid=117 AND rowid="
    "(SELECT min(rowid) FROM listcolumns WHERE listid=117);",
    "UPDATE listcolumns SET idx=-4 WHERE listid=109 AND rowid="
    "(SELECT max(rowid) FROM listcolumns WHERE listid=109);",
    "UPDATE listcolumns SET idx=1 WHERE listid=117;",
    "UPDATE listcolumns SET idx=20-idx WHERE listid=109;",
    "DELETE FROM listcolumns WHERE listid=117 AND rowid % 2 = 0;",
    "DELETE FROM listcolumns WHERE listid IN (123, 127);",
    "INSERT INTO listcolumns SELECT NULL,listid,name,textcolor,bkcolor,font,"
    "fontheight,width,idx,visible,bold,fontweight,align FROM listcolumns "
    "WHERE listid IN (101, 117);",
    "ALTER TABLE listcolumns DROP COLUMN idx;",
    "DROP TABLE listcolumns;",
]


class Programs:
    def __init__(self, args, work):
        self.args = args
        # The program beside the stopping component, as the tests run it.
        self.stopping_dir = os.path.join(work, "stopping-program")
        os.makedirs(self.stopping_dir)
        shutil.copy(args.program, os.path.join(self.stopping_dir, "dbupgrade"))
        shutil.copy(args.stopping,
                    os.path.join(self.stopping_dir, "liborvexdb.so"))

    def sample(self, folder):
        subprocess.run([self.args.sample_tool, "create", "sample", folder],
                       cwd=ROOT, check=True, stdout=subprocess.DEVNULL)

    def upgrade(self, folder, *arguments):
        subprocess.run([self.args.program, *arguments], cwd=folder,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)

    def killed(self, folder, statement):
        environment = dict(os.environ, ORVEXDB_STOP_BEFORE=statement.hex(),
                           ORVEXDB_STOP_AT="1")
        result = subprocess.run(
            [os.path.join(self.stopping_dir, "dbupgrade")], cwd=folder,
            env=environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return result.returncode < 0


def made_folders(programs, root):
    """(name, how to make it) for each folder made from the sample."""
    def plain(folder):
        programs.sample(folder)

    def upgraded(folder):
        programs.sample(folder)
        programs.upgrade(folder)

    def upgraded_again(folder):
        upgraded(folder)
        programs.upgrade(folder, "93")

    recipes = [("sample", plain), ("upgraded", upgraded)]
    for version in ("93", "100", "131", "134", "135", "144"):
        def upgraded_again(folder, version=version):
            upgraded(folder)
            programs.upgrade(folder, version)

        recipes.append((f"upgraded-then-{version}", upgraded_again))
    for number, change in enumerate(LIST_CHANGES):
        for when in ("before", "after"):
            def changed(folder, change=change, when=when):
                programs.sample(folder)
                if when == "after":
                    programs.upgrade(folder)
                with sqlite3.connect(os.path.join(folder, "orvexdb.dat")) as db:
                    db.executescript(change)

            recipes.append((f"lists-{number:02}-{when}-run", changed))
    for number, statement in enumerate(
            [] if programs.args.no_kills else catalogue_statements()):
        def killed(folder, statement=statement):
            programs.sample(folder)
            programs.killed(folder, statement)

        def killed_twice(folder, statement=statement):
            killed(folder)
            programs.killed(folder, statement)

        def killed_then_93(folder, statement=statement):
            killed(folder)
            programs.upgrade(folder, "93")

        recipes += [(f"killed-{number:03}", killed),
                    (f"killed-twice-{number:03}", killed_twice),
                    (f"killed-then-93-{number:03}", killed_then_93)]
    folders = []

    def make(recipe):
        name, how = recipe
        folder = os.path.join(root, name)
        os.makedirs(folder)
        how(folder)
        return folder

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        folders = list(pool.map(make, recipes))
    return folders


def files_digest(folder):
    digest = hashlib.sha256()
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            digest.update(name.encode())
            with open(path, "rb") as f:
                digest.update(f.read())
    return digest.hexdigest()


def answers(check, folder):
    results = []
    for mode in MODES:
        run = subprocess.run([check, *mode], cwd=folder,
                             stdin=subprocess.DEVNULL, capture_output=True,
                             check=False)
        results.append((mode, run.returncode, run.stdout, run.stderr))
    return results


def compare(args, folder):
    """The differences between the builds' answers on one folder."""
    before_files = files_digest(folder)
    old = answers(args.before, folder)
    new = answers(args.after, folder)
    differences = []
    for (mode, old_status, old_out, old_err), (_, new_status, new_out,
                                                new_err) in zip(old, new):
        if (old_status, old_out, old_err) != (new_status, new_out, new_err):
            differences.append(f"{folder} {' '.join(mode) or '(plain)'}: "
                               f"status {old_status} / {new_status}")
    if files_digest(folder) != before_files:
        differences.append(f"{folder}: the check changed the folder's files")
    statuses = tuple(status for _, status, _, _ in new)
    return differences, statuses


# The time stamp in a copy's name, and the time a copy was written as the
# answers name the copies beside a database: each run of a repair makes its
# own copy, at its own second.
STAMP = re.compile(rb"\d{8}-\d{6}|\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}")


def files_left(folder):
    left = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                left[STAMP.sub(b"STAMP", name.encode())] = (
                    hashlib.sha256(f.read()).hexdigest())
    return left


def compare_repairs(args, folder, work):
    differences = []
    for mode in (["--repair", "."], ["--json", "--repair", "."]):
        ends = []
        for tag, check in (("before", args.before), ("after", args.after)):
            copy = os.path.join(work, f"{os.path.basename(folder)}-{tag}")
            shutil.copytree(folder, copy)
            run = subprocess.run([check, *mode], cwd=copy,
                                 stdin=subprocess.DEVNULL, capture_output=True,
                                 check=False)
            ends.append((run.returncode, STAMP.sub(b"STAMP", run.stdout),
                         STAMP.sub(b"STAMP", run.stderr), files_left(copy)))
            shutil.rmtree(copy)
        if ends[0] != ends[1]:
            differences.append(f"{folder} {' '.join(mode)}: status "
                               f"{ends[0][0]} / {ends[1][0]}")
    return differences


def main():
    parser = argparse.ArgumentParser()
    for option in ("--before", "--after", "--program", "--stopping",
                   "--sample-tool"):
        parser.add_argument(option, required=True)
    parser.add_argument("--folders-of", action="append", default=[])
    parser.add_argument("--work")
    parser.add_argument("--repair-every", type=int, default=0)
    parser.add_argument("--no-kills", action="store_true",
                        help="make no folder of a killed run")
    args = parser.parse_args()
    for option in ("before", "after", "program", "stopping", "sample_tool"):
        setattr(args, option, os.path.abspath(getattr(args, option)))
    work = args.work or tempfile.mkdtemp(prefix="compare-answers-")
    os.makedirs(work, exist_ok=True)
    programs = Programs(args, work)
    made = os.path.join(work, "made")
    os.makedirs(made)
    folders = made_folders(programs, made)
    for root in args.folders_of:
        folders += [os.path.join(root, name) for name in sorted(os.listdir(root))
                    if os.path.isdir(os.path.join(root, name))]
    differences = []
    statuses = {}
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        for found, status in pool.map(lambda f: compare(args, f), folders):
            differences += found
            statuses[status] = statuses.get(status, 0) + 1
    repaired = folders[::args.repair_every] if args.repair_every > 0 else []
    repairs = os.path.join(work, "repairs")
    os.makedirs(repairs)
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        for found in pool.map(lambda f: compare_repairs(args, f, repairs),
                              repaired):
            differences += found
    print(f"folders: {len(folders)}; answers compared: {len(folders) * 6}; "
          f"folders repaired: {len(repaired)}")
    for status, count in sorted(statuses.items()):
        print(f"  exit statuses (plain, --json, --verbose) {status}: {count}")
    for difference in differences:
        print(difference)
    print("identical" if not differences else f"{len(differences)} differ")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
