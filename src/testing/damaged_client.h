// A client folder whose databases are big enough for every kind of damage
// (testing/damage.h): the bundled sample, upgraded or not, with tens of
// thousands of instruments and margins, and of arbitrage orders and their
// legs, the first of each tall enough for interior pages below its root,
// and an index of the second, as a user's tool may add.  The rows are
// added after the upgrade, as a client adds them over the years, so that
// the tables of the upgrade's steps lie before them in the file.
#ifndef DBUPGRADE_TESTING_DAMAGED_CLIENT_H_
#define DBUPGRADE_TESTING_DAMAGED_CLIENT_H_

#include <string>

namespace dbupgrade::testing {

// upgraded: a run of dbupgrade made, in this process, before the rows are
// added.
void CreateDamageableClient(const std::string& script_folder,
                            const std::string& client_folder,
                            bool upgraded = false);

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_DAMAGED_CLIENT_H_
