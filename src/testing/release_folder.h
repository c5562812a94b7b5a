// Client folders as earlier releases of the client left them, for tests
// that start from the database of every release and not only from the
// sample's.
//
// Release N's own run upgraded a release-92 folder with the catalogue's
// steps below N and stored N.  The folder of release N is made the same
// way: the main catalogue's prefix for N sent through the upgrade's own
// catalogue runner on the project's component (the renumberings of steps
// 134 and 135 among it), then N stored with the description's version
// statement.  NewArbitrage.dat stays as the base folder has it: the
// arbitrage upgrade reads its own stored version and runs after the main
// one whatever the main database's release, so a run from any release
// sends it the same statements.
#ifndef DBUPGRADE_TESTING_RELEASE_FOLDER_H_
#define DBUPGRADE_TESTING_RELEASE_FOLDER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace dbupgrade::testing {

// The releases whose folders differ from each other's: one for each step of
// the main catalogue, 93 to 144 (a release numbered between two steps, 118
// or 119, leaves what the next step's release leaves, and its run sends the
// same statements).
std::vector<std::int32_t> ReleasesWithSteps();

// Copies the files of base_folder, a release-92 client folder, into
// release_folder and upgrades its main database as release N's run did.
// Throws std::runtime_error when the database cannot be opened, a
// renumbering leaves a transaction open, or the version is not stored.
void BuildReleaseFolder(const std::string& base_folder, std::int32_t release,
                        const std::string& release_folder);

// A release-92 client folder that differs from the sample as users' folders
// do, made from the sample's scripts by a few statements: a table that a
// step alters was never there, a column that a step adds is there already,
// and the user added columns of their own to grid lists 117, 109 and 101.
void CreateUsersOwnClient(const std::string& script_folder,
                          const std::string& client_folder);

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_RELEASE_FOLDER_H_
