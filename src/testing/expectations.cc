/*
 * Helpers that need the test framework: one measures a run on a throwaway sample client, the other
 * checks the result of a program that has already ended.
 */
#include "testing/expectations.h"

#include <gtest/gtest.h>

#include "testing/in_process_run.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::testing {

std::size_t ListColumnsOneRunAdds() {
  TemporaryDirectory single;
  CreateSampleClient(DBUPGRADE_SAMPLE_DIR, single.path());
  const auto count = [&] {
    return std::stoul(QueryDatabase(single.File("orvexdb.dat"),
                                    "select count(*) from listcolumns")
                          .at(0)
                          .at(0));
  };
  const std::size_t before = count();
  EXPECT_EQ(RunUpgradeIn(single.path()).outcome.exit_status, 0);
  return count() - before;
}

void ExpectComponentNotBound(const ProgramResult& result) {
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find("orvexdb.dll"), std::string::npos)
      << result.errors;
  // The first line break must be the last byte, which allows exactly one line. Empty text would
  // pass here, as both sides are then npos; the check above rejects it.
  EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1)
      << "one line: " << result.errors;
}

}  // namespace dbupgrade::testing
