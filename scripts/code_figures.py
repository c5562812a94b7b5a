#!/usr/bin/env python3
"""Figures of the code at one or more commits, for comparing its shape
before and after a change: lines per room, the largest files and
functions, and counts of a few things that should each stand once.

Usage (from the repository, with Universal Ctags installed for the
functions: apt-get install universal-ctags):
  python3 scripts/code_figures.py COMMIT [COMMIT ...]

Only the program's own sources count: tests (*_test.cc), the test helpers
(src/testing) and third-party code are left out.  A line is any line of a
file, blank and comment lines included.
"""

import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOMS = ["include/orvexdb", "src/component", "src/platform", "src/driver",
         "src/maindb", "src/arbdb", "src/common", "src/vfs", "src/integrity",
         "src/salvage", "src/check/inspect", "src/check/findings",
         "src/check/plan", "src/check/repair", "src/check/advice",
         "src/check/answer", "src/check/vfs", "src/check", "src/tools"]

# A parameter that carries a failure's reason out of a function.
REASON_OUT = re.compile(
    r"std::string\s*\*\s*(failure|reason|why|not_understood|problem|error)\b")
# Whatever reaches the disk without the platform layer or SQLite's VFS.
DISK_OUTSIDE_PLATFORM = re.compile(
    r"std::filesystem::(exists|remove|remove_all|rename|copy_file|file_size|"
    r"directory_iterator|status|symlink_status|create_directory|"
    r"create_directories|last_write_time|resize_file|permissions|"
    r"is_regular_file|is_directory)\b|\b(fs::(exists|remove|rename|"
    r"copy_file|file_size|directory_iterator|status|symlink_status))\b|"
    r"\b(i|o)?fstream\b|\bfopen\(")
RETURNS_STATUS = re.compile(
    r"^\s*(?:static |virtual )?(?:Status|Result<.*>)\s+[A-Z]\w*\(",
    re.MULTILINE)
LIST_ROW_STRUCTS = re.compile(
    r"^\s*struct\s+(ListRow|ColumnPosition|FoundColumn|ListColumn)\b")
# The types that hold a grid list, or a part of one, in the support tool.
LIST_TYPES = re.compile(
    r"^\s*struct\s+(ListLayout|ListColumn|PositionClash|ListRead|"
    r"InsertedColumn|RenumberedList|GridList|Column|Clash|ListHistory)\b")
# Each shape in which a failure and its reason were said beside Status and
# Result, by the names it had; the same names count wherever they return.
ERROR_SHAPES = [
    ("a state and its why (Outcome<State>)", r"\bOutcome<"),
    ("a bool, with the failure kept in the object",
     r"\bbool\s+(Kept|TakeCopy|Query|Fail)\(|"
     r"const std::string& refusal\(\) const|"
     r"std::optional<std::string>\*\s*refusal"),
    ("an empty string meaning fine",
     r"std::string\s+(WhyFilesCannotBeRead|WhyNotPlanned)\(|"
     r"std::string\s+(leftover_copies_problem|folder_problem|problem)\s*;"),
    ("an optional string as the reason",
     r"std::optional<std::string>\s+(RollBackWhatIsOpen|refusal|Left)\b"),
    ("a bool with an out-parameter",
     r"\bbool\s+\w+\([^)]*(std::string|bool)\s*\*\s*\w+"),
]
DEFAULT_IN_SWITCH = re.compile(r"^\s*default:", re.MULTILINE)
PER_DATABASE_CALLS = re.compile(r"\b(MainDatabase|ArbitrageDatabase)\(\)")
# The entry points that take SQL apart, and the switches on which grammar
# is read.
SQL_GRAMMARS = re.compile(r"\b(ReadSqlStatement|ReadTableDefinition)\(")


def own_sources(root):
    for folder in ("include", "src"):
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            relative = os.path.relpath(dirpath, root)
            if relative.startswith("src/testing"):
                continue
            for name in names:
                if name.endswith(("_test.cc", "_test.h")):
                    continue
                if name.endswith((".cc", ".h")):
                    yield os.path.join(relative, name)


def room_of(path):
    for room in ROOMS:
        if os.path.dirname(path) == room or (
                room != "src/check" and path.startswith(room + "/")):
            return room
    return os.path.dirname(path)


