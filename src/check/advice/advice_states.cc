/*
 * Turns the advice settled on for a checked folder into what is told about it: the next command,
 * short words, the reason, and lines of detail. A constexpr table holds one row of function
 * pointers for each Advice value; StateOf indexes it, NextCommandOf calls the row's command
 * function, and CommandText renders the result, which some detail functions use for their first
 * line. The reasons are stitched from shared clauses: Lead gives the cause and
 * WhatAPlainRunGetsWrong the outcome of a plain run. Several functions walk report.databases and
 * advice.tried by one index, so the two must have the same length and order.
 */
#include "check/advice/advice_states.h"

#include <map>

#include "check/advice/programs.h"
#include "check/findings/counted.h"
#include "check/findings/write_obstacles.h"
#include "check/inspect/readable_text.h"
#include "check/repair/mend_words.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

using Lines = std::vector<std::string>;

// These four stand in the table wherever a state has no part of its own, so that no pointer in a
// row is null and NextCommandOf can call through it without a test.
std::optional<NextCommand> NoCommand(const std::string&, const FolderAdvice&) {
  return std::nullopt;
}
std::string NoWhy(const AdviceScene&) { return ""; }
Lines NoDetails(const AdviceScene&, Detail) { return {}; }
std::string NothingToDo(const AdviceScene&) { return "nothing to do"; }

// The database a folder is a client's by (the main database), as it was
// found.
const DatabaseReport* RequiredDatabase(const FolderReport& report) {
  // The first database whose row is marked required wins; null means that none is.
  for (const DatabaseReport& db : report.databases) {
    if (db.database->row->required) return &db;
  }
  return nullptr;
}

// Gives the name as text, empty when no database is required, so that the sentences built from it
// need no null test.
std::string RequiredFile(const FolderReport& report) {
  const DatabaseReport* required = RequiredDatabase(report);
  return required != nullptr ? required->file() : "";
}

// Where a run stopped in the folder, if one did, as a clause.
std::string StoppedClause(const AdviceScene& scene) {
  const std::vector<DatabaseReport>& databases = scene.report.databases;
  for (std::size_t i = 0; i < databases.size(); ++i) {
    const TriedRepair& tried = scene.advice.tried[i];
    // Asked before tried.run is dereferenced below. The first stopped run ends the search, so a
    // second database with a stopped run is not mentioned; AddStoppedRun picks the same one, which
    // keeps the reason and the details in agreement.
    if (!tried.RunStopped()) continue;
    return "a run of dbupgrade stopped in " + std::string(databases[i].file()) +
           WhereItStopped(databases[i].description(), tried.run->resume);
  }
  return "";
}

// What shows that runs of dbupgrade went over work done already: rows
// they inserted again, lists they renumbered twice.
std::string RepeatedClause(const AdviceScene& scene) {
  for (const DatabaseReport& db : scene.report.databases) {
    if (db.state != FileState::kReadable) continue;
    const std::size_t again = CountOf(KindOf(FindingKindId::kDuplicatedRows), db);
    const std::size_t lists = CountOf(KindOf(FindingKindId::kMisplacedLists), db);
    // One of the two counts is enough to tell of the database, and the first that has either is
    // the one told of. With 3 rows and 2 lists the brackets read "they inserted 3 layout rows
    // again and renumbered 2 lists more than once"; with no rows the text begins at "renumbered",
    // and the " and " is left out.
    if (again == 0 && lists == 0) continue;
    return "runs of dbupgrade went over steps already done in " +
           std::string(db.file()) + " (" +
           (again > 0 ? "they inserted " +
                            Counted(again, "layout row", "layout rows") +
                            " again"
                      : std::string()) +
           (again > 0 && lists > 0 ? " and " : "") +
           (lists > 0 ? "renumbered " + Counted(lists, "list", "lists") +
                            " more than once"
                      : std::string()) +
           ")";
  }
  return "";
}

// The cause, where the check can tell it: a run stopped, or runs repeated.
std::string Lead(const AdviceScene& scene) {
  // A stopped run takes precedence, and repeated runs are looked for only without one. The "; " is
  // added only to a cause that was found, so callers can put Lead in front of their sentence
  // without testing it.
  std::string cause = StoppedClause(scene);
  if (cause.empty()) cause = RepeatedClause(scene);
  return cause.empty() ? "" : cause + "; ";
}

