#ifndef DBUPGRADE_DRIVER_STARTING_VERSION_H_
#define DBUPGRADE_DRIVER_STARTING_VERSION_H_

#include <cstdint>
#include <string_view>

namespace dbupgrade {

// Reads the command-line starting version the way the client's earlier
// releases did: leading white space, one optional sign, then decimal digits
// up to the first other character.  No digits give 0; a value outside 32
// bits keeps its low 32 bits, read as a signed number.
std::int32_t ParseStartingVersion(std::string_view argument);

}  // namespace dbupgrade

#endif  // DBUPGRADE_DRIVER_STARTING_VERSION_H_
