#include "check/inspect/folder_check.h"

#include <algorithm>
#include <utility>

#include "check/inspect/copies_beside.h"
#include "check/inspect/inspection.h"
#include "integrity/journal.h"
#include "check/inspect/write_rights.h"
#include "component/sqlite_database.h"
#include "integrity/soundness.h"
#include "platform/platform.h"
#include "salvage/file_header.h"
#include "vfs/utf8_path.h"

namespace dbupgrade::check {
namespace {

// A file of a database that is no file of data, as the reports say it.
std::string WhatItIs(const orvexdb::NotAFileOfData& odd,
                     const std::string& database) {
  using platform::FileKind;
  if (!odd.kind.ok()) return odd.kind.why();
  const std::string what = *odd.kind == FileKind::kFolder
                               ? "a folder, not a file"
                               : "not a file of data (a pipe, a device or a "
                                 "socket)";
  if (odd.path == database) return what;
  return PathText(Utf8Path(odd.path).filename()) + " beside it is " + what;
}

LeftoverJournal JournalBeside(const FolderFiles& files,
                              const std::string& file) {
  const std::optional<std::string> start =
      files.Start(file, "-journal", integrity::kJournalMagic.size());
  if (!start.has_value()) return LeftoverJournal::kNone;
  return *start == integrity::kJournalMagic
             ? LeftoverJournal::kUnfinished
             : LeftoverJournal::kEmpty;
}

// The journal and the log beside a database that was there to read.
void NoteSideFiles(const FolderFiles& files, DatabaseReport* report) {
  if (report->state == FileState::kMissing ||
      report->state == FileState::kInUse) {
    return;
  }
  report->journal = JournalBeside(files, report->file());
  report->empty_file = files.Size(report->file(), "") == 0;
  report->log_bytes = files.Size(report->file(), "-wal");
}

DatabaseReport Unreadable(const KnownDatabase& database, std::string why) {
  DatabaseReport report;
  report.database = &database;
  report.state = FileState::kUnreadable;
  report.problem = Status::Failure(std::move(why));
  return report;
}

// how: what showed the other program at work.
DatabaseReport InUse(const KnownDatabase& database,
                     const char* how = "it holds the write lock") {
  DatabaseReport report;
  report.database = &database;
  report.state = FileState::kInUse;
  report.problem =
      Status::Failure(std::string("another program is writing it (") + how +
                      "): check again once that program has ended");
  return report;
}

// A file SQLite refuses as no database may be one whose header alone is
// damaged: its pages still read as a database's, and the salvage can
// rebuild the header from them.
DatabaseReport NotADatabase(const std::string& folder,
                            const KnownDatabase& database,
                            const integrity::Judgement& judgement,
                            DatabaseReport refused) {
  const FolderView view(folder, FolderView::Journals::kHidden);
  const Result<std::optional<std::string>> header =
      salvage::MendHeader(view, database.file());
  if (!header.ok() || !header->has_value()) return refused;
  // What SQLite said opening it; the judgement's words where the reading
  // got past the header after all (a journal beside it, which the
  // judgement left out, rolled back over it).
  std::string said = refused.problem.why();
  if (said.empty()) said = judgement.FirstProblem();
  integrity::Damage damage{
      {said +
       ": its header is damaged, while its pages read as a "
       "database's (" +
       **header + ")"},
      {}};
  // The judgement's further words, such as why a journal was left out.
  for (std::size_t i = 1; i < judgement.damage.problems.size(); ++i) {
    damage.problems.push_back(judgement.damage.problems[i]);
  }
  return DamagedDatabase(database, std::move(damage));
}

// What is read of a database once its pages are judged.  Only a sound
// file is inspected: what a damaged one seems to hold says nothing sure.
// A journal left by a killed program rolls back into the file it belongs
// to and leaves it sound; one that leaves it unsound, where the file
// without it is sound, was taken from another state of the file (a copy
// of the folder put together from two moments).
DatabaseReport ReadAsJudged(const FolderView& view, const std::string& folder,
                            const KnownDatabase& database,
                            const integrity::Judgement& judgement) {
  using integrity::Soundness;
  switch (judgement.soundness) {
    case Soundness::kSound:
      return InspectInView(view, database);
    case Soundness::kDamaged:
      return DamagedDatabase(database, judgement.damage);
    case Soundness::kForeignJournal: {
      // The file alone is sound: what cannot be read is the file as the
      // next open would find it, with the journal rolled back into it.
      DatabaseReport report = Unreadable(
          database, "as the next open would leave it, with the journal beside "
                    "it rolled back: " +
                        judgement.FirstProblem());
      report.foreign_journal = true;
      return report;
    }
    case Soundness::kNotADatabase:
      return NotADatabase(folder, database, judgement,
                          InspectInView(view, database));
    case Soundness::kCannotBeRead:
      return Unreadable(database, judgement.FirstProblem());
  }
  return Unreadable(database, judgement.FirstProblem());
}

// One database of the folder, read through the view.  Only a name that
// nothing answers to is "not there"; anything else that keeps it from
// being read says why.
DatabaseReport CheckDatabase(const FolderView& view, const std::string& folder,
                             const KnownDatabase& database) {
  const std::string path =
      PathText(Utf8Path(folder) / Utf8Path(database.file()));
  const Result<platform::FileKind> kind = platform::KindOfFile(path);
  if (!kind.ok()) return Unreadable(database, kind.why());
  if (*kind == platform::FileKind::kAbsent) {
    DatabaseReport missing;
    missing.database = &database;
    return missing;
  }
  if (const Status readable = CanFilesBeRead(path); !readable.ok()) {
    return Unreadable(database, readable.why());
  }
  // Asked before and after the reading: a program that began writing
  // meanwhile may have changed what was read.  One that takes the file
  // only for a moment at a time (a client writing as the market moves)
  // may have come and gone in between; its commit shows in the files.
  // Pages read across it may not fit together, which says nothing about
  // the file, and what was read of it belongs to no one moment: a reading
  // is only believed when no commit fell within it.
  const FolderFiles& files = view.on_disk();
  if (files.HeldForWriting(database.file())) return InUse(database);
  const FilesMoment before = files.MomentOf(database.file());
  const integrity::Judgement judgement =
      integrity::JudgeFile(view, folder, database.file());
  DatabaseReport report = ReadAsJudged(view, folder, database, judgement);
  if (files.HeldForWriting(database.file())) return InUse(database);
  if (files.MomentOf(database.file()) != before) {
    return InUse(database, "it wrote the file while the check read it");
  }
  NoteSideFiles(view.on_disk(), &report);
  return report;
}

// The copies that a repair left unfinished beside the file, as the report
// names them.
void NoteLeftoverCopies(const std::string& folder, DatabaseReport* report) {
  const Result<std::string> database = DatabaseFullName(folder, report->file());
  if (!database.ok()) {
    report->leftover_copies_looked_for = database.status();
    return;
  }
  if (database->empty()) return;
  LeftoverCopies found = FindLeftoverCopies(*database);
  for (LeftoverCopy& copy : found.copies) {
    copy.path = PathFromHere(folder, copy.path);
    report->leftover_copies.push_back(std::move(copy));
  }
  report->leftover_copies_looked_for = std::move(found.looked_for);
}

// A folder without its main database may hold the client's folder one
// level down, as a folder sent in inside another does.
void NoteClientFoldersWithin(const Expectations& expected,
                             FolderReport* report) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!expected[i].row->required ||
        report->databases[i].state != FileState::kMissing) {
      continue;
    }
    const Result<std::vector<std::string>> names =
        platform::ListFolder(report->folder);
    if (!names.ok()) return;
    std::vector<std::string> sorted = *names;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& name : sorted) {
      const std::string inner = FileOfFolder(report->folder, name);
      const Result<platform::FileKind> folder = platform::KindOfFile(inner);
      const Result<platform::FileKind> database =
          platform::KindOfFile(FileOfFolder(inner, expected[i].file()));
      if (folder.ok() && *folder == platform::FileKind::kFolder &&
          database.ok() && *database == platform::FileKind::kData) {
        report->client_folders_within.push_back(inner);
      }
    }
    return;
  }
}

}  // namespace