// Where a run stopped, as a line of the details, when one did.
void AddStoppedRun(const AdviceScene& scene, Lines* lines) {
  const std::vector<DatabaseReport>& databases = scene.report.databases;
  for (std::size_t i = 0; i < databases.size(); ++i) {
    const TriedRepair& tried = scene.advice.tried[i];
    if (!tried.RunStopped()) continue;
    lines->push_back(std::string("  a run of dbupgrade stopped in ") +
                     databases[i].file() + "; nothing shows it did " +
                     DescribeResumePoint(databases[i].description(),
                                         tried.run->resume) +
                     " or what follows");
    return;
  }
}

// The text ends in "would" because WhatAPlainRunGetsWrong returns bare verb phrases, such as "not
// store the version". StartingVersionWhy, RepairWhy and NothingCompletesWhy lean on the same form.
std::string PlainRunInstead(const AdviceScene& scene) {
  return "  a plain run of dbupgrade instead would " +
         WhatAPlainRunGetsWrong(scene.plan);
}

// dbupgrade with its arguments, run in the folder.
NextCommand DbupgradeIn(const std::string& folder,
                        std::vector<std::string> arguments) {
  const Result<std::string> program = DbupgradeAsNamed(folder);
  // When the program is not found, its bare name fills the first place so that the arguments keep
  // their positions. The failed status travels along in the command, and CommandText then prints
  // the reason instead of the command.
  arguments.insert(arguments.begin(), program.ok() ? *program : "dbupgrade");
  return NextCommand{std::move(arguments), folder, {}, program.status()};
}

// This program with its arguments, run where the check was run.
NextCommand ThisProgramWith(std::vector<std::string> arguments) {
  const Result<std::string> program = ThisProgramAsNamed();
  arguments.insert(arguments.begin(),
                   program.ok() ? *program : "dbupgrade-check");
  // The working directory stays empty, unlike in DbupgradeIn: the folder to work on is passed as
  // an argument, and CommandText renders the command with no change of directory.
  return NextCommand{std::move(arguments), "", {}, program.status()};
}

// --- Each state's parts ------------------------------------------------

std::optional<NextCommand> PlainRunCommand(const std::string& folder,
                                           const FolderAdvice&) {
  return DbupgradeIn(folder, {});
}

// Starts from StoppedClause and not from Lead, so repeated runs are not mentioned here. Both
// endings promise a complete folder, which holds only where a plain run was found to finish it;
// the kPlainRun row is the one user.
std::string PlainRunWhy(const AdviceScene& scene) {
  const std::string stopped = StoppedClause(scene);
  return stopped.empty()
             ? "a plain run of dbupgrade leaves the folder as one "
               "uninterrupted run does"
             : stopped + "; a plain run finishes it as one uninterrupted run "
                         "would have";
}

std::optional<NextCommand> StartingVersionCommand(const std::string& folder,
                                                  const FolderAdvice& advice) {
  // suggested_starting_version is dereferenced without a test, here and in the two texts of this
  // state, so kStartingVersion must be chosen only when it is set.
  return DbupgradeIn(folder,
                     {std::to_string(*advice.suggested_starting_version)});
}

// How many statements the suggested run is refused, after "is refused".
std::string SuggestedRunRefusals(const FolderAdvice& advice) {
  const std::size_t refused = advice.suggested_run_refused.size();
  if (refused == 0) return "no statement";
  // With 1 refused statement the sentence ends "is refused 1 statement, the fewest of any run that
  // does", where "does" refers back to leaving the folder as one uninterrupted run does. The zero
  // case above needs no such comparison.
  return std::to_string(refused) +
         (refused == 1 ? " statement" : " statements") +
         ", the fewest of any run that does";
}

std::string StartingVersionWhy(const AdviceScene& scene) {
  return Lead(scene) + "a plain run would " +
         WhatAPlainRunGetsWrong(scene.plan) + "; a run from " +
         std::to_string(*scene.advice.suggested_starting_version) +
         " leaves the folder as one uninterrupted run does and is refused " +
         SuggestedRunRefusals(scene.advice);
}

