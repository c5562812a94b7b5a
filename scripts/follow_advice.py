#!/usr/bin/env python3
"""Follows what two builds of dbupgrade-check advise on the same folders, as
a support engineer would: for each kind of folder, each build's short
answer and JSON advice, then each advised command run as its JSON gives it
(an argument list and the folder to run it in), until the check says
nothing is to do or four commands have run; and what that leaves: the
check's exit status and advice at the end, the failure lines each run of
dbupgrade printed, and SQLite's integrity check of each database.

  python3 scripts/follow_advice.py --before OLD_BIN_DIR --after NEW_BIN_DIR \\
      [--sample SAMPLE_DIR] [--work DIR]

Each BIN_DIR holds dbupgrade, dbupgrade-check and the component; the
folders are made with NEW_BIN_DIR's sample_client and dbupgrade, and runs
are stopped with the stopping component of NEW_BIN_DIR's build
(../stopping/liborvexdb.so), so that both builds see the same bytes.
Needs root for the read-only folder (it runs that case as nobody).
Prints markdown.
"""
import argparse
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAIN = "orvexdb.dat"
ARBITRAGE = "NewArbitrage.dat"


def run(command, cwd, env=None, user=None):
    if user is not None:
        command = ["setpriv", "--reuid=" + user, "--regid=nogroup",
                   "--clear-groups"] + command
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=600)
    return result.returncode, result.stdout, result.stderr


def statement_of(step, index):
    """The GBK bytes of the index-th statement (from 0) of a main step."""
    source = open(os.path.join(ROOT, "src/maindb/main_catalogue.cc"),
                  encoding="utf-8").read()
    found = [m.group(2) for m in re.finditer(
        r'Statement\(\s*(\d+),\s*\w+,\s*u8"((?:[^"\\]|\\.)*)"', source)
        if int(m.group(1)) == step]
    return found[index].encode("utf-8").decode("unicode_escape").encode(
        "latin-1").decode("utf-8").encode("gbk")


class Maker:
    def __init__(self, after, sample):
        self.after = after
        self.sample = sample
        self.stopping = os.path.join(os.path.dirname(after), "stopping",
                                     "liborvexdb.so")

    def client(self, folder):
        os.makedirs(folder)
        subprocess.run([os.path.join(self.after, "sample_client"), "create",
                        self.sample, folder], check=True,
                       capture_output=True)

    def upgrade(self, folder, *arguments):
        run([os.path.join(self.after, "dbupgrade"), *arguments], folder)

    def killed_before(self, folder, statement):
        tool = folder + ".tool"
        os.makedirs(tool)
        shutil.copy(os.path.join(self.after, "dbupgrade"), tool)
        shutil.copy(self.stopping, tool)
        env = dict(os.environ, ORVEXDB_STOP_BEFORE=statement.hex(),
                   ORVEXDB_STOP_AT="1")
        run([os.path.join(tool, "dbupgrade")], folder, env)
        shutil.rmtree(tool)


def execute(database, sql):
    connection = sqlite3.connect(database)
    connection.executescript(sql)
    connection.close()


def zero_root_page(database, table):
    connection = sqlite3.connect(database)
    root = connection.execute("select rootpage from sqlite_master where "
                              "name=?", (table,)).fetchone()[0]
    page = connection.execute("pragma page_size").fetchone()[0]
    connection.close()
    with open(database, "r+b") as data:
        data.seek((root - 1) * page)
        data.write(bytes(page))


def cases(maker):
    def newer(folder):
        maker.client(folder)
        maker.upgrade(folder)
        execute(os.path.join(folder, MAIN), "update verinfo set dbversion=150")

    def no_version_table(folder):
        maker.client(folder)
        execute(os.path.join(folder, MAIN), "drop table verinfo")

    def empty_version_table(folder):
        maker.client(folder)
        maker.upgrade(folder)
        execute(os.path.join(folder, MAIN), "delete from verinfo")

    def killed_before_113(folder):
        maker.client(folder)
        maker.killed_before(folder, statement_of(113, 0))

    def killed_late_in_144(folder):
        maker.client(folder)
        maker.killed_before(folder, statement_of(144, 1))

    def read_only(folder):
        maker.client(folder)
        maker.upgrade(folder)
        maker.upgrade(folder, "93")
        subprocess.run(["chown", "-R", "nobody", folder], check=True)
        for path in (os.path.join(folder, MAIN), os.path.join(folder, ARBITRAGE),
                     folder):
            os.chmod(path, os.stat(path).st_mode & ~0o222)

    def one_level_down(folder):
        os.makedirs(folder)
        maker.client(os.path.join(folder, "client"))

    def damaged_page(folder):
        maker.client(folder)
        maker.upgrade(folder)
        zero_root_page(os.path.join(folder, MAIN), "listcolumns")

    return [
        ("written by a newer release (main version 150)", newer, None),
        ("verinfo dropped from a release-92 database", no_version_table, None),
        ("verinfo emptied after a run", empty_version_table, None),
        ("a run killed before step 113", killed_before_113, None),
        ("a run killed late in step 144", killed_late_in_144, None),
        ("upgraded twice, folder and both databases read-only (as nobody)",
         read_only, "nobody"),
        ("the client's folder one level down", one_level_down, None),
        ("a damaged page in orvexdb.dat (root of listcolumns zeroed)",
         damaged_page, None),
    ]


