// Every result code that the component, and the databases this project
// puts in front of it, answer with besides kOk: named once, here.  The
// component passes SQLite's own codes on as they are; the few of them that
// the code above acts on are named here too, so that nothing above the
// component compares its answers with SQLite's constants.
#ifndef ORVEXDB_COMPONENT_RESULT_CODES_H_
#define ORVEXDB_COMPONENT_RESULT_CODES_H_

#include <string>

namespace orvexdb {

// The component's own.
inline constexpr int kNotOpen = -1;         // no database is open
inline constexpr int kBadArgument = -2;     // null text, unknown flags, ...
inline constexpr int kNotOneStatement = -3; // empty text or several statements
inline constexpr int kAlreadyOpen = -4;
inline constexpr int kNotSupported = -5;    // the reserved operations
// The database, or a file SQLite keeps beside it, is no file of data.
inline constexpr int kNotAFileOfData = -6;

// What a database in front of another answers for a call that it does not
// pass on: it has stopped passing calls, or the call is not its to make.
inline constexpr int kWithheld = -7;

// SQLite's.
inline constexpr int kPlainFailure = 1;  // a statement refused: no such table, ...
inline constexpr int kBusy = 5;          // another program holds the file

// What a result code says: SQLite's own words for its codes, these names'
// words for the component's.
std::string DescribeResult(int code);

}  // namespace orvexdb

#endif  // ORVEXDB_COMPONENT_RESULT_CODES_H_