// What the suggested run prints of the statements it is refused, which
// its plan above lists.
std::string WhatTheSuggestedRunPrints(const FolderAdvice& advice) {
  const std::size_t refused = advice.suggested_run_refused.size();
  if (refused == 0) {
    return "it prints no failure: no statement of it is refused";
  }
  return "it prints " + std::to_string(refused) +
         (refused == 1 ? " failure" : " failures") +
         ", one for each statement refused (in its plan above), and no run "
         "that leaves the folder so is refused fewer";
}

Lines StartingVersionDetails(const AdviceScene& scene, Detail) {
  // CommandText goes back through the table to this state's own command function, so the line
  // shown here and the command given elsewhere cannot differ. The command functions do not call
  // CommandText, which keeps this from going round in a circle.
  Lines lines{"run instead: " + CommandText(scene.report.folder, scene.advice)};
  AddStoppedRun(scene, &lines);
  lines.push_back(
      "  tried on a private copy of the folder, a run that starts at " +
      std::to_string(*scene.advice.suggested_starting_version) +
      " leaves it as one uninterrupted run does (the same rows, the same "
      "columns, the columns of each list in the same order); " +
      WhatTheSuggestedRunPrints(scene.advice));
  lines.push_back(PlainRunInstead(scene));
  return lines;
}

// Serves both kRepair and kRestoreVersion: giving a version back is part of what the repair does,
// so there is one command for the two states.
std::optional<NextCommand> RepairCommand(const std::string& folder,
                                         const FolderAdvice&) {
  return ThisProgramWith({"--repair", platform::PathArgument(folder)});
}

std::string RepairWhy(const AdviceScene& scene) {
  return Lead(scene) +
         "no run of dbupgrade leaves the folder as one uninterrupted run "
         "does: a plain run would " +
         WhatAPlainRunGetsWrong(scene.plan);
}

// Shared by kRepair and kRestoreVersion, which differ in their reason and not in what is to be
// done. The order is the command, the stopped run if there is one, the mends tried for each
// database, and last what a plain run would do instead.
Lines RepairDetails(const AdviceScene& scene, Detail detail) {
  Lines lines{"finish with: " + CommandText(scene.report.folder, scene.advice)};
  AddStoppedRun(scene, &lines);
  lines.push_back(
      "  no run of dbupgrade leaves the folder as one uninterrupted run does; "
      "tried on a private copy of the folder, the repair:");
  const std::vector<DatabaseReport>& databases = scene.report.databases;
  for (std::size_t i = 0; i < databases.size(); ++i) {
    const TriedRepair& tried = scene.advice.tried[i];
    // A database that the repair leaves to a run is no part of it.
    if (!tried.needed || tried.left_to_run) continue;
    // Each line carries its database's file name as a prefix, since mends of several databases
    // follow one another in one list. The caller's level of detail is passed on here, while the
    // other detail functions ignore it.
    for (std::string& line :
         MendLines(tried.outcome.mends,
                   "    " + std::string(databases[i].file()) + ": ", detail)) {
      lines.push_back(std::move(line));
    }
  }
  lines.push_back(PlainRunInstead(scene));
  return lines;
}

std::string NothingCompletesWords(const AdviceScene&) {
  return "none completes the folder (below)";
}

std::string NothingCompletesWhy(const AdviceScene& scene) {
  return Lead(scene) +
         "neither a run of dbupgrade nor the repair leaves the folder as one "
         "uninterrupted run does: a plain run would " +
         WhatAPlainRunGetsWrong(scene.plan);
}

Lines NothingCompletesDetails(const AdviceScene& scene, Detail) {
  Lines lines{
      "nothing completes the folder: after finishing and mending, the check "
      "would still find:"};
  // For each database the first explanation that applies is given: the findings still left, then
  // the reason it cannot be read, then a version short of the target. One with none of the three
  // adds no line, and a missing database is passed over, as it has no state after the trial to
  // describe.
  for (const TriedRepair& tried : scene.advice.tried) {
    const DatabaseReport& after = tried.after;
    if (after.state == FileState::kMissing) continue;
    std::string left = LeftInWords(tried.outcome.left);
    if (left.empty() && after.state != FileState::kReadable) {
      left = ReadableText(after.problem.why());
    }
    if (left.empty() && !UpToDate(after)) left = "its version is not the target";
    if (!left.empty()) lines.push_back("  " + std::string(after.file()) + ": " + left);
  }
  return lines;
}

