/*
 * Pairs the kinds of damage with the client's two databases and judges what a run leaves behind. A
 * shared sample is built on first use: a sound folder, kept as the source of copies, and dumps of
 * both databases taken after an upgrade of one such copy. A test has MakeDamagedClient prepare a
 * folder and return the damaged file's bytes, runs the program there, and hands both to
 * ExpectDamagedFileLeftAlone.
 */
#include "testing/damaged_run.h"

#include <gtest/gtest.h>

#include "testing/damaged_client.h"
#include "testing/encoding.h"
#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/in_process_run.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::testing {
namespace {

// The sample's run prints its main phase's texts, and nothing for its
// arbitrage database, each of whose statements succeeds.
constexpr DamagedDatabase kDamagedDatabases[] = {
    {"Main", "orvexdb.dat", "NewArbitrage.dat", nullptr},
    {"Arbitrage", "NewArbitrage.dat", "orvexdb.dat",
     DBUPGRADE_TESTDATA_DIR "/sample_client_run.out"},
};

// The empty suffix is the database file itself.
constexpr const char* kBeside[] = {"", "-journal", "-wal", "-shm"};

// The casts keep bytes of 0x80 and above from becoming negative indexes. The text .dat gives
// 2e646174.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

}  // namespace

// Two databases by eleven kinds give 22 cases, named like MainZeroedLeafPage.
std::vector<DamageCase> EveryDamageCase() {
  std::vector<DamageCase> cases;
  for (const DamagedDatabase& database : kDamagedDatabases) {
    for (const DamageKind& kind : kDamageKinds) {
      cases.push_back({kind, database, std::string(database.name) + kind.name});
    }
  }
  return cases;
}

// Absent files get no entry, so comparing two results also shows a file that appeared or vanished.
FileBytes FilesOf(const std::string& folder, const std::string& database) {
  FileBytes files;
  for (const char* suffix : kBeside) {
    const std::string name = database + suffix;
    if (FileExists(folder + "/" + name)) {
      files[name] = ReadFileBytes(folder + "/" + name);
    }
  }
  return files;
}

const DamageableSample& DamageableSample::Get() {
  // Never deleted, so references handed out stay valid until the program ends.
  static const DamageableSample* const sample = new DamageableSample;
  return *sample;
}

DamageableSample::DamageableSample() {
  CreateDamageableClient(DBUPGRADE_SAMPLE_DIR, sound_.path());
  TemporaryDirectory upgraded;
  // The upgrade works on a copy because sound_ must stay as it was for later cases. That copy goes
  // when the constructor returns, so the dumps are taken here.
  CopyFolderFiles(sound_.path(), upgraded.path());
  RunUpgradeIn(upgraded.path());
  for (const DamagedDatabase& database : kDamagedDatabases) {
    upgraded_[database.file] = DumpDatabase(upgraded.File(database.file));
  }
}

FileBytes DamageableSample::MakeDamagedClient(const DamageCase& damage,
                                              const std::string& folder) const {
  CopyFolderFiles(sound_.path(), folder);
  damage.kind.damage(folder + "/" + damage.database.file);
  // Read after the damage, so a journal left beside the file is included.
  return FilesOf(folder, damage.database.file);
}

const std::string& DamageableSample::UpgradedDump(
    const std::string& database) const {
  return upgraded_.at(database);
}

void ExpectDamagedFileLeftAlone(const DamageCase& damage,
                                const std::string& folder,
                                const FileBytes& damaged_before,
                                const ProgramResult& run) {
  const DamagedDatabase& database = damage.database;
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  // Compares raw bytes without opening the damaged file through SQLite, which could roll a hot
  // journal into it.
  EXPECT_EQ(FilesOf(folder, database.file), damaged_before)
      << "the damaged file and its journal keep their bytes";
  EXPECT_EQ(GbkToUtf8(run.output),
            database.expected_output == nullptr
                ? ""
                : ReadFileBytes(database.expected_output));
  EXPECT_EQ(DumpDatabase(folder + "/" + database.other),
            DamageableSample::Get().UpgradedDump(database.other))
      << database.other << " is upgraded as on a sound folder";
  // One newline in total, together with the check that the text ends in one, means exactly one
  // complete line.
  EXPECT_EQ(CountOf(run.errors, "\n"), 1u) << run.errors;
  EXPECT_TRUE(
      run.errors.starts_with(std::string("dbupgrade: ") + database.file + " "))
      << run.errors;
  EXPECT_TRUE(Contains(run.errors, "dbupgrade-check --salvage")) << run.errors;
  EXPECT_TRUE(run.errors.ends_with("\n"));
}

bool StandinOpened(const std::string& calls_log, const std::string& file) {
  // The spaces on both sides make the whole name match, not a part of a longer one, so `file` must
  // be spelled as it was given to Open.
  return Contains(calls_log, " Open " + Hex(file) + " ");
}

}  // namespace dbupgrade::testing
