// Console texts as the client shows them, written out byte for byte apart
// from the code that prints them.
#ifndef DBUPGRADE_TESTING_TEXTS_H_
#define DBUPGRADE_TESTING_TEXTS_H_

#include <string>

namespace dbupgrade::testing {

// "软件正在操作,请勿关闭!\n" in GBK: 23 bytes.
inline const std::string kOpeningMessage(
    "\xc8\xed\xbc\xfe\xd5\xfd\xd4\xda\xb2\xd9\xd7\xf7\x2c\xc7\xeb\xce\xf0"
    "\xb9\xd8\xb1\xd5\x21\x0a",
    23);

inline const std::string kFinished = "Execute Finished!";
inline const std::string kVersionNotSaved = "Save db version fail.";

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_TEXTS_H_