// The one client folder inside the folder checked, checked in its turn.
std::optional<NextCommand> ClientFolderWithinCommand(
    const std::string&, const FolderAdvice& advice) {
  // A command is given only when there is no choice to make. With no client folder inside, or with
  // two or more, there is none, and NotAClientFolderWords tells what to check instead.
  if (advice.client_folders_within.size() != 1) return std::nullopt;
  return ThisProgramWith(
      {platform::PathArgument(advice.client_folders_within.front())});
}

std::string NotAClientFolderWords(const AdviceScene& scene) {
  const std::vector<std::string>& within = scene.advice.client_folders_within;
  if (within.empty()) {
    return "none: check the client's own folder, the one that holds " +
           RequiredFile(scene.report);
  }
  std::string text = "none here: check one of the client's folders in it: ";
  // The folders are listed in the order found, with commas between them: two folders a and b end
  // the text with "in it: a, b".
  for (std::size_t i = 0; i < within.size(); ++i) {
    text += (i == 0 ? "" : ", ") + within[i];
  }
  return text;
}

std::string NotAClientFolderWhy(const AdviceScene& scene) {
  const std::vector<std::string>& within = scene.advice.client_folders_within;
  // The folder inside is named only when it is the only one, the same condition under which
  // ClientFolderWithinCommand gives a command for it, so the reason and the command point to the
  // same place.
  return "there is no " + RequiredFile(scene.report) + " in the folder" +
         (within.size() == 1 ? "; the client's folder is " + within.front() +
                                   ", inside it"
                             : std::string());
}

std::string InUseWords(const AdviceScene&) {
  return "check again once the program that is writing has ended";
}

std::string CannotBeReadWords(const AdviceScene&) {
  return "none: a database cannot be read";
}

// Every mark in one command where the system's command takes them all.
std::optional<NextCommand> MakeWritableCommand(const std::string&,
                                               const FolderAdvice& advice) {
  std::vector<std::string> paths;
  for (const Unwritable& one : advice.unwritable) paths.push_back(one.path);
  std::vector<std::vector<std::string>> commands =
      platform::MakeWritableCommands(paths);
  // The first command becomes the main one and is moved out; the others follow from the second
  // place on, so none appears twice. front() needs at least one command, so this state requires a
  // path that cannot be written. The working directory must stay empty, because CommandText prints
  // and_then only in that case.
  NextCommand next{std::move(commands.front()), "", {}, {}};
  next.and_then.assign(commands.begin() + 1, commands.end());
  return next;
}

std::string UnwritableWhy(const AdviceScene& scene) {
  return UnwritableText(scene.advice.unwritable);
}

Lines UnwritableDetails(const AdviceScene& scene, Detail) {
  return UnwritableLines(scene.advice.unwritable);
}

std::string CannotBeWrittenWords(const AdviceScene& scene) {
  return "none: " + OnlyTheirOwnersCan(scene.advice.unwritable);
}

std::optional<NextCommand> MoveJournalAsideCommand(const std::string&,
                                                   const FolderAdvice& advice) {
  const std::string& journal = advice.foreign_journal;
  // The journal is moved and not deleted, and FreeAsideName chooses the name it goes to. No
  // program of this project is needed for that, so the status is left at its default.
  return NextCommand{
      platform::MoveAsideCommand(journal, FreeAsideName(journal)), "", {}, {}};
}

std::string MoveJournalAsideWhy(const AdviceScene& scene) {
  return ForeignJournalText(scene.advice.foreign_journal);
}

std::optional<NextCommand> SalvageCommand(const std::string& folder,
                                          const FolderAdvice&) {
  return ThisProgramWith({"--salvage", platform::PathArgument(folder)});
}

const DatabaseReport* FirstDamaged(const FolderReport& report) {
  for (const DatabaseReport& db : report.databases) {
    if (db.state == FileState::kDamaged) return &db;
  }
  return nullptr;
}

