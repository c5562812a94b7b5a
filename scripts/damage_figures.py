"""What the check, the run and the salvage make of each kind of damage, on
every variant, against the sqlite3 shell's .recover.

  python3 scripts/damage_figures.py --program DBUPGRADE --check CHECK \\
      --tool DAMAGED_CLIENT --sample SAMPLE_DIR --recover-shell SHELL \\
      [--work DIR] [--json FILE] [--kinds K,...]
  python3 scripts/damage_figures.py ... --sample-tool SAMPLE_CLIENT \
      --salvage-cost RUNS

SHELL is a sqlite3 shell built with SQLITE_ENABLE_DBPAGE_VTAB (Debian's is
not): scripts/build-recover-shell.sh makes one from the pinned sources.

The variants: each kind of damage of the tests (damaged_client kinds) done
to each database (main, arbitrage) of the tests' damageable client folder
(damaged_client create), as release 92 left it and upgraded.  For each, on
its own fresh copy of the damaged folder (named client, the programs run
from the folder that holds it):

  check    dbupgrade-check and dbupgrade-check --json: exit status, the
           damaged database's verdict, the advice and the next: line; the
           folder must keep every byte.
  run      dbupgrade in the folder: exit status, standard error, and the
           damaged file and the files SQLite keeps beside it, before and
           after.
  salvage  dbupgrade-check --json --salvage: rows per table.
  advised  the next: line run as printed (by sh, from where the check
           runs), the check asked again, at most four times, until it
           advises nothing; then the check's exit status, PRAGMA
           integrity_check of both databases, the rows per table, and
           whether the damaged file and its journal lie in the folder byte
           for byte under some name.
  recover  SHELL (a sqlite3 shell with sqlite_dbpage) running .recover on
           the damaged file as it lies, piped into a second SHELL that
           writes a new file; that file then put at the damaged one's name
           (its journal removed, which belongs to the old file) and
           dbupgrade run there: rows per table, then the check's exit
           status.

With --salvage-cost RUNS, instead: the cost of the salvage of a 200 MB
file against the shell's .recover into a new file.  The sample (release 92)
with 1 000 000 instruments and 1 400 000 margins with an index, an interior
page of its largest table zeroed (ZeroedInteriorPage); then, alternately,
RUNS times each on a fresh copy of the folder: dbupgrade-check --salvage,
and SHELL's .recover of the file piped into a second SHELL that writes a
new file.  Prints the medians and ranges of wall time, CPU time and peak
memory (GNU time), and the rows each keeps.

Rows are counted in the database's own tables (lost_and_found apart).
Targets, on every variant: the check names the damage (it does not find the
damaged database as expected, exits non-zero) and gives a next command;
dbupgrade leaves the damaged file and its journal byte for byte; the advice,
followed, ends with the check clean (status 0) and integrity_check ok in
both databases, keeping in each table at least the rows that .recover and
then dbupgrade keep, with the damaged file and its journal kept byte for
byte.  Prints one markdown table row per variant, then the rows of the
large tables, what dbupgrade printed and the advice's steps, the tables
whose rows differ between the salvage and .recover, and the targets each
variant misses.  Exit status 1 when a variant misses a target.
"""
import argparse
import hashlib
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchmark  # noqa: E402  (make_client, add_rows, timed)

DATABASES = {"main": "orvexdb.dat", "arbitrage": "NewArbitrage.dat"}
# The large tables of the damageable folder, shown one by one.
LARGE_TABLES = {
    "orvexdb.dat": ["INSTRUMENT", "INSTRUMENTMARGIN"],
    "NewArbitrage.dat": ["arorder", "ArLegOrder"],
}
BESIDE = ["", "-journal", "-wal", "-shm"]
RELEASES = {"92": [], "upgraded": ["upgraded"]}
MAX_STEPS = 4
# Each part works on its own copy of the damaged folder, under this name in
# a folder of its own, and runs the programs from there, as support would.
CLIENT = "client"
# The verdicts that say a database cannot be used as it lies (with the
# problem beside them), and the advice that writes into it, which a damaged
# one may not be given.
NAMING_THE_DAMAGE = {"damaged", "cannot_be_read"}
WRITES_INTO_IT = {"nothing", "dbupgrade", "dbupgrade_with_starting_version",
                  "repair", "restore_version"}
