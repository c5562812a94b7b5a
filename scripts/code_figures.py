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

The shapes that a change folds away are counted by the names they had and
by the names they have after it, so that a shape renamed still counts:
the failures said beside Status and Result, each default: of a switch
with what it switches over, what picks one database by name or place, the
pairs of members for both databases, the types of a grid list, and the
places that take SQL apart or quote it.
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
# Result, by the names it had and the names it has since; the same names
# count wherever they return.
ERROR_SHAPES = [
    ("a state and its why (Outcome<State>)", r"\bOutcome<"),
    # The mending's sender answered Begin/Commit/Send with a bool and kept
    # why it stopped in its MendStop, as the Mender did in mends.cc; now
    # each answers with a Status.
    ("a bool, with the failure kept in the object",
     r"\bbool\s+(Kept|TakeCopy|Query|Fail|Begin|Commit|Send)\(|"
     r"const std::string& refusal\(\) const|"
     r"std::optional<std::string>\*\s*refusal"),
    # A Status that an object keeps and that is read after the calls that
    # may have failed, whatever they return (a query that returns nothing):
    # the check's Reader and the mending's MendStop did.
    ("a Status kept in the object, read after (status()/reason())",
     r"const Status&\s+(status|reason)\(\)\s+const\s*\{\s*return\s+"
     r"(status|problem|reason)_;"),
    # What the mending still finds after its mends (Left, VersionLeft), and
    # a fingerprint that cannot be read, were an empty string for nothing.
    ("an empty string meaning fine",
     r"std::string\s+(WhyFilesCannotBeRead|WhyNotPlanned|Left|VersionLeft|"
     r"Fingerprint)\(|"
     r"std::string\s+(leftover_copies_problem|folder_problem|problem)\s*;"),
    ("an optional string as the reason",
     r"std::optional<std::string>\s+(RollBackWhatIsOpen|refusal|Left)\b"),
    # Any pointer that is not to const and not to a handle of SQLite, the
    # component or the platform.
    ("a bool with an out-parameter",
     r"\bbool\s+\w+\((?:[^()]|\([^()]*\))*?(?<!const )(?<![\w:])"
     r"(?!(?:sqlite3|sqlite3_stmt|File|NewFile|Library|Database|"
     r"orvexdb::\w+)\s*\*)[\w:]+(?:<[^()]*?>)?\s*\*\s*\w+\s*[,)]"),
]
DEFAULT_IN_SWITCH = re.compile(r"^\s*default:", re.MULTILINE)
SWITCH = re.compile(r"\bswitch\s*\(")
# A case label of a scoped enum (case Kind::kName:): the switch is over one
# of our own enums, where a default: hides a missing case.
ENUM_CASE = re.compile(r"\bcase\s+(?:\w+::)+k\w+\s*:")
PER_DATABASE_CALLS = re.compile(r"\b(MainDatabase|ArbitrageDatabase)\(\)")
# What picks one of the folder's databases by name, in the old shapes and
# the new: a description picked (DescriptionOf), a record's index looked up
# (IndexOf), a report, plan or repair taken by place (databases[0]), or a
# member named for one database.
ONE_DATABASE_PICKED = re.compile(
    r"\bDescriptionOf\(|\bIndexOf\(|\bdatabases\[\d\]|"
    r"\.(?:main|arbitrage)\b(?!\()")
# A member for each database, side by side: `DatabaseReport main;` beside
# `DatabaseReport arbitrage;`.
DATABASE_PAIR = re.compile(
    r"^\s*((?:std::optional<)?[\w:]+>?)\s+main;\s*\n\s*\1\s+arbitrage;",
    re.MULTILINE)
# A loop, or an array, over the pair: {&report.main, &report.arbitrage}.
PAIR_LOOP = re.compile(
    r"\{\s*&[\w.>-]*\bmain,\s*&[\w.>-]*\barbitrage\s*\}")
# The upgrade, for the ratio the support tool is set against: the component
# wrap, the driver, both catalogues and their common code, the component's
# header; the generated GBK table left out.
UPGRADE_ROOMS = ("include/orvexdb", "src/component", "src/driver",
                 "src/maindb", "src/arbdb", "src/common")