// The newest sound copy of a damaged database, a way out beside the
// salvage.
const CopyBeside* SoundCopy(const DatabaseReport& db) {
  for (const CopyBeside& copy : db.copies) {
    // Takes the first sound copy in the list, so it is the newest only as long as copies are
    // listed newest first.
    if (copy.sound == true) return &copy;
  }
  return nullptr;
}

std::string SalvageWhy(const AdviceScene& scene) {
  const DatabaseReport* damaged = FirstDamaged(scene.report);
  // The reason speaks of the first damaged database even if there are more, while the salvage
  // command is given the whole folder. With none damaged there is nothing to name, and the text is
  // empty.
  if (damaged == nullptr) return "";
  const CopyBeside* copy = SoundCopy(*damaged);
  return "a run of dbupgrade or the repair would write into the damaged " +
         std::string(damaged->file()) +
         " and could spread the damage; the salvage builds a sound database "
         "from what can still be read of it and keeps the damaged file as a "
         "copy" +
         (copy != nullptr ? "; or put back the sound copy " + copy->path +
                                " (below: what it brings back and loses)"
                          : std::string());
}

Lines SalvageDetails(const AdviceScene& scene, Detail) {
  return {"salvage with: " + CommandText(scene.report.folder, scene.advice),
          "  it reads each damaged database as it lies, never writing it (a "
          "journal of its own, the unfinished transaction of a program "
          "stopped while it wrote, rolled back in the salvage's memory only; "
          "one of another state of the file left out), builds a new one from "
          "every row that can still be read, "
          "checks it, keeps the damaged file byte for byte in a copy beside "
          "it, puts the new one in its place and says what it kept of each "
          "table; then check again for the next step"};
}

// The database whose version table needs its version back, and that
// version.
struct VersionToRestore {
  // Null when no database needs its version back; version then means nothing and must not be read,
  // which is why RestoreVersionWhy tests db first.
  const DatabaseReport* db = nullptr;
  std::int32_t version = 0;
};

VersionToRestore FirstVersionToRestore(const AdviceScene& scene) {
  const std::vector<DatabaseReport>& databases = scene.report.databases;
  for (std::size_t i = 0; i < databases.size(); ++i) {
    const std::optional<StoppedRun>& run = scene.advice.tried[i].run;
    // Two conditions are needed: a stopped run was worked out for the database, and it carries a
    // version to restore. The first database that meets both is taken.
    if (run.has_value() && run->version_to_restore.has_value()) {
      return {&databases[i], *run->version_to_restore};
    }
  }
  return {};
}

// Why runs would not end, with the version table as it is.
std::string WhatEachRunWouldDo(const DatabaseReport& db) {
  // Tells whether the run has a statement of its own to make the version table. Without one, a
  // missing table stays missing and each run starts over; with one, the run makes the table but
  // still repeats steps already done.
  const bool made_by_the_run = db.description().version.create != nullptr;
  switch (db.version_state) {
    case VersionState::kNoTable:
      if (!made_by_the_run) {
        return " and could not store its version: every run would begin "
               "there again";
      }
      return " and make the table anew, sending steps the schema shows done";
    // The table is there but empty, so an update of the version matches no row and stores nothing,
    // however often the run is repeated.
    case VersionState::kNoRow:
      return " and its store of the version would change no row: every run "
             "would begin there again";
    case VersionState::kNumber:
    case VersionState::kNoNumber:
      break;
  }
  return ", sending steps the schema shows done";
}

// Sets two versions side by side: where a run would begin with the table as it is, and where the
// schema really stands. If a run would begin at 3 and the schema stands at 7, the text shows that
// the steps between would be sent again, and that the repair goes on from 7.
std::string RestoreVersionWhy(const AdviceScene& scene) {
  const VersionToRestore restore = FirstVersionToRestore(scene);
  if (restore.db == nullptr) return "";
  const DatabaseReport& db = *restore.db;
  return std::string(db.file()) + ": " + VersionTableText(db) +
         ", so a run of dbupgrade would begin at " +
         std::to_string(db.starting_version) + WhatEachRunWouldDo(db) +
         "; the repair gives the table back with version " +
         std::to_string(restore.version) +
         ", where the schema stands, and finishes the upgrade from there as "
         "one uninterrupted run would have";
}

