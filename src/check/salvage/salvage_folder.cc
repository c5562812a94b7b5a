#include "check/salvage/salvage_folder.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "check/findings/findings.h"
#include "check/findings/write_obstacles.h"
#include "check/inspect/folder_check.h"
#include "check/inspect/leftover_copies.h"
#include "check/inspect/readable_text.h"
#include "check/inspect/write_rights.h"
#include "check/salvage/known_tables.h"
#include "check/salvage/new_file_check.h"
#include "check/salvage/salvage_names.h"
#include "integrity/journal.h"
#include "platform/platform.h"
#include "vfs/folder_view.h"
#include "vfs/held_file.h"
#include "vfs/utf8_path.h"

namespace dbupgrade::check {
namespace {

using State = SalvageState;
using integrity::Soundness;

// One database of the folder as the salvage takes it.
struct Patient {
  Patient(const std::string& folder, const KnownDatabase& database_known)
      : known(database_known),
        path(PathText(Utf8Path(folder) / Utf8Path(known.file()))) {
    salvage.file = known.file();
  }

  const KnownDatabase& known;
  std::string path;  // the folder as given, and the file
  DatabaseSalvage salvage;
  std::unique_ptr<HeldFile> held;
  bool damaged = false;  // what the salvage is for
  // An unfinished journal of its own lies beside it, which the next open
  // would roll back: the salvage reads the file as that leaves it.
  bool own_journal = false;
  bool in_use = false;   // another program kept it past the wait