LOST_AND_FOUND = "lost_and_found"


def run(command, cwd, shell=False):
    done = subprocess.run(command, cwd=cwd, shell=shell, capture_output=True)
    return done.returncode, done.stdout, done.stderr


def text(data):
    return data.decode("utf-8", "backslashreplace")


def files_of(folder, database):
    """The database file and the files SQLite keeps beside it, by name."""
    files = {}
    for suffix in BESIDE:
        path = os.path.join(folder, database + suffix)
        if os.path.exists(path):
            with open(path, "rb") as data:
                files[database + suffix] = data.read()
    return files


def folder_bytes(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as data:
            found[name] = hashlib.sha256(data.read()).hexdigest()
    return found


def open_read_only(path):
    return sqlite3.connect(f"file:{path}?mode=ro", uri=True)


def rows_per_table(path):
    """Rows of each table of the file, SQLite's own left out."""
    if not os.path.exists(path):
        return {}
    connection = open_read_only(path)
    try:
        names = [row[0] for row in connection.execute(
            "SELECT name FROM sqlite_schema WHERE type = 'table' AND "
            "name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")]
        return {name: connection.execute(
            f'SELECT count(*) FROM "{name}"').fetchone()[0] for name in names}
    except sqlite3.DatabaseError as error:
        return {"?": str(error)}
    finally:
        connection.close()


def integrity(path):
    if not os.path.exists(path):
        return "missing"
    connection = open_read_only(path)
    try:
        lines = [row[0] for row in connection.execute("PRAGMA integrity_check")]
        return "ok" if lines == ["ok"] else " / ".join(lines[:2]) + (
            f" / ... ({len(lines)} lines)" if len(lines) > 2 else "")
    except sqlite3.DatabaseError as error:
        return str(error)
    finally:
        connection.close()


def own(rows):
    return {t: n for t, n in rows.items()
            if t != LOST_AND_FOUND and isinstance(n, int)}


def short_answer_line(output, prefix):
    """The line of the check's short answer that starts with prefix."""
    for line in output.splitlines():
        if line.startswith("in detail"):
            break
        if line.startswith(prefix):
            return line[len(prefix):]
    return None


class Programs:
    def __init__(self, args):
        self.program = os.path.abspath(args.program)
        self.check = os.path.abspath(args.check)
        self.tool = os.path.abspath(args.tool)
        self.sample = os.path.abspath(args.sample)
        self.shell = os.path.abspath(args.recover_shell)
        self.sample_tool = args.sample_tool and os.path.abspath(
            args.sample_tool)

    def plain(self, words):
        """A printed command with the build's paths taken out."""
        return (words.replace(self.check, "dbupgrade-check")
                .replace(self.program, "dbupgrade"))


def ask_check(programs, work, folder):
    rc, out, _ = run([programs.check, folder], work)
    json_rc, json_out, _ = run([programs.check, "--json", folder], work)
    answer = json.loads(json_out)
    return {
        "exit": rc,
        "json_exit": json_rc,
        "output": text(out),
        "next": short_answer_line(text(out), "  next: "),
        "advice": answer.get("advice"),
        "next_command": answer.get("next_command"),
        "answer": answer,
    }


def the_check(programs, place, database):
    folder = os.path.join(place, CLIENT)
    before = folder_bytes(folder)
    asked = ask_check(programs, place, CLIENT)
    of_it = next(db for db in asked["answer"]["databases"]
                 if db["file"] == database)
    return {
        "exit": asked["exit"],
        "verdict": short_answer_line(asked["output"], f"  {database}: "),
        "why": short_answer_line(asked["output"], "  why: "),
        "state": of_it.get("state"),
        "verdict_code": of_it.get("verdict"),
        "problem": of_it.get("problem"),
        "advice": asked["advice"],
        "next": programs.plain(asked["next"] or ""),
        "has_command": asked["next_command"] is not None,
        "left_folder_as_it_was": folder_bytes(folder) == before,
    }


def the_run(programs, place, database):
    folder = os.path.join(place, CLIENT)
    before = files_of(folder, database)
    rc, out, err = run([programs.program], folder)
    after = files_of(folder, database)
    stderr = text(err)
    return {
        "exit": rc,
        "stderr": stderr,
        "one_line": (stderr.count("\n") == 1 and
                     stderr.startswith(f"dbupgrade: {database} ") and
                     "dbupgrade-check --salvage" in stderr),
        "stdout_bytes": len(out),
        "before": {name: len(data) for name, data in before.items()},
        "after": {name: len(data) for name, data in after.items()},
        "equal": before == after,
    }


def the_salvage(programs, place, database):
    rc, out, _ = run([programs.check, "--json", "--salvage", CLIENT], place)
    answer = json.loads(out)
    salvaged = next(db for db in answer["salvage"] if db["file"] == database)
    return {
        "exit": rc,
        "outcome": salvaged["outcome"],
        "detail": salvaged.get("detail"),
        "header_rebuilt": salvaged.get("header_rebuilt"),
        "put_back": sum(t["rows_put_back"] for t in salvaged["tables"] or []),
        "left_lost": salvaged.get("rows_left_lost", 0),
        # Where nothing was put in its place, the damaged file lies there.
        "rows": (rows_per_table(os.path.join(place, CLIENT, database))
                 if salvaged["outcome"] == "salvaged" else {}),
        "after_advice": answer.get("after", {}).get("advice"),
    }


def kept_byte_for_byte(folder, originals):
    """Which of the original files lie in the folder, under any name."""
    hashes = set(folder_bytes(folder).values())
    return {name: hashlib.sha256(data).hexdigest() in hashes
            for name, data in originals.items()}


def the_advice(programs, place, database, originals):
    folder = os.path.join(place, CLIENT)
    steps = []
    for _ in range(MAX_STEPS):
        asked = ask_check(programs, place, CLIENT)
        if asked["next_command"] is None:
            break
        rc, _, err = run(asked["next"], place, shell=True)
        steps.append({"advice": asked["advice"],
                      "command": programs.plain(asked["next"]),
                      "exit": rc, "stderr": programs.plain(text(err))})
    final = ask_check(programs, place, CLIENT)
    return {
        "steps": steps,
        "exit": final["exit"],
        "advice": final["advice"],
        "next": programs.plain(final["next"] or ""),
        "integrity": {db: integrity(os.path.join(folder, db))
                      for db in DATABASES.values()},
        "rows": rows_per_table(os.path.join(folder, database)),
        "kept": kept_byte_for_byte(folder, originals),
    }


def the_recovery(programs, place, database):
    """.recover of the damaged file as it lies, then dbupgrade on what it
    gives."""
    folder = os.path.join(place, CLIENT)
    recovered = os.path.join(place, "recovered.db")
    dump = subprocess.Popen([programs.shell, database, ".recover"], cwd=folder,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    load = subprocess.run([programs.shell, recovered], stdin=dump.stdout,
                          capture_output=True)
    dump.stdout.close()
    dump_err = dump.stderr.read()
    dump.wait()
    rows = rows_per_table(recovered)
    for suffix in BESIDE:
        path = os.path.join(folder, database + suffix)
        if os.path.exists(path):
            os.remove(path)
    if os.path.exists(recovered):
        shutil.copyfile(recovered, os.path.join(folder, database))
    rc, _, err = run([programs.program], folder)
    check_rc, _, _ = run([programs.check, CLIENT], place)
    return {
        "exit": dump.returncode,
        "stderr": text(dump_err + load.stderr).strip(),
        "rows": rows,
        "run_exit": rc,
        "run_stderr": text(err),
        "rows_after_run": rows_per_table(os.path.join(folder, database)),
        "check_exit": check_rc,
    }


def misses(variant):
    """The targets a variant misses, in words."""
    missed = []
    check = variant["check"]
    if (check["exit"] == 0 or check["verdict_code"] not in NAMING_THE_DAMAGE
            or not check["problem"] or check["advice"] in WRITES_INTO_IT
            or not check["has_command"]):
        missed.append("the check does not name the damage with a next step")
    if not check["left_folder_as_it_was"]:
        missed.append("the check changed the folder")
    if not variant["run"]["equal"]:
        missed.append("dbupgrade changed the damaged file or its journal")
    advised = variant["advised"]
    if advised["exit"] != 0 or advised["advice"] != "nothing":
        missed.append(f"the advice does not end clean ({advised['exit']}, "
                      f"{advised['advice']})")
    if any(v != "ok" for v in advised["integrity"].values()):
        missed.append("integrity_check is not ok after the advice")
    fewer = fewer_rows(variant)
    if fewer:
        missed.append("fewer rows than .recover and dbupgrade in " +
                      ", ".join(f"{t} ({a} < {b})" for t, a, b in fewer))
    lost = [name for name, kept in advised["kept"].items() if not kept]
    if lost:
        missed.append("not kept byte for byte: " + ", ".join(lost))
    return missed


def kept_by_the_advice(variant):
    """Rows read off a file that the advice left damaged are no rows kept."""
    advised = variant["advised"]
    return own(advised["rows"]) if advised["exit"] == 0 else {}


def fewer_rows(variant):
    ours = kept_by_the_advice(variant)
    theirs = own(variant["recover"]["rows_after_run"])
    return [(t, ours.get(t, 0), n) for t, n in sorted(theirs.items())
            if ours.get(t, 0) < n]


def measure(programs, work, sound, release, name, database, kind):
    variant = {"release": release, "database": name, "kind": kind}
    found = os.path.join(work, "found")
    shutil.copytree(sound, found)
    rc, _, err = run([programs.tool, "damage", kind,
                      os.path.join(found, database)], work)
    if rc != 0:
        raise RuntimeError(f"{kind}: {text(err)}")
    originals = files_of(found, database)
    variant["files"] = {n: len(d) for n, d in originals.items()}
    places = {part: os.path.join(work, part) for part in
              ("check", "run", "salvage", "advised", "recover")}
    for place in places.values():
        shutil.copytree(found, os.path.join(place, CLIENT))
    variant["check"] = the_check(programs, places["check"], database)
    variant["run"] = the_run(programs, places["run"], database)
    variant["salvage"] = the_salvage(programs, places["salvage"], database)
    variant["advised"] = the_advice(programs, places["advised"], database,
                                    originals)
    variant["recover"] = the_recovery(programs, places["recover"], database)
    variant["sound_rows"] = rows_per_table(os.path.join(sound, database))
    variant["misses"] = misses(variant)
    return variant


def sound_folders(programs, work):
    folders = {}
    for release, arguments in RELEASES.items():
        folder = os.path.join(work, "sound-" + release)
        subprocess.run([programs.tool, "create", programs.sample, folder] +
                       arguments, check=True)
        folders[release] = folder
    return folders


def kinds_of(programs, wanted):
    kinds = text(subprocess.run([programs.tool, "kinds"], check=True,
                                capture_output=True).stdout).split()
    return [k for k in kinds if not wanted or k in wanted]


def number(n):
    return f"{n:,}".replace(",", " ") if isinstance(n, int) else str(n)


def total(rows):
    return sum(own(rows).values())


def sizes(files):
    return " + ".join(f"{number(size)}" + ("" if n.endswith(".dat") else
                                            " (" + n.rsplit("-", 1)[1] + ")")
                      for n, size in files.items())


def cell(words):
    return (words or "").replace("|", "\\|").replace("\n", " ")


def shortened(words, length=70):
    words = words or ""
    return words if len(words) <= length else words[:length - 1] + "…"


def print_tables(variants):
    print("| # | variant | check: exit, verdict | advice, next | dbupgrade: "
          "exit, file bytes before → after; stderr | salvage rows (put back; left "
          "in lost_and_found) | .recover rows (lost_and_found) | salvage + "
          "advice rows | .recover + dbupgrade rows (its check) | advice: "
          "steps, check, integrity | original kept | targets |")
    print("|" + "---|" * 12)
    for index, v in enumerate(variants, 1):
        check, ran, salvage = v["check"], v["run"], v["salvage"]
        advised, recover = v["advised"], v["recover"]
        file = DATABASES[v["database"]]
        lost = recover["rows"].get(LOST_AND_FOUND, 0)
        equal = "equal" if ran["equal"] else "**changed**"
        line = ("one line" if ran["one_line"] else
                "**not one line naming it and the salvage**")
        steps = ", ".join(s["advice"] for s in advised["steps"]) or "none"
        integ = "ok" if all(i == "ok" for i in advised["integrity"].values()) \
            else "**" + cell("; ".join(f"{d}: {i}" for d, i in
                                        advised["integrity"].items()
                                        if i != "ok")) + "**"
        advised_rows = (number(total(advised["rows"])) if advised["exit"] == 0
                        else "none: the file is still damaged")
        kept = ", ".join(("" if k else "**not** ") +
                         ("file" if n == file else n.rsplit("-", 1)[1])
                         for n, k in advised["kept"].items())
        salvaged = (f"{number(total(salvage['rows']))} "
                    f"({number(salvage['put_back'])}; "
                    f"{number(salvage['rows'].get(LOST_AND_FOUND, 0))})"
                    if salvage["outcome"] == "salvaged"
                    else f"{salvage['outcome']}: {shortened(salvage['detail'], 50)}")
        print(f"| {index} | {v['release']} {v['database']} {v['kind']} "
              f"| {check['exit']}, {cell(shortened(check['verdict']))} "
              f"| {check['advice']}: `{cell(check['next'])}` "
              f"| {ran['exit']}, {sizes(v['files'])} → "
              f"{sizes(ran['after'])}, {equal}; {line} "
              f"| {cell(salvaged)} "
              f"| {number(total(recover['rows']))} ({number(lost)}) "
              f"| {advised_rows} "
              f"| {number(total(recover['rows_after_run']))} "
              f"({recover['check_exit']}) "
              f"| {steps}; {advised['exit']} {advised['advice']}; {integ} "
              f"| {kept} "
              f"| {'met' if not v['misses'] else '**missed**'} |")
    print()
    print("Rows of the large tables (sound → salvage, .recover; salvage + "
          "advice, .recover + dbupgrade):")
    print()
    print("| # | variant | table | sound | salvage | .recover | salvage + "
          "advice | .recover + dbupgrade |")
    print("|" + "---|" * 8)
    for index, v in enumerate(variants, 1):
        for table in LARGE_TABLES[DATABASES[v["database"]]]:
            print(f"| {index} | {v['release']} {v['database']} {v['kind']} "
                  f"| {table} | {number(v['sound_rows'].get(table, 0))} "
                  f"| {number(v['salvage']['rows'].get(table, 0))} "
                  f"| {number(v['recover']['rows'].get(table, 0))} "
                  f"| {number(kept_by_the_advice(v).get(table, 0))} "
                  f"| {number(v['recover']['rows_after_run'].get(table, 0))} |")
    print()
    print("What dbupgrade printed on standard error, and the advice's steps:")
    print()
    for index, v in enumerate(variants, 1):
        print(f"{index}. {v['release']} {v['database']} {v['kind']}: "
              f"`{cell(v['run']['stderr'].strip())}`; steps: " +
              ("; ".join(f"`{cell(s['command'])}` → {s['exit']}"
                         for s in v["advised"]["steps"]) or "none"))
    print()
    print("Tables whose rows differ between the salvage and .recover (before "
          "any run; salvage against .recover):")
    print()
    for index, v in enumerate(variants, 1):
        ours, theirs = own(v["salvage"]["rows"]), own(v["recover"]["rows"])
        differ = [f"{t} {number(ours.get(t, 0))} / {number(theirs.get(t, 0))}"
                  for t in sorted(set(ours) | set(theirs))
                  if ours.get(t, 0) != theirs.get(t, 0)]
        if differ:
            print(f"- {index}. {v['release']} {v['database']} {v['kind']}: " +
                  ", ".join(differ))
    missed = [(i, v) for i, v in enumerate(variants, 1) if v["misses"]]
    print()
    print(f"Variants that miss a target: {len(missed)} of {len(variants)}")
    for index, v in missed:
        print(f"- {index}. {v['release']} {v['database']} {v['kind']}: " +
              "; ".join(v["misses"]))


# The large file of the salvage's cost: about 200 MB.
COST_ROWS = {"INSTRUMENT": 1_000_000, "INSTRUMENTMARGIN": 1_400_000}
COST_INDEX = "CREATE INDEX margin_by_instrument ON INSTRUMENTMARGIN(InstrumentID)"
COST_KIND = "ZeroedInteriorPage"


def large_damaged_folder(programs, work):
    folder = os.path.join(work, "large")
    benchmark.make_client(folder, programs.sample_tool, programs.sample, 0)
    database = os.path.join(folder, DATABASES["main"])
    for table, rows in COST_ROWS.items():
        benchmark.add_rows(database, table, rows)
    with sqlite3.connect(database) as connection:
        connection.execute(COST_INDEX)
    connection.close()
    sound = rows_per_table(database)
    subprocess.run([programs.tool, "damage", COST_KIND, database], check=True)
    return folder, sound


def salvage_cost(programs, work, runs):
    folder, sound = large_damaged_folder(programs, work)
    database = DATABASES["main"]
    size = os.path.getsize(os.path.join(folder, database))
    recover = (f"'{programs.shell}' {database} .recover | "
               f"'{programs.shell}' recovered.db")
    samples = {"salvage": [], "recover": []}
    kept = {}
    for run_number in range(runs):
        for what in samples:
            copy = os.path.join(work, what)
            shutil.copytree(folder, copy)
            os.sync()
            if what == "salvage":
                samples[what].append(benchmark.timed(
                    [programs.check, "--salvage", copy], copy))
                kept[what] = rows_per_table(os.path.join(copy, database))
            else:
                samples[what].append(benchmark.timed(
                    ["sh", "-c", recover], copy))
                kept[what] = rows_per_table(os.path.join(copy, "recovered.db"))
            shutil.rmtree(copy)
    print(f"{size / 1e6:.1f} MB {database}, {COST_KIND}: "
          f"{number(total(sound))} rows in its tables")
    print()
    print("| | wall s (median; range) | cpu s | peak MiB | rows in their "
          "tables | in lost_and_found |")
    print("|---|---|---|---|---|---|")
    for what, words in (("salvage", "dbupgrade-check --salvage"),
                        ("recover", "shell .recover piped into a second "
                                    "shell")):
        walls = [s[0] for s in samples[what]]
        print(f"| {words} | {statistics.median(walls):.2f}; "
              f"{min(walls):.2f}-{max(walls):.2f} "
              f"| {statistics.median(s[1] for s in samples[what]):.2f} "
              f"| {max(s[2] for s in samples[what]) / 1024:.1f} "
              f"| {number(total(kept[what]))} "
              f"| {number(kept[what].get(LOST_AND_FOUND, 0))} |")
    ratio = (statistics.median(s[0] for s in samples["salvage"]) /
             statistics.median(s[0] for s in samples["recover"]))
    print()
    print(f"salvage / .recover, wall: {ratio:.2f} (target: at most 1.5)")
    return 0 if ratio <= 1.5 else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--check", required=True)
    parser.add_argument("--tool", required=True, help="damaged_client")
    parser.add_argument("--sample", required=True)
    parser.add_argument("--recover-shell", required=True)
    parser.add_argument("--work", help="keep the folders here")
    parser.add_argument("--json", help="write every figure to this file")
    parser.add_argument("--kinds", help="only these kinds, comma-separated")
    parser.add_argument("--salvage-cost", type=int, metavar="RUNS",
                        help="time the salvage of a 200 MB file instead")
    parser.add_argument("--sample-tool", help="sample_client, for "
                        "--salvage-cost")
    args = parser.parse_args()
    programs = Programs(args)

    work = args.work or tempfile.mkdtemp(prefix="damage-figures-")
    os.makedirs(work, exist_ok=True)
    if args.salvage_cost:
        status = salvage_cost(programs, work, args.salvage_cost)
        if not args.work:
            shutil.rmtree(work)
        return status
    sound = sound_folders(programs, work)
    variants = []
    for release in RELEASES:
        for name, database in DATABASES.items():
            for kind in kinds_of(programs, args.kinds and args.kinds.split(",")):
                folder = os.path.join(work, f"{release}-{name}-{kind}")
                os.makedirs(folder)
                variant = measure(programs, folder, sound[release], release,
                                  name, database, kind)
                print(f"{release} {name} {kind}: "
                      f"{'; '.join(variant['misses']) or 'every target met'}",
                      file=sys.stderr, flush=True)
                variants.append(variant)
                if not args.work:
                    shutil.rmtree(folder)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(variants, out, indent=1, ensure_ascii=False)
    print_tables(variants)
    if not args.work:
        shutil.rmtree(work)
    return 1 if any(v["misses"] for v in variants) else 0


if __name__ == "__main__":
    sys.exit(main())
