// The bundled sample client folder: both database files built from the SQL
// scripts under sample/.
#ifndef DBUPGRADE_TESTING_SAMPLE_CLIENT_H_
#define DBUPGRADE_TESTING_SAMPLE_CLIENT_H_

#include <string>

namespace dbupgrade::testing {

inline constexpr char kMainScript[] = "orvexdb.sql";
inline constexpr char kArbitrageScript[] = "NewArbitrage.sql";

// Builds orvexdb.dat and NewArbitrage.dat in client_folder from the scripts
// in script_folder.  Refuses to replace a file that is there.
void CreateSampleClient(const std::string& script_folder,
                        const std::string& client_folder);

// The sample as a client's folder that has traded a while, for the damage
// of testing/damage.h: tens of thousands of rows in two tables of each
// database, the largest tall enough for interior pages below its root, and
// an index of each database's second table, as a user's tool may add.
void CreateDamageableClient(const std::string& script_folder,
                            const std::string& client_folder);

// Puts the main database as the release before step 134 left it
// (orvexdb.134.sql in testdata_folder) in place of the client folder's own.
void UseRelease134MainDatabase(const std::string& testdata_folder,
                               const std::string& client_folder);

// The same, with a user's column that has no position (NULL) in each of
// grid lists 117 and 109: no history of runs can model those lists.
void UseRelease134WithUnplacedColumns(const std::string& testdata_folder,
                                      const std::string& client_folder);

// The stored schema versions of both databases, one line each, as
// "orvexdb.dat dbversion: 92" and "NewArbitrage.dat ver: 19"; a file that
// is missing or unreadable says so in place of the number.
std::string DescribeVersions(const std::string& client_folder);

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_SAMPLE_CLIENT_H_