  // Leaves it as it is, for a reason.
  void Leave(State state, std::string why) {
    salvage.state = state;
    salvage.problem = Status::Failure(std::move(why));
    damaged = false;
  }
  void LetGo() {
    if (held != nullptr) held->LetGo();
  }
  const std::string& full_name() const { return held->full_name(); }
};

using Patients = std::vector<Patient*>;

// The first line of what SQLite says, readable: its quick check may give
// several problems in one.
std::string FirstLine(const std::string& said) {
  return ReadableText(said.substr(0, said.find('\n')));
}

// What the quick check says of a database as it lies: sound databases are
// left as they are; one that cannot be read to its end is no one's to
// salvage; any other is.
void Judge(const std::string& folder, Patient& db) {
  const Result<platform::FileKind> kind = platform::KindOfFile(db.path);
  if (!kind.ok()) {
    db.Leave(State::kCannotBeTaken, "it cannot be read: " + kind.why());
    return;
  }
  if (*kind == platform::FileKind::kAbsent) {
    db.salvage.state = State::kNotThere;
    db.damaged = false;
    return;
  }
  // Asked before the file is held: the platform's open and close of the
  // file would let go of a lock this process holds on it.
  if (db.held == nullptr) {
    if (const Status readable = CanFilesBeRead(db.path); !readable.ok()) {
      db.Leave(State::kCannotBeTaken,
               "it cannot be taken for the salvage: " + readable.why());
      return;
    }
  }
  const FolderView view(folder);
  const integrity::Judgement judged =
      integrity::JudgeFile(view, folder, db.known.file());
  db.salvage.found = judged.soundness;
  switch (judged.soundness) {
    case Soundness::kSound:
      db.salvage.state = State::kSound;
      db.damaged = false;
      return;
    case Soundness::kCannotBeRead:
      db.Leave(State::kCannotBeTaken,
               "it cannot be read: " + ReadableText(judged.FirstProblem()));
      return;
    case Soundness::kDamaged:
      // An unfinished journal that nothing shows to be another state's is
      // the file's own, as the check takes it and as the next open of the
      // file would take it: the salvage reads the file as its rollback
      // leaves it, not half written.  The journal is kept aside all the
      // same.
      db.own_journal =
          integrity::UnfinishedJournalBeside(view.on_disk(),
                                             db.known.file()) &&
          !integrity::JournalOfAnotherState(view.on_disk(), db.known.file())
               .has_value();
      [[fallthrough]];
    case Soundness::kNotADatabase:
    case Soundness::kForeignJournal:
      db.damaged = true;
      db.salvage.damage = FirstLine(judged.FirstProblem());
      return;
  }
}

Patients Damaged(const std::vector<std::unique_ptr<Patient>>& patients) {
  Patients damaged;
  for (const auto& db : patients) {
    if (db->damaged) damaged.push_back(db.get());
  }
  return damaged;
}

// The salvage writes its copies and the new file in the folder and replaces
// the damaged files: a folder or file this user cannot write would have it
// build a new file for nothing.  Said before anything is held, in the
// check's own words; every damaged database is then left as it is.
bool Writable(const std::string& folder, const Patients& damaged) {
  std::vector<std::string> files;
  for (const Patient* db : damaged) files.push_back(db->known.file());
  const std::vector<Unwritable> unwritable = FindUnwritable(folder, files);
  if (unwritable.empty()) return true;
  for (Patient* db : damaged) {
    db->Leave(State::kCannotBeTaken,
              UnwritableText(unwritable, "the salvage cannot do its work"));
  }
  return false;
}

// The upgrade's wait for a file: sleeps of 1, 2, 5 ... 100 ms through
// SQLite's VFS, adding up to the limit, trying the lock between them.
Result<bool> TakeWaiting(HeldFile& file, const std::string& name,
                         int limit_milliseconds, RepairWaits* waits) {
  static constexpr int kDelays[] = {1,  2,  5,  10, 15, 20,
                                    25, 25, 25, 50, 50, 100};
  Result<bool> taken = file.TryToTake();
  if (!taken.ok() || *taken) return taken;
  if (waits != nullptr) waits->Begins(name, limit_milliseconds);
  int waited = 0;
  for (std::size_t tries = 0; waited < limit_milliseconds; ++tries) {
    const int delay = std::min(kDelays[std::min(tries, std::size(kDelays) - 1)],
                               limit_milliseconds - waited);
    sqlite3_sleep(delay);
    waited += delay;
    taken = file.TryToTake();
    if (!taken.ok() || *taken) break;
  }
  if (waits != nullptr) waits->Ends(name, taken.ok() && *taken);
  return taken;
}

void Take(Patient& db, const SalvageSeams& seams) {
  Result<std::unique_ptr<HeldFile>> opened = HeldFile::Open(db.path);
  if (!opened.ok()) {
    db.Leave(State::kCannotBeTaken,
             "it cannot be taken for the salvage: " + opened.why());
    return;
  }
  db.held = std::move(*opened);
  const Result<bool> taken = TakeWaiting(
      *db.held, db.known.file(), seams.open_wait_milliseconds, seams.waits);
  if (!taken.ok()) {
    db.Leave(State::kCannotBeTaken,
             "it cannot be taken for the salvage: " + taken.why());
  } else if (!*taken) {
    db.in_use = true;
    db.Leave(State::kCannotBeTaken,
             "it cannot be taken for the salvage: another program holds it "
             "(close the client first)");
  }
}

// Holds every damaged database, in the order a run takes them.  One that
// another program keeps past the wait leaves the others as they are too:
// that program is the client, which must be closed first.  False then.
bool TakeInRunOrder(const Patients& damaged, const SalvageSeams& seams) {
  const Patient* busy = nullptr;
  for (Patient* db : damaged) {
    Take(*db, seams);
    if (db->in_use) {
      busy = db;
      break;
    }
  }
  if (busy == nullptr) return true;
  for (Patient* db : damaged) {
    db->LetGo();
    if (db == busy || !db->damaged) continue;
    db->Leave(State::kCannotBeTaken,
              std::string("nothing was salvaged in it: ") + busy->known.file() +
                  " cannot be taken, and the salvage takes the damaged "
                  "databases of the folder together");
  }
  return false;
}

// Removes what stopped repairs and salvages left unfinished beside the
// file, while it is held: both write those only while they hold the file.
// A whole copy under its unfinished name is kept.
void RemoveLeftoverCopies(const std::string& folder, Patient& db,
                          BackupFiles& files) {
  const LeftoverCopies found = FindLeftoverCopies(db.full_name());
  db.salvage.leftover_copies_looked_for = found.looked_for;
  for (const LeftoverCopy& copy : found.copies) {
    if (copy.whole) continue;
    db.salvage.leftover_copies.push_back(
        {PathFromHere(folder, copy.path), copy.bytes, files.Remove(copy.path)});
  }
}

// Whether a copy in the folder holds the held file's bytes, byte for byte.
// The copy is read through the platform, never the held file itself: its
// open and close would let go of the lock this process holds on it.
bool SameBytes(const HeldFile& held, const std::string& copy) {
  const Result<std::int64_t> size = held.Size();
  if (!size.ok() || platform::SameFile(copy, held.full_name())) return false;
  const Result<platform::FileToRead*> opened = platform::OpenFileToRead(copy);
  if (!opened.ok()) return false;
  std::vector<char> theirs(1 << 16);
  std::vector<char> ours(theirs.size());
  std::int64_t at = 0;
  bool same = true;
  for (;;) {
    const Result<std::size_t> read =
        platform::ReadFromFile(*opened, theirs.data(), theirs.size());
    if (!read.ok() || *read == 0) {
      same = read.ok();
      break;
    }
    const auto length = static_cast<std::ptrdiff_t>(*read);
    same = at + length <= *size &&
           held.Read(at, std::span<char>(ours.data(), *read)).ok() &&
           std::equal(theirs.begin(), theirs.begin() + length, ours.begin());
    if (!same) break;
    at += length;
  }
  platform::CloseFileToRead(*opened);
  return same && at == *size;
}

// A salvage moves the files beside the damaged one aside (its journal, its
// log and the log's shared memory), and puts their new names on the disk,
// before the new file takes the file's name.  Stopped in between (a power
// cut, a kill), it leaves the damaged file without them: half written,
// where a killed client's transaction was, and without a log's commits,
// although the salvage had read it through them.  Before the file is judged
// again, they go back beside it.  Where one of them lies aside and not
// beside the file, and a whole copy of the damaged file under their stamp
// holds the file's very bytes, nothing has changed the file since that
// salvage, and putting them back only finishes undoing what it did.
void PutBackWhatAStoppedSalvageMovedAside(const std::string& folder,
                                          Patient& db, BackupFiles& files) {
  const auto taken = [&](const std::string& path) {
    const Result<BackupFiles::NameState> state = files.Look(path);
    return !state.ok() || *state != BackupFiles::NameState::kFree;
  };
  const std::filesystem::path full = Utf8Path(db.full_name());
  const Result<std::vector<std::string>> names =
      platform::ListFolder(PathText(full.parent_path()));
  if (!names.ok()) return;
  const std::string copy_start = PathText(full.filename()) + ".damaged-";
  for (const std::string& name : *names) {
    if (!name.starts_with(copy_start) || name.ends_with(".partial")) continue;
    const SalvageNames stopped(db.full_name(), name.substr(copy_start.size()));
    // It may have been stopped between two of its moves.
    std::vector<std::string> moved;
    for (const char* side : kSideFiles) {
      if (!taken(db.full_name() + side) && taken(stopped.SideCopy(side))) {
        moved.push_back(side);
      }
    }
    if (moved.empty() || !SameBytes(*db.held, stopped.DamagedCopy())) continue;
    for (const std::string& side : moved) {
      if (!files.Rename(stopped.SideCopy(side), db.full_name() + side).ok()) {
        break;
      }
      db.salvage.put_back.push_back(
          PathFromHere(folder, stopped.SideCopy(side)));
    }
    static_cast<void>(files.PutNameOnDisk(db.full_name()));
    return;
  }
}

// What one salvage wrote so far, for undoing it when a later step fails.
class Undo {
 public:
  Undo(const std::string& folder, SalvageFiles& files, DatabaseSalvage& salvage)
      : folder_(folder), files_(files), salvage_(salvage) {}

