// Developer tool: what the salvage keeps of a damaged database against what
// SQLite's recovery alone keeps, and what each costs, for the figures of a
// change to the salvage.  Not part of the test suite.
//
//   salvage_figures            each kind of damage (testing::kDamageKinds)
//                              done to the tests' database: rows in their own
//                              tables and in lost_and_found after the
//                              recovery alone and after the salvage, and the
//                              time each took
//   salvage_figures FILE...    the same figures for files as they lie (the
//                              recovery alone reads a copy of each)
#include <sqlite3.h>
#include <sqlite3recover.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "salvage/salvage.h"
#include "testing/damage.h"
#include "testing/files.h"
#include "testing/sqlite_file.h"

namespace dbupgrade {
namespace {

struct Kept {
  long long own = 0;   // rows in the file's own tables
  long long lost = 0;  // rows in lost_and_found
  double seconds = 0;
};

Kept Count(const std::string& database) {
  Kept kept;
  for (const auto& table : testing::QueryDatabase(
           database,
           "SELECT name FROM sqlite_schema WHERE type = 'table' AND "
           "name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")) {
    const long long rows =
        std::stoll(testing::QueryDatabase(
                       database, "SELECT count(*) FROM \"" + table.at(0) + "\"")
                       .at(0)
                       .at(0));
    (table.at(0) == salvage::kLostAndFound ? kept.lost : kept.own) += rows;
  }
  return kept;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// SQLite's recovery alone, into a new file, on the file opened as usual.
Kept RecoveryAlone(const std::string& damaged, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  sqlite3* connection = nullptr;
  sqlite3_open(damaged.c_str(), &connection);
  sqlite3_recover* recovery =
      sqlite3_recover_init(connection, "main", out.c_str());
  sqlite3_recover_config(recovery, SQLITE_RECOVER_LOST_AND_FOUND,
                         const_cast<char*>("lost_and_found"));
  const int recovered = sqlite3_recover_run(recovery);
  sqlite3_recover_finish(recovery);
  sqlite3_close(connection);
  Kept kept;
  if (recovered == SQLITE_OK) kept = Count(out);
  kept.seconds = SecondsSince(start);
  return kept;
}

Kept Salvage(const std::string& damaged, const std::string& out,
             long long* put_back) {
  const auto start = std::chrono::steady_clock::now();
  const Result<salvage::SalvageReport> report =
      salvage::SalvageDatabase(damaged, out, {});
  const double seconds = SecondsSince(start);
  if (!report.ok()) {
    std::fprintf(stderr, "%s\n", report.why().c_str());
    return Kept{0, 0, seconds};
  }
  *put_back = 0;
  for (const auto& table : report->tables) *put_back += table.rows_put_back;
  Kept kept = Count(out);
  kept.seconds = seconds;
  return kept;
}

void PrintHeading() {
  std::printf("%-26s %9s | %9s %7s %7s | %9s %7s %7s %7s | %5s\n", "file",
              "rows", "alone", "lost", "s", "salvage", "put", "lost", "s",
              "ratio");
}

void PrintLine(const std::string& name, long long rows, const Kept& alone,
               const Kept& salvaged, long long put_back) {
  std::printf(
      "%-26s %9lld | %9lld %7lld %7.2f | %9lld %7lld %7lld %7.2f | %5.2f\n",
      name.c_str(), rows, alone.own, alone.lost, alone.seconds, salvaged.own,
      put_back, salvaged.lost, salvaged.seconds,
      alone.seconds > 0 ? salvaged.seconds / alone.seconds : 0.0);
}

void Figures(const std::string& damaged, const std::string& name,
             long long rows) {
  testing::TemporaryDirectory scratch;
  testing::CopyFolderFiles(
      std::filesystem::path(damaged).parent_path().string(), scratch.path());
  const std::string copy =
      scratch.File(std::filesystem::path(damaged).filename().string());
  const Kept alone = RecoveryAlone(copy, scratch.File("recovered.db"));
  long long put_back = 0;
  const Kept salvaged =
      Salvage(damaged, scratch.File("salvaged.db"), &put_back);
  PrintLine(name, rows, alone, salvaged, put_back);
}

void EachKind() {
  testing::TemporaryDirectory sound;
  testing::CreateDamageableDatabase(sound.File("sound.dat"));
  const long long rows = Count(sound.File("sound.dat")).own;
  for (const testing::DamageKind& kind : testing::kDamageKinds) {
    testing::TemporaryDirectory folder;
    const std::string damaged = folder.File("orvexdb.dat");
    testing::WriteFileBytes(damaged,
                            testing::ReadFileBytes(sound.File("sound.dat")));
    kind.damage(damaged);
    Figures(damaged, kind.name, rows);
  }
}

}  // namespace
}  // namespace dbupgrade

int main(int argc, char** argv) {
  dbupgrade::PrintHeading();
  if (argc == 1) {
    dbupgrade::EachKind();
    return 0;
  }
  for (int index = 1; index < argc; ++index) {
    dbupgrade::Figures(argv[index], argv[index], 0);
  }
  return 0;
}