const DatabaseReport* FirstSchemaLost(const FolderReport& report) {
  for (const DatabaseReport& db : report.databases) {
    // Being damaged is not enough: the schema itself must be lost. A damaged database that keeps
    // its schema does not count here.
    if (db.state == FileState::kDamaged && db.damage.schema_lost) return &db;
  }
  return nullptr;
}

std::string SalvageNeedsACopyWords(const AdviceScene& scene) {
  const DatabaseReport* lost = FirstSchemaLost(scene.report);
  // The fallback keeps the sentence readable when no database has lost its schema. The name is
  // used twice, the second time with .bak added as an example of a copy's name.
  const std::string file = lost != nullptr ? lost->file() : "the database";
  const CopyBeside* sound = lost != nullptr ? SoundCopy(*lost) : nullptr;
  return "none yet: put a copy of " + file +
         " from a backup of the client's folder beside it, under any name "
         "(such as " +
         file + ".bak), then check again" +
         (sound != nullptr ? "; or put back the sound copy " + sound->path +
                                 " (below: what it brings back and loses)"
                           : std::string());
}

std::string SalvageNeedsACopyWhy(const AdviceScene& scene) {
  const DatabaseReport* lost = FirstSchemaLost(scene.report);
  if (lost == nullptr) return "";
  return "the schema of " + std::string(lost->file()) +
         " (the list of its tables and where their rows lie) is damaged: "
         "the salvage could read its rows but not tell which table each "
         "belongs to, and no copy beside it is the same file copied byte "
         "for byte, whose pages would tell; with one, the salvage puts the "
         "rows back into their tables, and a run or the repair would write "
         "into the damaged file";
}

const DatabaseReport* FirstNewer(const FolderReport& report) {
  for (const DatabaseReport& db : report.databases) {
    // WrittenByANewerRelease must be true only where stored_version is set, since both texts below
    // dereference it on the strength of this test.
    if (WrittenByANewerRelease(db)) return &db;
  }
  return nullptr;
}

std::string NewerReleaseWords(const AdviceScene& scene) {
  const DatabaseReport* newer = FirstNewer(scene.report);
  if (newer == nullptr) return "none";
  return "none here: use the upgrade that comes with the client release "
         "that wrote " +
         std::string(newer->file()) + " (one whose target is version " +
         std::to_string(*newer->stored_version) + " or later)";
}

// With a stored version of 15 and a target of 12, the text says that the file holds version 15,
// past the target 12, and that a run would set it back to 12. The newer release would then repeat
// steps 12 to 15 over finished work, so this state offers no command.
std::string NewerReleaseWhy(const AdviceScene& scene) {
  const DatabaseReport* newer = FirstNewer(scene.report);
  if (newer == nullptr) return "";
  const std::string target = std::to_string(newer->target_version());
  return std::string(newer->file()) + " holds version " +
         std::to_string(*newer->stored_version) +
         ", past this dbupgrade's target " + target +
         ": a newer client release wrote it; this dbupgrade would set the "
         "version back to " +
         target +
         ", and that release would then run its own steps again over work "
         "they did, so nothing here writes to the folder";
}

