// Whether a database file of a client folder is sound as it lies, told
// before anything writes to it: SQLite's quick check reads every page once,
// through a private view of the folder, so that nothing there is opened for
// writing, locked or changed, and a rollback journal beside the file rolls
// back only in the view's memory, as the next real open would roll it back.
//
// Both programs ask it: dbupgrade before it hands a file to the database
// component for writing (the component has no such check to ask), and
// dbupgrade-check before any verdict.  A write to a damaged file can spread
// the damage: a freelist that names live pages hands them out again, and
// a journal from another state of the file writes that state's pages over
// this one's.
#ifndef DBUPGRADE_INTEGRITY_SOUNDNESS_H_
#define DBUPGRADE_INTEGRITY_SOUNDNESS_H_

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"
#include "vfs/folder_view.h"

namespace dbupgrade::integrity {

enum class Soundness : std::uint8_t {
  // Every page reads as SQLite writes it; an empty file, which SQLite
  // takes for an empty database, is sound too.
  kSound,
  // SQLite refuses it as a database at all (no database header, or one it
  // cannot read): a writer refuses it too, and it keeps its bytes.
  kNotADatabase,
  // The quick check finds damage.
  kDamaged,
  // The rollback journal beside the file belongs to another state of it:
  // the file alone is sound, but the journal, rolled back as the next open
  // would, leaves it damaged, or its copy of the first page shows that it
  // was written over another state (rolled back, its pages would stand in
  // for this state's, rows lost).
  kForeignJournal,
  // It could not be read to the end (the system refused a read).
  kCannotBeRead,
};

constexpr const char* NameOf(Soundness soundness) {
  switch (soundness) {
    case Soundness::kSound:
      return "sound";
    case Soundness::kNotADatabase:
      return "not_a_database";
    case Soundness::kDamaged:
      return "damaged";
    case Soundness::kForeignJournal:
      return "foreign_journal";
    case Soundness::kCannotBeRead:
      return "cannot_be_read";
  }
  return "";
}

// How many of the quick check's problems are kept: the first few say where
// the damage lies; a whole list can run to every row of a table.
inline constexpr std::size_t kProblemsKept = 10;

// What the quick check found wrong.
struct Damage {
  // SQLite's own lines, as it words them (bytes of the file's schema
  // names among them), the first kProblemsKept.
  std::vector<std::string> problems;
  // The tables they touch, as the file's schema names them, in the order
  // the problems first name them: a table's own b-tree, or an index of it.
  // Empty where no problem names a b-tree or the schema cannot be read.
  std::vector<std::string> tables;
  // The schema itself (the list of the file's tables and where their
  // b-trees lie) cannot be read: what rows remain cannot be told to a
  // table without a sound copy that names them.
  bool schema_lost = false;
};

struct Judgement {
  Soundness soundness = Soundness::kSound;
  // kDamaged: the damage; kForeignJournal: what the journal would leave,
  // or what its copy of the first page shows.
  Damage damage;
  // kNotADatabase, kCannotBeRead: SQLite's reason.
  Status why;

  bool sound() const { return soundness == Soundness::kSound; }
  // The first problem, or the reason, in one line.
  std::string FirstProblem() const;
};

// The quick check of what an open connection shows: no problem when the
// file is sound.  A failure when the check could not be run to its end.
Result<Damage> QuickCheck(sqlite3* connection);

// The database `file` (a name in the view's folder) as the view shows it:
// with a rollback journal beside it rolled back in the view's memory when
// the view shows journals.  Never kForeignJournal: that takes two views.
Judgement JudgeInView(const FolderView& view, const std::string& file);

// The database `file` of `folder` as the next open would find it, and,
// where that is damaged because of an unfinished journal beside it while
// the file without it is sound, or where the journal was written over
// another state of the file, kForeignJournal.  `view` is a view of the
// folder showing its journals; the file keeps its bytes either way.
Judgement JudgeFile(const FolderView& view, const std::string& folder,
                    const std::string& file);

}  // namespace dbupgrade::integrity

#endif  // DBUPGRADE_INTEGRITY_SOUNDNESS_H_
