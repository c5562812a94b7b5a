// Client folders made from the sample with one of their databases damaged,
// each kind of damage of testing/damage.h in turn, and what a run of
// dbupgrade must leave of them: the damaged file and the files beside it
// byte for byte, never opened by the component, the other database
// upgraded as on a sound folder, and one line on the error stream.  For the
// in-process tests, the built program's and the Windows builds' alike.
#ifndef DBUPGRADE_TESTING_DAMAGED_RUN_H_
#define DBUPGRADE_TESTING_DAMAGED_RUN_H_

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "testing/damage.h"
#include "testing/process.h"

namespace dbupgrade::testing {

// One of the client's two databases, damaged while the other is sound.
struct DamagedDatabase {
  const char* name;   // fit for a test's name
  const char* file;   // the damaged one
  const char* other;  // the one that is upgraded
  // What the run prints on standard output (GBK, as UTF-8): the other
  // phase's output on the sample, in a file of the test data; null for
  // nothing at all.
  const char* expected_output;
};

struct DamageCase {
  DamageKind kind;
  DamagedDatabase database;
  std::string name;  // the kind's and the database's
};

inline void PrintTo(const DamageCase& damage, std::ostream* out) {
  *out << damage.name;
}

// Every kind of damage done to each of the two databases.
std::vector<DamageCase> EveryDamageCase();

// The file and the files SQLite keeps beside it that lie in the folder, by
// name, with their bytes.
using FileBytes = std::map<std::string, std::string>;
FileBytes FilesOf(const std::string& folder, const std::string& database);

// A damageable sample (testing/damaged_client.h), made once per test
// program, and what an undisturbed run leaves of its databases.
class DamageableSample {
 public:
  static const DamageableSample& Get();

  // Copies the sound sample into `folder` and damages the case's database:
  // what then lies there of it.
  FileBytes MakeDamagedClient(const DamageCase& damage,
                              const std::string& folder) const;
  // A database after a run on the sound sample, dumped.
  const std::string& UpgradedDump(const std::string& database) const;

 private:
  DamageableSample();

  TemporaryDirectory sound_;
  std::map<std::string, std::string> upgraded_;
};

// What a run on a folder made by MakeDamagedClient must leave.
void ExpectDamagedFileLeftAlone(const DamageCase& damage,
                                const std::string& folder,
                                const FileBytes& damaged_before,
                                const ProgramResult& run);

// The recording stand-in's log of a run (testing/standin): the calls on
// each database, one line a call, with the file a database was opened on
// in hex.  Whether it opened the file.
bool StandinOpened(const std::string& calls_log, const std::string& file);

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_DAMAGED_RUN_H_
