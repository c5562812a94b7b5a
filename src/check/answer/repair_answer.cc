// The repair's answer: what it did to each database, how to put a changed
// file back as found, and the check of the folder afterwards.
#include "check/answer/details.h"
#include "check/answer/lines.h"
#include "check/answer/text_answer.h"
#include "check/repair/mend_words.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

// The copies of a file as found, as the answer names them.
std::string BackupsText(const std::vector<std::string>& backups) {
  std::string text;
  for (const std::string& backup : backups) {
    if (!text.empty()) text += " and ";
    text += backup;
  }
  return text;
}

// What became of a file that was not repaired.
std::string FileFate(const DatabaseRepair& db) {
  if (db.changed) {
    return "the file may have changed: the file as found is kept in " +
           BackupsText(db.backups);
  }
  if (db.backups.empty()) return "the file is as it was";
  return "the file is as it was, and a copy of it that could not be removed "
         "lies in " + BackupsText(db.backups);
}

// What the repair did to one database, in one line.  A disk that stays
// full refuses the rollback too: SQLite then leaves it to the next open of
// the file.  A file that is not as it was may hold what was begun (a
// commit refused only after it reached the disk): the line then says no
// more than that.
std::string RepairLine(const DatabaseRepair& db, const DatabaseReport& after) {
  using State = RepairState;
  const bool rollback_left = after.journal == LeftoverJournal::kUnfinished;
  switch (db.state) {
    case State::kNotThere:
      return "not there";
    case State::kNothingToMend:
      return "nothing to mend";
    case State::kRunInstead:
      return "not mended: its upgrade is due and no run of it was begun: run `" +
             std::string(kRunToMakeInstead) + "`, which does it";
    case State::kCannotBeTaken:
      return "not repaired: " + db.problem.why() + "; " + FileFate(db);
    case State::kRepaired:
      return "repaired; the file as it was is in " + BackupsText(db.backups);
    case State::kRolledBack:
      return "not repaired: after these mends the check still finds: " +
             db.left + "; all that they changed" +
             (rollback_left ? " is rolled back by the next open of the file, "
                              "from the journal beside it"
                            : " was rolled back") +
             ", and " + FileFate(db);
    case State::kRefused:
      return "not repaired: the database refused " + db.problem.why() +
             "; the repair stopped there" +
             (rollback_left ? ", what it had begun is rolled back by the next "
                              "open of the file, from the journal beside it,"
              : db.changed  ? std::string(",")
                            : ", what it had begun was rolled back,") +
             " and " + FileFate(db);
  }
  return "";
}

// What opening the file changed, where the repair's line does not say it.
std::string OpeningNote(const DatabaseRepair& db) {
  if (db.journal_rolled_back) {
    return "  the journal of a program that did not end was rolled back when "
           "the file was opened, as any open does; the file and that journal "
           "as found are in " + BackupsText(db.backups);
  }
  if (db.changed && (db.state == RepairState::kNothingToMend ||
                     db.state == RepairState::kRunInstead)) {
    return "  opening the file changed it, as any open by SQLite does; the "
           "file as found is in " + BackupsText(db.backups);
  }
  return "";
}

// Where a copy goes back: each copy is named as the file it copies, with
// ".backup-" and its stamp after it.
std::string PutBackName(const std::string& copy) {
  return copy.substr(0, copy.rfind(".backup-"));
}

// How to put a file that the repair changed back as found: the side files
// beside it now belong to the file as the repair left it, so they go
// before each copy goes back under its own name.  A copy that was never
// finished (".partial") goes nowhere.
void AppendPutBackNote(const DatabaseRepair& db, std::string* text) {
  if (!db.changed) return;
  std::string file;
  std::string copies;
  for (const std::string& copy : db.backups) {
    if (copy.ends_with(".partial")) continue;
    if (file.empty()) file = PutBackName(copy);  // the database's, first
    copies += (copies.empty() ? ": " : ", ") + copy + " to " + PutBackName(copy);
  }
  if (copies.empty()) return;
  AddLine(text, "  to put it back as found: close the client, remove " + file +
                    "-journal and " + file +
                    "-wal if they are there, and copy each copy back to its "
                    "name before \".backup-\"" + copies);
  AddLine(text, "    " + platform::CommandLine(platform::RemoveFilesCommand(
                             {file + "-journal", file + "-wal"})));
  for (const std::string& copy : db.backups) {
    if (copy.ends_with(".partial")) continue;
    AddLine(text, "    " + platform::CommandLine(platform::CopyBackCommand(
                               copy, PutBackName(copy))));
  }
}

// What became of the unfinished copies that earlier repairs left.
void AppendLeftoverCopiesText(const DatabaseRepair& db, std::string* text) {
  for (const LeftoverCopyRemoval& copy : db.leftover_copies) {
    const std::string named = "the unfinished copy " + copy.path + " (" +
                              std::to_string(copy.bytes) +
                              " bytes) that a stopped repair or salvage left";
    AddLine(text, copy.removed.ok()
                      ? "  removed " + named
                      : "  could not remove " + named + ": " +
                            copy.removed.why());
  }
  if (!db.leftover_copies_looked_for.ok()) {
    AddLine(text, "  cannot look for unfinished copies beside it: " +
                      db.leftover_copies_looked_for.why());
  }
}

}  // namespace

std::string TextRepair(const FolderRepair& repair, Detail detail) {
  const FolderAdvice none = NoAdvice(repair.after);
  if (!repair.folder_readable) {
    return TextReport(repair.after, FolderPlan{}, none);
  }
  std::string text;
  for (std::size_t i = 0; i < repair.databases.size(); ++i) {
    const DatabaseRepair& db = repair.databases[i];
    AddLine(&text, db.file + ": " + RepairLine(db, repair.after.databases[i]));
    if (const std::string note = OpeningNote(db); !note.empty()) {
      AddLine(&text, note);
    }
    AppendPutBackNote(db, &text);
    AppendLeftoverCopiesText(db, &text);
    AddLines(&text, MendLines(db.mends, "  ", detail));
  }
  AddLine(&text, "after the repair:");
  return text + Details(repair.after, FolderPlan{}, none, detail, nullptr);
}

}  // namespace dbupgrade::check