// Each state's row; the compiler names a state that has none.
constexpr AdviceState RowOf(Advice advice) {
  // The switch has no default label, which is what lets the compiler warn of a state without a
  // case. The last four entries of a row are, in order, the functions for the command, the short
  // words, the reason and the detail lines.
  switch (advice) {
    case Advice::kNothing:
      return {advice, "nothing", false, true, &NoCommand, &NothingToDo,
              &NoWhy, &NoDetails};
    case Advice::kPlainRun:
      return {advice, "dbupgrade", true, true, &PlainRunCommand, &NothingToDo,
              &PlainRunWhy, &NoDetails};
    case Advice::kStartingVersion:
      return {advice, "dbupgrade_with_starting_version", true, true,
              &StartingVersionCommand, &NothingToDo, &StartingVersionWhy,
              &StartingVersionDetails};
    case Advice::kRepair:
      return {advice, "repair", true, false, &RepairCommand, &NothingToDo,
              &RepairWhy, &RepairDetails};
    case Advice::kNothingCompletes:
      return {advice, "nothing_completes", false, true, &NoCommand,
              &NothingCompletesWords, &NothingCompletesWhy,
              &NothingCompletesDetails};
    case Advice::kNotAFolder:
      return {advice, "not_a_folder", false, true, &NoCommand, &NothingToDo,
              &NoWhy, &NoDetails};
    case Advice::kNotAClientFolder:
      return {advice, "not_a_client_folder", false, true,
              &ClientFolderWithinCommand, &NotAClientFolderWords,
              &NotAClientFolderWhy, &NoDetails};
    case Advice::kInUse:
      return {advice, "in_use", false, true, &NoCommand, &InUseWords, &NoWhy,
              &NoDetails};
    case Advice::kCannotBeRead:
      return {advice, "cannot_be_read", false, true, &NoCommand,
              &CannotBeReadWords, &NoWhy, &NoDetails};
    case Advice::kMakeWritable:
      return {advice, "make_writable", false, true, &MakeWritableCommand,
              &NothingToDo, &UnwritableWhy, &UnwritableDetails};
    case Advice::kCannotBeWritten:
      return {advice, "cannot_be_written", false, true, &NoCommand,
              &CannotBeWrittenWords, &UnwritableWhy, &UnwritableDetails};
    case Advice::kMoveJournalAside:
      return {advice, "move_journal_aside", false, true,
              &MoveJournalAsideCommand, &NothingToDo, &MoveJournalAsideWhy,
              &NoDetails};
    case Advice::kSalvage:
      return {advice, "salvage", true, false, &SalvageCommand, &NothingToDo,
              &SalvageWhy, &SalvageDetails};
    case Advice::kRestoreVersion:
      return {advice, "restore_version", true, false, &RepairCommand,
              &NothingToDo, &RestoreVersionWhy, &RepairDetails};
    case Advice::kNewerRelease:
      return {advice, "newer_release", false, true, &NoCommand,
              &NewerReleaseWords, &NewerReleaseWhy, &NoDetails};
    case Advice::kSalvageNeedsACopy:
      return {advice, "salvage_needs_a_copy", false, true, &NoCommand,
              &SalvageNeedsACopyWords, &SalvageNeedsACopyWhy, &NoDetails};
  }
  // Reached only by a value without a case. Its empty name is the mark that EachStateOnceInOrder
  // looks for, so no real state may have an empty name.
  return {advice, "", false, true, &NoCommand, &NothingToDo, &NoWhy,
          &NoDetails};
}

// The order must be that of the enum, because StateOf uses the value itself as the index.
constexpr AdviceState kAdviceStates[] = {
    RowOf(Advice::kNothing),          RowOf(Advice::kPlainRun),
    RowOf(Advice::kStartingVersion),  RowOf(Advice::kRepair),
    RowOf(Advice::kNothingCompletes), RowOf(Advice::kNotAFolder),
    RowOf(Advice::kNotAClientFolder), RowOf(Advice::kInUse),
    RowOf(Advice::kCannotBeRead),     RowOf(Advice::kMakeWritable),
    RowOf(Advice::kCannotBeWritten),  RowOf(Advice::kMoveJournalAside),
    RowOf(Advice::kSalvage),          RowOf(Advice::kRestoreVersion),
    RowOf(Advice::kNewerRelease),     RowOf(Advice::kSalvageNeedsACopy),
};

// Each state once, at its own place, named, and none past the last row: a
// state added to the enum stops the build until it has its case in RowOf
// (the compiler names it) and its row here, wherever in the enum it
// stands.
constexpr bool EachStateOnceInOrder() {
  std::size_t i = 0;
  for (const AdviceState& state : kAdviceStates) {
    if (static_cast<std::size_t>(state.advice) != i++ ||
        state.json_name[0] == '\0') {
      return false;
    }
  }
  // After the loop i is the number of rows, 16, which is the first value the table does not cover.
  // If RowOf has a named row for it, a state was added to the enum and the switch but not to the
  // table, and the result is false.
  return RowOf(static_cast<Advice>(i)).json_name[0] == '\0';
}
static_assert(EachStateOnceInOrder());

}  // namespace

const AdviceState& StateOf(Advice advice) {
  // The static_assert above makes this index right for each state in the table; a value cast from
  // outside the enum would read past its end.
  return kAdviceStates[static_cast<std::size_t>(advice)];
}

