"""Compares two builds of dbupgrade-check: their text and JSON answers, and
exit statuses, byte for byte, on the states the sweeps make and on tables
whose columns a refused alter table left missing or out of order.

  python3 scripts/compare_answers.py --before OLD_CHECK --after NEW_CHECK \\
      --program DBUPGRADE --sample-tool SAMPLE_CLIENT --sample SAMPLE_DIR \\
      --figures-tool SUPPORT_PATHS_FIGURES [--rows N] [--work DIR]

The folders:
  - every case of the sweeps from every release at the suite's strides
    (support_paths_figures --folders): runs stopped at a call, a write
    refused, a run and its re-run both stopped;
  - the sample upgraded once (DBUPGRADE must be a build without the closing
    pause, such as the benchmark build's), then, for each column the steps
    add to a large table, that column dropped ("missing", as a refused
    alter table leaves it) or dropped and added again at the end ("last",
    as a later run leaves it); the latter also with a trigger on the table
    that refuses every update, with the change still in a write-ahead log,
    and half written with the journal that undoes it.
Each folder without a journal or log beside its databases gets N extra
rows (default 500) in each large table, so that moving columns has rows
to move.  The after build's exit statuses are counted by folder.  Exit
status 1 when any answer differs.

The advised commands name the folder that dbupgrade-check lies in, and
what lies beside it: give both builds the same folder, with the same
dbupgrade beside each, or every next: differs.  A wrapper script per build
can bind its folder DIR over one path SAME in a mount namespace of its own:
  exec unshare -m sh -c \\
    'mount --bind DIR SAME && exec SAME/dbupgrade-check "$@"' sh "$@"
"""
import argparse
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchmark  # noqa: E402  (LARGE_TABLES, add_rows, make_client)


def table_columns(database, table):
    with sqlite3.connect(database) as connection:
        return [(row[1], row[2], row[4]) for row in
                connection.execute(f"PRAGMA table_info({table})")]


def added_columns(sample, upgraded, database, table):
    """The columns the steps added to a table, with their type and default."""
    before = {name.lower() for name, _, _ in
              table_columns(os.path.join(sample, database), table)}
    return [column for column in
            table_columns(os.path.join(upgraded, database), table)
            if column[0].lower() not in before]


def column_statements(table, column, added_again):
    name, kind, default = column
    statements = [f'ALTER TABLE {table} DROP COLUMN "{name}"']
    if added_again:
        definition = f'"{name}" {kind}'
        if default is not None:
            definition += f" default {default}"
        statements.append(f"ALTER TABLE {table} ADD COLUMN {definition}")
    return statements


def change(folder, database, statements):
    with sqlite3.connect(os.path.join(folder, database)) as connection:
        for statement in statements:
            connection.execute(statement)


def crash_copy(source, target, database, statements, mode):
    """The folder as a client killed at that point leaves it: the changes
    committed but still in the write-ahead log ("wal"), or half written
    with the journal that undoes them ("journal")."""
    shutil.copytree(source, target)
    work = source + "-" + mode
    shutil.copytree(source, work)
    path = os.path.join(work, database)
    connection = sqlite3.connect(path, isolation_level=None)
    if mode == "wal":
        connection.execute("PRAGMA journal_mode=WAL")
        connection.execute("PRAGMA wal_autocheckpoint=0")
        for statement in statements:
            connection.execute(statement)
    else:
        connection.execute("PRAGMA cache_size=2")
        connection.execute("BEGIN")
        for statement in statements:
            connection.execute(statement)
    for suffix in ("", "-wal", "-journal"):
        if os.path.exists(path + suffix):
            shutil.copyfile(path + suffix,
                            os.path.join(target, database + suffix))
    if mode != "wal":
        connection.execute("ROLLBACK")
    connection.close()
    shutil.rmtree(work)