GENERATED = ("src/common/gbk_table.h",)
# The entry points that take SQL apart, and the switches on which grammar
# is read.
SQL_GRAMMARS = re.compile(r"\b(ReadSqlStatement|ReadTableDefinition)\(")
# The loops that quote a name or a text for SQL, doubling the quote inside
# it: each copy of the rule counts once, however many names call it.
SQL_QUOTING = re.compile(
    r"if \(\w+ == (?:\w+|'.'|'\\.')\)\s*\w+ \+= (?:\w+|'.'|'\\.');")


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


def defaults_in_switches(path, text):
    """(path, line, over one of our enums, subject) for each default: label,
    with the switch it belongs to: the nearest switch before it whose braces
    are still open there."""
    found = []
    for label in DEFAULT_IN_SWITCH.finditer(text):
        at = label.start()
        for switch in reversed(list(SWITCH.finditer(text, 0, at))):
            body = text.find("{", switch.end())
            between = text[body:at]
            if between.count("{") > between.count("}"):
                close = text.find(")", switch.end())
                subject = " ".join(text[switch.end():close].split())
                # The cases of this switch alone: a nested switch's are
                # left out by looking only at its own depth.
                own, depth = [], 0
                for piece in re.split(r"([{}])", between[1:]):
                    if piece == "{":
                        depth += 1
                    elif piece == "}":
                        depth -= 1
                    elif depth == 0:
                        own.append(piece)
                over_enum = ENUM_CASE.search("".join(own)) is not None
                found.append((path, text.count("\n", 0, at) + 1, over_enum,
                              subject))
                break
    return found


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
        in_check = sum(count for path, count in lines.items()
                       if path.startswith("src/check/"))
        upgrade = sum(count for path, count in lines.items()
                      if room_of(path) in UPGRADE_ROOMS
                      and path not in GENERATED)
        print(f"  src/check in all (every room under it): {in_check}; "
              f"the upgrade ({', '.join(UPGRADE_ROOMS)}, without "
              f"{', '.join(GENERATED)}): {upgrade}; "
              f"ratio {in_check / upgrade:.2f}")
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
        # Result's own accessor is the failure it holds, not a shape beside.
        shaped = [p for p in shaped if p != "src/platform/status.h"]
        for name, pattern in ERROR_SHAPES:
            print(f"  {name}: {count(pattern, shaped)} "
                  f"{files_with(pattern, shaped)}")
        defaults = [d for p in paths for d in defaults_in_switches(p, texts[p])]
        over_enums = [d for d in defaults if d[2]]
        print(f"'default:' in switches: {count(DEFAULT_IN_SWITCH, check)} in "
              f"src/check, {len(defaults)} in all; over one of our enums "
              f"(its cases named Enum::k...): "
              f"{len([d for d in over_enums if d[0].startswith('src/check/')])}"
              f" in src/check, {len(over_enums)} in all")
        for path, line, over_enum, subject in defaults:
            print(f"  {path}:{line} switch ({subject})"
                  f"{' over an enum' if over_enum else ''}")
        print(f"calls of MainDatabase()/ArbitrageDatabase() in src/check: "
              f"{count(PER_DATABASE_CALLS, check)} in "
              f"{len(files_with(PER_DATABASE_CALLS, check))} files")
        # The table of databases itself names each one once.
        beside_table = [p for p in check
                        if not p.startswith("src/check/inspect/databases.")]
        print(f"one database picked by name or place in src/check, beside "
              f"the table of databases (DescriptionOf, IndexOf, "
              f"databases[N], .main/.arbitrage): "
              f"{count(ONE_DATABASE_PICKED, beside_table)} in "
              f"{files_with(ONE_DATABASE_PICKED, beside_table)}")
        print(f"main/arbitrage member pairs in src/check: "
              f"{count(DATABASE_PAIR, check)}; loops or arrays over the "
              f"pair: {count(PAIR_LOOP, check)}")
        print(f"mentions of an advice state (Advice::k) in src/check: "
              f"{count(r'Advice::k', check)} in "
              f"{len(files_with(r'Advice::k', check))} files")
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
        print(f"word searches in a user's SQL text (HasWord): "
              f"{count(r'(?<!bool )HasWord[(]', check)}; loops that quote "
              f"a name or a text for SQL: {count(SQL_QUOTING, paths)} "
              f"{files_with(SQL_QUOTING, paths)}")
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