  void Wrote(std::string path) { written_.push_back(std::move(path)); }
  void Moved(std::string from, std::string to) {
    moved_.emplace_back(std::move(from), std::move(to));
  }
  const std::vector<std::pair<std::string, std::string>>& moved() const {
    return moved_;
  }

  // Puts the files moved aside back and removes what was written; whatever
  // stays is named.  Then leaves the database with the reason.
  void Now(State state, std::string why) {
    bool moved_back = false;
    for (auto move = moved_.rbegin(); move != moved_.rend(); ++move) {
      if (files_.Rename(move->second, move->first).ok()) {
        moved_back = true;
      } else {
        salvage_.left_behind.push_back(PathFromHere(folder_, move->second));
      }
    }
    if (moved_back)
      static_cast<void>(files_.PutNameOnDisk(moved_.front().first));
    for (const std::string& path : written_) {
      if (!files_.Remove(path).ok()) {
        salvage_.left_behind.push_back(PathFromHere(folder_, path));
      }
    }
    salvage_.state = state;
    salvage_.problem = Status::Failure(std::move(why));
  }

 private:
  const std::string& folder_;
  SalvageFiles& files_;
  DatabaseSalvage& salvage_;
  std::vector<std::string> written_;
  std::vector<std::pair<std::string, std::string>> moved_;
};

// Copies the damaged file as it lies, through the descriptor that holds it,
// under its unfinished name; puts the bytes on the disk, then the name.
Status CopyDamagedFile(const HeldFile& held, const SalvageNames& names,
                       SalvageFiles& files, Undo& undo) {
  const Result<std::int64_t> size = held.Size();
  if (!size.ok()) return size.status();
  const std::string partial = names.DamagedCopyPartial();
  const Result<platform::NewFile*> created = files.Create(partial);
  if (!created.ok()) return created.status();
  undo.Wrote(partial);
  std::vector<char> chunk(1 << 16);
  for (std::int64_t at = 0; at < *size;) {
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(chunk.size()), *size - at));
    Status step = held.Read(at, std::span<char>(chunk.data(), length));
    if (step.ok()) step = files.Append(*created, chunk.data(), length);
    if (!step.ok()) {
      files.Abandon(*created);
      return step;
    }
    at += static_cast<std::int64_t>(length);
  }
  if (Status on_disk = files.PutBytesOnDisk(*created); !on_disk.ok()) {
    return on_disk;
  }
  const std::string copy = names.DamagedCopy();
  Status named = files.Rename(partial, copy);
  // A copy that got the name although the call failed counts as named.
  if (named.ok() || platform::SameFile(partial, copy)) undo.Wrote(copy);
  if (!named.ok()) return named;
  return files.PutNameOnDisk(copy);
}