def short_answer(text):
    lines = []
    for line in text.splitlines():
        if line.startswith("in detail"):
            break
        lines.append(line)
    return "\n".join(lines)


def integrity(folder):
    said = []
    for name in (MAIN, ARBITRAGE):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            continue
        try:
            connection = sqlite3.connect("file:" + path + "?mode=ro", uri=True)
            said.append(name + " " +
                        connection.execute("pragma integrity_check").fetchone()[0])
            connection.close()
        except sqlite3.Error as error:
            said.append(name + " " + str(error))
    return "; ".join(said)


def follow(bin_dir, folder, here, user):
    """The check's answer on the folder and its JSON advice, then each
    advised command run until nothing is to do; what that leaves."""
    env = dict(os.environ, PATH=bin_dir + ":/usr/bin:/bin")
    check = os.path.join(bin_dir, "dbupgrade-check")
    _, text, errors = run([check, folder], here, env, user)
    first = short_answer(text.decode("utf-8", "replace") or
                         errors.decode("utf-8", "replace"))
    first_advice = json.loads(run([check, "--json", folder], here, env,
                                  user)[1]).get("advice")
    steps = []
    for _ in range(4):
        answer = json.loads(run([check, "--json", folder], here, env, user)[1])
        command = answer.get("next_command")
        if answer.get("advice") == "nothing" or not command:
            break
        arguments = command["arguments"]
        # A check of another folder (the client's, inside the one given) is
        # followed by going on there.
        if (os.path.basename(arguments[0]) == "dbupgrade-check" and
                len(arguments) == 2 and not arguments[1].startswith("-")):
            steps.append("`%s`" % " ".join(arguments))
            folder = arguments[1]
            continue
        where = command.get("working_directory") or here
        if not os.path.isabs(where):
            where = os.path.join(here, where)
        code, out, _ = run(arguments, where, env, user)
        program = os.path.basename(arguments[0])
        failures = len(re.findall(rb"[Ee]xe(?:cute )?[Ss]ql fail", out))
        steps.append("`%s` (exit %d%s)" % (
            " ".join(arguments), code,
            ", %d failure lines" % failures if program == "dbupgrade" else ""))
    status, out, _ = run([check, "--json", folder], here, env, user)
    return (first, first_advice, steps,
            (status, json.loads(out).get("advice"), integrity(here + "/" + folder)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--sample", default=os.path.join(ROOT, "sample"))
    parser.add_argument("--work")
    options = parser.parse_args()
    work = options.work or tempfile.mkdtemp(prefix="follow-")
    os.makedirs(work, exist_ok=True)
    os.chmod(work, 0o755)
    maker = Maker(os.path.abspath(options.after), options.sample)
    for number, (what, make, user) in enumerate(cases(maker), 1):
        print("## %d. %s\n" % (number, what))
        made = os.path.join(work, "case%d" % number, "made")
        make(made)
        for label, bin_dir in (("before", options.before),
                               ("after", options.after)):
            here = os.path.join(work, "case%d" % number, label)
            shutil.copytree(os.path.dirname(made) + "/made",
                            os.path.join(here, "F"), symlinks=True)
            if user is not None:
                subprocess.run(["chown", "-R", user, here], check=True)
            first, advice, steps, (status, end_advice, checked) = follow(
                os.path.abspath(bin_dir), "F", here, user)
            print("**%s** (advice `%s`):\n\n```\n%s\n```\n" %
                  (label, advice, first))
            print("followed: %s; then the check's status %d, advice `%s`; "
                  "%s\n" % (", ".join(steps) or "nothing to follow", status,
                            end_advice, checked))
    return 0


if __name__ == "__main__":
    sys.exit(main())