Status CanFilesBeRead(const std::string& database) {
  const std::optional<std::string> full =
      orvexdb::FullNameOfDatabase(database.c_str());
  if (!full.has_value()) {
    return Status::Failure(
        "SQLite cannot make its full name (a path longer than it takes, or a "
        "loop of links)");
  }
  if (const std::optional<orvexdb::NotAFileOfData> odd =
          orvexdb::FindNotAFileOfData(database.c_str())) {
    return Status::Failure(WhatItIs(*odd, *full));
  }
  for (const char* suffix : {"", "-journal", "-wal"}) {
    const std::string name = *full + suffix;
    const Result<platform::FileKind> kind = platform::KindOfFile(name);
    if (!kind.ok() || *kind != platform::FileKind::kData) continue;
    if (Status readable = platform::CanOpenForReading(name); !readable.ok()) {
      return readable;
    }
  }
  return Status();
}

bool ForeignJournalBeside(const std::string& folder,
                          const KnownDatabase& database) {
  const FolderView view(folder);
  if (JournalBeside(view.on_disk(), database.file()) !=
      LeftoverJournal::kUnfinished) {
    return false;
  }
  // Read as the check reads it, before anything opens the file.
  const FolderView alone(folder);
  return CheckDatabase(alone, folder, database).foreign_journal;
}

FolderReport CheckClientFolder(const std::string& folder,
                               const Expectations& expected) {
  return CheckClientFolder(folder, expected, ReadAlready(expected.size()));
}

FolderReport CheckClientFolder(const std::string& folder,
                               const Expectations& expected,
                               const ReadAlready& read) {
  FolderReport report;
  report.folder = folder;
  const Result<platform::FileKind> kind =
      platform::KindOfFile(PathText(Utf8Path(folder)));
  report.folder_readable = kind.ok() && *kind == platform::FileKind::kFolder;
  if (!kind.ok()) report.folder_looked_at = kind.status();
  if (!report.folder_readable) return report;
  const FolderView view(folder);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    DatabaseReport& into = report.databases.emplace_back();
    if (i < read.size() && read[i].has_value()) {
      into = *read[i];
      NoteSideFiles(view.on_disk(), &into);
    } else {
      into = CheckDatabase(view, folder, expected[i]);
    }
    NoteLeftoverCopies(folder, &into);
  }
  NoteCopiesBeside(expected, &report);
  NoteClientFoldersWithin(expected, &report);
  return report;
}

}  // namespace dbupgrade::check