def column_folders(args, root):
    """The folders with a column of a large table missing or last."""
    sample = os.path.join(root, "sample")
    benchmark.make_client(sample, args.sample_tool, args.sample, 0)
    upgraded = os.path.join(root, "upgraded")
    shutil.copytree(sample, upgraded)
    subprocess.run([args.program], cwd=upgraded, check=True,
                   stdout=subprocess.DEVNULL)
    folders = []
    for database, tables in benchmark.LARGE_TABLES.items():
        for table in tables:
            for column in added_columns(sample, upgraded, database, table):
                for kind, again in (("missing", False), ("last", True)):
                    folder = os.path.join(
                        root, f"{database}-{table}-{column[0]}-{kind}")
                    shutil.copytree(upgraded, folder)
                    change(folder, database,
                           column_statements(table, column, again))
                    folders.append(folder)
                if table == tables[0]:
                    # A trigger on the table, which would refuse every
                    # change to its rows if it fired.
                    folder = os.path.join(
                        root, f"{database}-{table}-{column[0]}-last-trigger")
                    shutil.copytree(upgraded, folder)
                    change(folder, database,
                           column_statements(table, column, True) + [
                               f"CREATE TRIGGER dbupgrade_kept BEFORE UPDATE "
                               f"ON {table} BEGIN SELECT RAISE(ABORT, "
                               f"'rows stay as they are'); END"])
                    folders.append(folder)
                    for mode in ("wal", "journal"):
                        folder = os.path.join(
                            root, f"{database}-{table}-{column[0]}-last-{mode}")
                        crash_copy(upgraded, folder, database,
                                   column_statements(table, column, True), mode)
                        folders.append(folder)
    shutil.rmtree(sample)
    shutil.rmtree(upgraded)
    return folders


def sweep_folders(args, root):
    subprocess.run([args.figures_tool, "--folders", root], check=True,
                   stdout=subprocess.DEVNULL)
    return [os.path.join(root, name) for name in sorted(os.listdir(root))
            if os.path.isdir(os.path.join(root, name))]


def has_side_files(folder):
    return any(name.endswith(("-journal", "-wal", "-shm"))
               for name in os.listdir(folder))


def add_rows(folder, rows):
    for database, tables in benchmark.LARGE_TABLES.items():
        path = os.path.join(folder, database)
        if not os.path.exists(path):
            continue
        for table in tables:
            try:
                benchmark.add_rows(path, table, rows)
            except sqlite3.Error:
                pass  # a table that this release has not got


def answer(check, work, folder, json):
    command = [check] + (["--json"] if json else []) + [
        os.path.relpath(folder, work)]
    result = subprocess.run(command, cwd=work, capture_output=True)
    return result.returncode, result.stdout


def main():
    parser = argparse.ArgumentParser()
    for option in ("--before", "--after", "--program", "--sample-tool",
                   "--sample", "--figures-tool"):
        parser.add_argument(option, required=True)
    parser.add_argument("--rows", type=int, default=500)
    parser.add_argument("--work")
    args = parser.parse_args()
    for tool in ("before", "after", "program", "sample_tool", "sample",
                 "figures_tool"):
        setattr(args, tool, os.path.abspath(getattr(args, tool)))

    work = args.work or tempfile.mkdtemp(prefix="dbupgrade-answers-")
    folders = sweep_folders(args, os.path.join(work, "sweeps"))
    folders += column_folders(args, os.path.join(work, "columns"))
    with_rows = 0
    for folder in folders:
        if args.rows and not has_side_files(folder):
            add_rows(folder, args.rows)
            with_rows += 1

    differences = []
    statuses = {}
    for folder in folders:
        ends = []
        for json in (False, True):
            # Each check runs on a copy: it writes nothing, and a copy
            # makes sure that the second one sees what the first one saw.
            copies = []
            for check in (args.before, args.after):
                copy = folder + ".copy"
                shutil.copytree(folder, copy)
                status, output = answer(check, work, copy, json)
                copies.append((status, output))
                shutil.rmtree(copy)
            ends.append(copies[1][0])
            if copies[0] != copies[1]:
                differences.append((folder, json))
                print(f"differs: {os.path.relpath(folder, work)}"
                      f"{' --json' if json else ''}", flush=True)
        statuses[tuple(ends)] = statuses.get(tuple(ends), 0) + 1
    print(f"folders: {len(folders)} ({with_rows} with {args.rows} extra rows "
          f"per large table), answers compared: {2 * len(folders)}, "
          f"differing: {len(differences)}")
    for ends, count in sorted(statuses.items()):
        print(f"  exit statuses (plain, --json) {ends}: {count}")
    if not args.work:
        shutil.rmtree(work)
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