// Empty for the states that use NoCommand, and also for kNotAClientFolder when there is not
// exactly one client folder inside, so callers must test the result whatever the state.
std::optional<NextCommand> NextCommandOf(const std::string& folder,
                                         const FolderAdvice& advice) {
  return StateOf(advice.advice).command(folder, advice);
}

std::string CommandText(const std::string& folder, const FolderAdvice& advice) {
  const std::optional<NextCommand> next = NextCommandOf(folder, advice);
  if (!next.has_value()) return "";
  // Tested before anything is rendered, since the arguments may begin with a bare fallback name
  // that was not found and would look like a command ready to run.
  if (!next->program_found.ok()) {
    return "none yet: " + next->program_found.why() + ", then check again";
  }
  // An empty directory and "." both mean the place where the check was run, so no change of
  // directory is printed. The commands in and_then follow the main one in their own order.
  if (next->working_directory.empty() || next->working_directory == ".") {
    std::vector<std::vector<std::string>> commands = {next->arguments};
    commands.insert(commands.end(), next->and_then.begin(),
                    next->and_then.end());
    return platform::CommandLines(commands);
  }
  // Only the main command is rendered here, so a command that names another working directory must
  // not carry any in and_then.
  return platform::CommandLineIn(next->working_directory, next->arguments);
}

// Collects verb phrases that fit after "would". Each database adds its own failures as it is met;
// refused statements, repeated rows and findings left are summed over all databases that run and
// added after the loop, so each total is told once.
std::string WhatAPlainRunGetsWrong(const FolderPlan& plan) {
  std::size_t refused = 0;
  std::size_t again = 0;
  std::map<FindingKindId, std::size_t> left;
  std::vector<std::string> wrong;
  for (const DatabasePlan& db : plan.databases) {
    if (!db.runs) continue;
    // Nothing more can be said of a database that cannot be read afterwards: its refused
    // statements and findings are left out of the sums as well.
    if (!db.ReadAfter().ok()) {
      wrong.push_back("leave " + std::string(db.after.file()) + " unreadable");
      continue;
    }
    refused += db.refused.size();
    again += db.would_duplicate.size();
    for (const FindingKind& kind : FindingKinds()) {
      // Notes are not failures. Duplicated rows are left out because the rows the run would insert
      // again are already counted through would_duplicate, and would otherwise be told twice.
      if (kind.bucket == Bucket::kNote || kind.id == FindingKindId::kDuplicatedRows) {
        continue;
      }
      left[kind.id] += CountOf(kind, db.after);
    }
    if (db.stops_at_step) {
      wrong.push_back("stop at step " + std::to_string(*db.stops_at_step));
    }
    if (!db.version_stored) wrong.push_back("not store the version");
  }
  if (refused > 0) {
    wrong.push_back("be refused " + Counted(refused, "statement", "statements"));
  }
  if (again > 0) {
    wrong.push_back("insert " + Counted(again, "layout row", "layout rows") +
                    " again");
  }
  std::string leaves;
  std::vector<std::string> left_over;
  // The map is ordered by the finding's id, so the kinds come out in the same order each time,
  // whichever database they were found in.
  for (const auto& [id, count] : left) {
    if (count > 0) left_over.push_back(CountedText(KindOf(id), count));
  }
  for (std::size_t i = 0; i < left_over.size(); ++i) {
    // The first item brings the verb, the last an "and", those between a comma: three kinds A, B
    // and C give "leave A, B and C", and a single one gives "leave A". The whole then counts as
    // one phrase in wrong.
    leaves += i == 0 ? "leave " : i + 1 == left_over.size() ? " and " : ", ";
    leaves += left_over[i];
  }
  if (!leaves.empty()) wrong.push_back(leaves);
  // The plan can differ from an uninterrupted run in ways that none of the counts show. Callers
  // have already written "would", so a general phrase is returned and not an empty text.
  if (wrong.empty()) {
    return "leave the folder otherwise than one uninterrupted run does";
  }
  std::string text;
  for (std::size_t i = 0; i < wrong.size(); ++i) {
    text += i == 0 ? "" : i + 1 == wrong.size() ? " and " : ", ";
    text += wrong[i];
  }
  return text;
}

}  // namespace dbupgrade::check