// Moves the journal, log and shared memory beside the file aside, and puts
// their new names on the disk before the new file takes the file's name.
Status MoveSideFilesAside(const SalvageNames& names, SalvageFiles& files,
                          Undo& undo) {
  for (const char* side : kSideFiles) {
    const std::string path = names.database() + side;
    const Result<BackupFiles::NameState> state = files.Look(path);
    if (!state.ok()) return state.status();
    if (*state == BackupFiles::NameState::kFree) continue;
    const std::string aside = names.SideCopy(side);
    if (Status moved = files.Rename(path, aside); !moved.ok()) return moved;
    undo.Moved(path, aside);
  }
  if (undo.moved().empty()) return Status();
  return files.PutNameOnDisk(names.database());
}

// Whether every row the recovery read was left in lost_and_found: a new
// file of empty tables would stand for a database that holds rows.
bool NoRowInItsTable(const salvage::SalvageReport& report) {
  if (report.rows_left_lost == 0) return false;
  return std::all_of(report.tables.begin(), report.tables.end(),
                     [](const salvage::TableSalvage& table) {
                       return table.rows_recovered + table.rows_put_back == 0;
                     });
}

// Builds the new database beside the file and checks it.
Result<salvage::SalvageReport> Build(const SalvageNames& names,
                                     const KnownDatabase& known,
                                     const KnownTables& tables,
                                     bool own_journal, SalvageFiles& files,
                                     Undo& undo,
                                     std::vector<std::string>* tables_made,
                                     IndexesMade* indexes_made) {
  const std::string out = names.NewDatabase();
  Result<salvage::SalvageReport> report = salvage::SalvageDatabase(
      names.database(), out, tables.tables,
      own_journal ? salvage::JournalBeside::kOwnRolledBack
                  : salvage::JournalBeside::kLeftOut);
  if (!report.ok()) {
    return Status::Failure("no sound database could be built from it: " +
                           ReadableText(report.why()));
  }
  undo.Wrote(out);
  if (NoRowInItsTable(*report)) {
    return Status::Failure(
        "the new database was not put in its place: not one row could be "
        "told to its table (the file's schema is lost, and no copy of the "
        "file beside it tells where its rows belong); all " +
        std::to_string(report->rows_left_lost) +
        " would be left in lost_and_found");
  }
  for (const char* side : kSideFiles) {
    // SQLite removes its journal once it has written the file; one left
    // there would roll into the new file under its final name.
    const Result<BackupFiles::NameState> state = files.Look(out + side);
    if (!state.ok()) return state.status();
    if (*state == BackupFiles::NameState::kTaken) {
      undo.Wrote(out + side);
      return Status::Failure("SQLite left " + out + side +
                             " beside the new database");
    }
  }
  if (!tables.sound_copy.empty()) {
    Result<std::vector<std::string>> made =
        MakeTablesOfTheCopy(out, tables.tables);
    if (!made.ok()) return made.status();
    *tables_made = std::move(*made);
    Result<IndexesMade> indexes =
        MakeIndexesOfTheCopy(out, tables.copy_indexes);
    if (!indexes.ok()) return indexes.status();
    *indexes_made = std::move(*indexes);
  }
  if (Status sound = CheckNewDatabase(out, known); !sound.ok()) {
    return Status::Failure("the new database was not put in its place: " +
                           sound.why());
  }
  if (Status on_disk = files.PutFileOnDisk(out); !on_disk.ok()) {
    return on_disk;
  }
  return report;
}

