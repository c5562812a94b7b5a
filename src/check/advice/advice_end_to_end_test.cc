// The plan on real client folders, against the real program: folders left
// by runs killed at exact points, then the runs the plan predicts.
#include "check/advice/advice.h"
#include "check/advice/advice_states.h"

#include <gtest/gtest.h>

#include <set>

#include "arbdb/arbitrage_upgrade.h"
#include "check/answer/text_answer.h"
#include "check/inspect/folder_check.h"
#include "common/format.h"
#include "maindb/main_catalogue.h"
#include "testing/check_expectations.h"
#include "testing/encoding.h"
#include "testing/expectations.h"
#include "testing/files.h"
#include "testing/in_process_run.h"
#include "testing/process.h"
#include "testing/sample_client.h"
#include "testing/sqlite_file.h"
#include "testing/support_paths.h"

namespace dbupgrade::check {
namespace {

using testing::ProgramResult;
using testing::TemporaryDirectory;

constexpr char kList109Query[] =
    "select name,idx from listcolumns where listid=109;";

// The n-th entry (from 1) of a step: its statement, or for an operation
// the query it begins with.
std::string StatementOfStep(std::int32_t step, int n = 1) {
  for (const CatalogueEntry& entry : MainDatabase().catalogue) {
    if (entry.step != step || --n > 0) continue;
    return entry.kind == CatalogueEntry::Kind::kStatement
               ? entry.statement
               : "select name,idx from listcolumns where listid=";
  }
  return "";
}

ProgramResult Upgrade(const std::string& folder,
                      const std::vector<std::string>& arguments = {}) {
  return testing::RunProgram(
      testing::DbUpgradeRun(DBUPGRADE_PROGRAM, folder, arguments));
}

void KillBefore(const std::string& folder, const std::string& statement,
                int occurrence = 1) {
  const ProgramResult killed = testing::RunDbUpgradeKilledBefore(
      DBUPGRADE_PROGRAM, DBUPGRADE_STOPPING_COMPONENT, folder, statement,
      occurrence);
  ASSERT_EQ(killed.exit_status, -1) << "the run was not stopped";
}

struct Planned {
  FolderReport report;
  FolderPlan plan;
  FolderAdvice advice;
};

const Expectations& Expected() { return testing::DerivedExpectations(); }

Planned Plan(const std::string& folder) {
  Planned planned{CheckClientFolder(folder, Expected()), {}, {}};
  planned.plan = PlanRun(folder, planned.report);
  planned.advice = AdviseFolder(folder, planned.report, planned.plan);
  return planned;
}

std::string Dumps(const std::string& folder) {
  return testing::DumpDatabase(folder + "/orvexdb.dat") +
         testing::DumpDatabase(folder + "/NewArbitrage.dat");
}

std::string KeyText(const ExpectedRow& row) {
  std::string text = row.table;
  for (const KeyPart& part : row.key) {
    text += ' ';
    text += part.value.AsSql();
  }
  return text;
}

using SampleFolderTest = testing::SampleClientTest;

// Where a run was killed: before the entry-th statement of a step.
struct KilledAt {
  std::int32_t step;
  int entry = 1;
};

// A run killed before a statement of a step: of the starting versions whose
// run leaves what an uninterrupted run leaves (that step, or a lower one
// whose steps the database takes again and that change nothing a second
// time), the plan names one refused the fewest statements, and of those the
// highest: the step where the run stopped.  As a step begins, no run from
// it is refused a statement; a few statements into step 123, whose
// statements the database refuses once they were done, a run from it is
// refused those again, and no other start ends as one run does.  A run
// from the step leaves the files an uninterrupted run leaves and prints as
// many failures as the check says.
class KilledAtStepTest : public SampleFolderTest,
                         public ::testing::WithParamInterface<KilledAt> {};

TEST_P(KilledAtStepTest, SuggestedStartingVersionCompletesTheFolder) {
  const auto [step, entry] = GetParam();
  KillBefore(client.path(),
             step == 135 ? kList109Query : StatementOfStep(step, entry));
  TemporaryDirectory uninterrupted;
  testing::CreateSampleClient(DBUPGRADE_SAMPLE_DIR, uninterrupted.path());
  testing::RunUpgradeIn(uninterrupted.path());

  const Planned planned = Plan(client.path());
  EXPECT_FALSE(testing::Of(planned.plan.databases, MainDatabase()).Clean());
  // Found apart from the check: the program's own runs from each starting
  // version, in this process, compared by what users see.
  const std::optional<testing::ExactStart> quietest =
      testing::QuietestExactStart(client.path(),
                                  testing::SeenInFolder(uninterrupted.path()));
  ASSERT_TRUE(quietest.has_value());
  ASSERT_EQ(planned.advice.suggested_starting_version, step);
  EXPECT_EQ(planned.advice.suggested_run_refused.size(), quietest->refused);
  const std::string answer =
      TextReport(planned.report, planned.plan, planned.advice);
  const std::string refused = std::to_string(quietest->refused);
  EXPECT_TRUE(testing::Contains(
      answer,
      quietest->refused == 0
          ? "; it prints no failure: no statement of it is refused\n"
          : "; it prints " + refused +
                " failures, one for each statement refused (in its plan "
                "above), and no run that leaves the folder so is refused "
                "fewer\n"))
      << answer;

  const ProgramResult run = Upgrade(client.path(), {std::to_string(step)});
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(testing::CountOf(run.output, " fail"), quietest->refused)
      << run.output;
  EXPECT_EQ(Dumps(client.path()), Dumps(uninterrupted.path()));
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledAtStepTest,
                         ::testing::Values(KilledAt{95}, KilledAt{113},
                                           KilledAt{123, 5}, KilledAt{131},
                                           KilledAt{134}, KilledAt{135},
                                           KilledAt{137}, KilledAt{141}),
                         [](const ::testing::TestParamInfo<KilledAt>& at) {
                           std::string name = "Step";
                           name += std::to_string(at.param.step);
                           if (at.param.entry > 1) {
                             name += "Entry" + std::to_string(at.param.entry);
                           }
                           return name;
                         });

// What the plan says a plain run would do is what the run then does: the
// rows it inserts again and the statements the database refuses.
TEST_F(SampleFolderTest, PlainRunDoesWhatThePlanSays) {
  KillBefore(client.path(), StatementOfStep(95));
  const Planned planned = Plan(client.path());
  const DatabasePlan& main = testing::Of(planned.plan.databases, MainDatabase());
  ASSERT_FALSE(main.would_duplicate.empty());
  ASSERT_FALSE(main.refused.empty());

  const ProgramResult run = Upgrade(client.path());
  ASSERT_EQ(run.exit_status, 0);

  const FolderReport after = CheckClientFolder(client.path(), Expected());
  std::set<std::pair<std::string, std::size_t>> predicted;
  std::set<std::pair<std::string, std::size_t>> held;
  for (const WouldDuplicate& row : main.would_duplicate) {
    predicted.emplace(KeyText(row.row), row.copies_after);
  }
  for (const DuplicatedRow& row : testing::Of(after.databases, MainDatabase()).duplicated_rows) {
    held.emplace(KeyText(row.row), row.rowids.size());
  }
  EXPECT_EQ(predicted, held);

  // Each predicted refusal is on the console in its step's wording, and
  // nothing else failed.
  EXPECT_EQ(testing::CountOf(run.output, " fail"), main.refused.size());
  for (const Refusal& refusal : main.refused) {
    for (const CatalogueEntry& entry : MainDatabase().catalogue) {
      if (entry.kind != CatalogueEntry::Kind::kStatement ||
          refusal.statement != entry.statement) {
        continue;
      }
      EXPECT_NE(run.output.find(FormatWithText(entry.failure_format,
                                               entry.statement)),
                std::string::npos)
          << refusal.statement;
    }
  }
}

// A run would take a newer release's version back to this one's target,
// and that release would then run its own steps again: no write is
// advised, in either database.
TEST_F(SampleFolderTest, AHigherStoredVersionIsANewerReleasesAndNoWriteIsAdvised) {
  for (const auto& [file, raise] :
       {std::pair{"orvexdb.dat", "update verinfo set dbversion=150;"},
        std::pair{"NewArbitrage.dat", "update verInfo set ver=25;"}}) {
    SCOPED_TRACE(file);
    testing::TemporaryDirectory folder;
    testing::CopyFolderFiles(client.path(), folder.path());
    testing::RunUpgradeIn(folder.path());
    testing::ExecuteOnDatabase(folder.File(file), raise);
    const Planned planned = Plan(folder.path());
    const bool main = std::string(file) == "orvexdb.dat";
    const DatabasePlan& plan = testing::Of(
        planned.plan.databases, main ? MainDatabase() : ArbitrageDatabase());
    EXPECT_EQ(plan.version_before, main ? 150 : 25);
    EXPECT_TRUE(plan.LowersVersion()) << "a run does what the upgrade does";
    EXPECT_EQ(planned.advice.advice, Advice::kNewerRelease);
    EXPECT_FALSE(StateOf(planned.advice.advice).writes);
    EXPECT_EQ(NextCommandOf(folder.path(), planned.advice), std::nullopt);
    const DatabaseReport& db =
        planned.report.databases[main ? 0 : 1];
    EXPECT_EQ(VerdictOf(db, planned.advice.tried[main ? 0 : 1]),
              Verdict::kNewerRelease);
  }
}

// ver 0 with every column there: step 0 is refused, so the version is never
// stored, and every later run does the same again.
TEST_F(SampleFolderTest, ArbitrageVersionThatCannotMoveIsSaidSo) {
  testing::RunUpgradeIn(client.path());
  testing::ExecuteOnDatabase(client.File("NewArbitrage.dat"),
                             "update verInfo set ver=0;");
  const DatabasePlan plan = testing::Of(Plan(client.path()).plan.databases, ArbitrageDatabase());
  EXPECT_TRUE(plan.runs);
  EXPECT_FALSE(plan.version_stored);
  EXPECT_EQ(plan.version_after, 0);
  ASSERT_FALSE(plan.refused.empty());
  EXPECT_EQ(plan.refused.front().step, 0);
  EXPECT_EQ(plan.refused.size(), ArbitrageDatabase().catalogue.size())
      << "every statement of steps 0 to 18";
  EXPECT_TRUE(plan.after.missing_columns.empty());
  EXPECT_FALSE(plan.Clean());
}

// Killed inside step 94, after some of its rows: a run from 94 or lower
// inserts those rows again, a run from higher leaves the rest missing; the
// repair finishes the run from the very statement it stopped before.
TEST_F(SampleFolderTest, AHalfDoneStepIsFinishedByTheRepair) {
  KillBefore(client.path(), StatementOfStep(94, 4));
  const FolderAdvice advice = Plan(client.path()).advice;
  EXPECT_EQ(advice.advice, Advice::kRepair);
  EXPECT_FALSE(advice.suggested_starting_version.has_value());
  EXPECT_TRUE(advice.run_stopped);
  ASSERT_TRUE(testing::Of(advice.tried, MainDatabase()).run.has_value());
  const std::string from =
      DescribeResumePoint(MainDatabase(), testing::Of(advice.tried, MainDatabase()).run->resume);
  EXPECT_EQ(from.rfind("statement 4 of the 22 of step 94: insert into LISTCOLUMNS "
                       "values(NULL,123,'最高价'",
                       0),
            0u)
      << from;
  ASSERT_TRUE(testing::Of(advice.tried, ArbitrageDatabase()).run.has_value());
  EXPECT_TRUE(testing::Of(advice.tried, ArbitrageDatabase()).run->Untouched());
}

}  // namespace
}  // namespace dbupgrade::check