def functions(root, paths):
    """(lines, name, file) of every function defined in a .cc file."""
    cc = [p for p in paths if p.endswith(".cc")]
    if not cc or shutil.which("ctags") is None:
        return []
    out = subprocess.run(
        ["ctags", "-x", "--_xformat=%N %F %n %e", "--kinds-C++=f",
         "--fields=+ne", "--language-force=C++"] + cc,
        cwd=root, capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[3].isdigit():
            found.append((int(parts[3]) - int(parts[2]) + 1, parts[0],
                          parts[1]))
    return found


def figures(commit):
    work = tempfile.mkdtemp(prefix="dbupgrade-figures-")
    try:
        archive = subprocess.run(["git", "archive", commit, "include", "src"],
                                 capture_output=True, check=True).stdout
        subprocess.run(["tar", "-x", "-C", work], input=archive, check=True)
        paths = sorted(own_sources(work))
        lines = {}
        texts = {}
        for path in paths:
            with open(os.path.join(work, path), encoding="utf-8",
                      errors="replace") as f:
                texts[path] = f.read()
            lines[path] = texts[path].count("\n")
        title = subprocess.run(["git", "log", "-1", "--format=%h %s", commit],
                               capture_output=True, text=True).stdout
        print(f"== {commit} ({title.strip()[:60]})")
        per_room = collections.Counter()
        for path, count in lines.items():
            per_room[room_of(path)] += count
        print("lines per room:")
        for room, count in sorted(per_room.items()):
            print(f"  {room}: {count}")
        print(f"  total: {sum(per_room.values())}")
        print("largest files:")
        for path, count in sorted(lines.items(), key=lambda x: -x[1])[:5]:
            print(f"  {count} {path}")
        found = functions(work, paths)
        if found:
            sizes = sorted(size for size, _, _ in found)
            print(f"functions: {len(found)}, median {sizes[len(sizes) // 2]} "
                  f"lines; largest:")
            for size, name, path in sorted(found, reverse=True)[:5]:
                print(f"  {size} {name} ({path})")
        check = [p for p in paths if p.startswith("src/check/")]

        def count(pattern, among):
            return sum(len(re.findall(pattern, texts[p])) for p in among)

        def files_with(pattern, among):
            return sorted(p for p in among if re.search(pattern, texts[p]))

        headers = [p for p in paths if p.endswith(".h")]
        outside_reader = [p for p in paths if "sql_reader" not in p]
        returned = count(RETURNS_STATUS, headers)
        sticky = count(r"problem\(\) const", paths)
        raw_codes = count(r"== SQLITE_BUSY|!= SQLITE_ERROR|== SQLITE_ERROR",
                          check)
        reader_calls = count(r"ReadSqlStatement\(", outside_reader)
        reader_files = len(files_with(r"ReadSqlStatement\(", outside_reader))
        row_copies = count(r"row_copies", paths)
        structs = sorted(set(
            m.group(1) for p in paths for line in texts[p].splitlines()
            for m in [LIST_ROW_STRUCTS.match(line)] if m))
        print("error conventions, places:")
        print(f"  reason out-parameter (std::string* failure/reason/...): "
              f"{count(REASON_OUT, headers)} declared in headers, "
              f"{count(REASON_OUT, paths)} in all")
        print(f"  Status or Result returned: {returned} declared in headers")
        print(f"  sticky problem() accessors: {sticky}")
        print(f"  raw SQLite codes compared with a component's answer "
              f"(SQLITE_BUSY/SQLITE_ERROR in src/check): {raw_codes}")
        print(f"calls of the SQL reader outside it (ReadSqlStatement): "
              f"{reader_calls} in {reader_files} files")
        print(f"row_copies (an array indexed like the expected rows): "
              f"{row_copies}")
        print(f"list-row structs: {structs}")
        print("the shapes of a failure beside Status and Result (places in "
              "src/check, src/vfs and src/platform):")
        shaped = [p for p in paths if p.startswith(("src/check/", "src/vfs/",
                                                    "src/platform/"))]
        for name, pattern in ERROR_SHAPES:
            print(f"  {name}: {count(pattern, shaped)}")
        print(f"'default:' in switches of src/check: "
              f"{count(DEFAULT_IN_SWITCH, check)}")
        print(f"calls of MainDatabase()/ArbitrageDatabase() in src/check: "
              f"{count(PER_DATABASE_CALLS, check)} in "
              f"{len(files_with(PER_DATABASE_CALLS, check))} files")
        list_types = sorted(set(
            m.group(1) for p in check for line in texts[p].splitlines()
            for m in [LIST_TYPES.match(line)] if m))
        print(f"types for a grid list in src/check: {len(list_types)} "
              f"{list_types}")
        grammars = sorted(set(re.findall(
            r"^\S.*\b(ReadSqlStatement|ReadTableDefinition)\(",
            "".join(texts[p] for p in check if p.endswith("sql_reader.h")),
            re.MULTILINE)))
        print(f"SQL grammars (entry points of the reader): {len(grammars)} "
              f"{grammars}; "
              f"'catalogue()' switches on the grammar: "
              f"{count(r'catalogue[(][)]', check)}; calls outside the reader: "
              f"{count(SQL_GRAMMARS, outside_reader)}")
        disk = files_with(DISK_OUTSIDE_PLATFORM, check)
        print(f"files under src/check that reach the disk other than through "
              f"the platform layer or the VFS: {len(disk)} {disk}")
    finally:
        shutil.rmtree(work)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    for commit in sys.argv[1:]:
        figures(commit)
    return 0


if __name__ == "__main__":
    sys.exit(main())