void Salvage(const std::string& folder, Patient& db, const std::string& stamp,
             SalvageFiles& files) {
  if (!db.damaged) return;
  RemoveLeftoverCopies(folder, db, files);
  const Result<SalvageNames> names =
      FreeSalvageNames(files, db.full_name(), stamp);
  if (!names.ok()) {
    db.Leave(State::kCannotBeTaken,
             "no copy of it as found could be made, so nothing was changed: " +
                 names.why());
    return;
  }
  const KnownTables tables = KnownTablesOf(db.known, db.full_name());
  if (!tables.sound_copy.empty()) {
    db.salvage.sound_copy = PathFromHere(folder, tables.sound_copy);
  }
  Undo undo(folder, files, db.salvage);
  IndexesMade indexes;
  Result<salvage::SalvageReport> built =
      Build(*names, db.known, tables, db.own_journal, files, undo,
            &db.salvage.tables_made, &indexes);
  db.salvage.indexes_made = std::move(indexes.made);
  db.salvage.indexes_not_made = std::move(indexes.not_made);
  if (!built.ok()) return undo.Now(State::kNotSalvaged, built.why());
  if (Status copied = CopyDamagedFile(*db.held, *names, files, undo);
      !copied.ok()) {
    return undo.Now(
        State::kNotSalvaged,
        "no copy of it as found could be made, so nothing was changed: " +
            copied.why());
  }
  if (Status moved = MoveSideFilesAside(*names, files, undo); !moved.ok()) {
    return undo.Now(State::kNotSalvaged,
                    "the files beside it could not be moved aside, so nothing "
                    "was changed: " +
                        moved.why());
  }
  // Windows replaces no file that is held open as SQLite holds it.
  if (!platform::RenamesOverHeldFiles()) db.LetGo();
  if (Status replaced = files.Replace(names->NewDatabase(), names->database());
      !replaced.ok()) {
    return undo.Now(State::kNotSalvaged,
                    "the new database could not take its place, so nothing "
                    "was changed: " +
                        replaced.why());
  }
  db.salvage.name_on_disk = files.PutNameOnDisk(names->database());
  db.salvage.state = State::kSalvaged;
  db.salvage.report = std::move(*built);
  db.salvage.damaged_copy = PathFromHere(folder, names->DamagedCopy());
  db.salvage.read_rolled_back = db.own_journal;
  for (const auto& [from, to] : undo.moved()) {
    db.salvage.moved_aside.push_back(PathFromHere(folder, to));
  }
}

}  // namespace

int FolderSalvage::ExitStatus() const {
  if (!folder_readable) return 2;
  for (const DatabaseSalvage& db : databases) {
    if (db.state == State::kNotSalvaged || db.state == State::kCannotBeTaken) {
      return 2;
    }
    for (const LeftoverCopyRemoval& copy : db.leftover_copies) {
      if (!copy.removed.ok()) return 2;
    }
  }
  return check::ExitStatus(after);
}

FolderSalvage SalvageFolder(const std::string& folder,
                            const Expectations& expected,
                            const SalvageSeams& seams) {
  FolderSalvage salvage;
  salvage.folder = folder;
  const Result<platform::FileKind> kind = platform::KindOfFile(folder);
  salvage.folder_readable = kind.ok() && *kind == platform::FileKind::kFolder;
  if (salvage.folder_readable) {
    const std::string stamp =
        seams.stamp.empty() ? CopyTimeStamp() : seams.stamp;
    std::vector<std::unique_ptr<Patient>> patients;
    for (const KnownDatabase& known : expected) {
      patients.push_back(std::make_unique<Patient>(folder, known));
      Judge(folder, *patients.back());
    }
    const Patients damaged = Damaged(patients);
    if (!damaged.empty() && Writable(folder, damaged) &&
        TakeInRunOrder(damaged, seams)) {
      // Nothing judged before the files were held is used.
      for (Patient* db : damaged) {
        PutBackWhatAStoppedSalvageMovedAside(folder, *db, *seams.files);
        Judge(folder, *db);
      }
      for (Patient* db : damaged) Salvage(folder, *db, stamp, *seams.files);
    }
    for (const auto& db : patients) {
      db->LetGo();
      salvage.databases.push_back(std::move(db->salvage));
    }
  }
  salvage.after = CheckClientFolder(folder, expected);
  salvage.plan = PlanRun(folder, salvage.after);
  salvage.advice = AdviseFolder(folder, salvage.after, salvage.plan);
  return salvage;
}

}  // namespace dbupgrade::check
