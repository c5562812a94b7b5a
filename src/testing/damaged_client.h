// A client folder whose main database is big enough for every kind of
// damage (testing/damage.h): the bundled sample, upgraded or not, with
// tens of thousands of instruments and margins, the instruments tall
// enough for interior pages below their root, and an index of the
// margins.  The rows are added after the upgrade, as a client adds them
// over the years, so that the tables of the upgrade's steps lie before
// them in the file.
#ifndef DBUPGRADE_TESTING_DAMAGED_CLIENT_H_
#define DBUPGRADE_TESTING_DAMAGED_CLIENT_H_

#include <string>

namespace dbupgrade::testing {

// upgraded: a run of dbupgrade made, in this process, before the rows are
// added.
void CreateDamageableClient(const std::string& script_folder,
                            const std::string& client_folder, bool upgraded);

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_DAMAGED_CLIENT_H_
