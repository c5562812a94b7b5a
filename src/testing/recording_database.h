// A stand-in for the database component that records every call made on it
// and answers from a script, so that tests can check exact call sequences.
#ifndef DBUPGRADE_TESTING_RECORDING_DATABASE_H_
#define DBUPGRADE_TESTING_RECORDING_DATABASE_H_

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orvexdb/orvexdb.h"

namespace dbupgrade::testing {

// What Query answers for one query text.
struct QueryAnswer {
  QueryAnswer() = default;
  QueryAnswer(int query_result, bool hands_out,
              std::vector<std::vector<std::string>> answer_rows,
              std::optional<std::size_t> read_error_row = std::nullopt)
      : result(query_result),
        hands_out_record_set(hands_out),
        rows(std::move(answer_rows)),
        read_error_leaving_row(read_error_row) {}

  int result = orvexdb::kOk;
  bool hands_out_record_set = true;
  // Cells as text; GetInt reads a cell as a decimal number.
  std::vector<std::vector<std::string>> rows;
  // When set, MoveNext reports a read error instead of leaving this row
  // (counted from 0), and the record set has no current row afterwards.
  std::optional<std::size_t> read_error_leaving_row = std::nullopt;
};

class RecordingDatabase final : public orvexdb::Database {
 public:
  RecordingDatabase() = default;
  RecordingDatabase(const RecordingDatabase&) = delete;
  RecordingDatabase& operator=(const RecordingDatabase&) = delete;
  ~RecordingDatabase();

  // One line a call, in order: "Open <path> <mode> <flags>", "Query <sql>",
  // "Execute <sql>", "Release", "Close".  Reads of a record set are not
  // recorded.
  std::vector<std::string> calls;

  // When set, every recorded call is also added here as "<label>: <call>",
  // so that the order of calls on several stand-ins can be checked.
  std::vector<std::string>* journal = nullptr;
  std::string label;

  // Results of Open, one per call; 0 once they run out.
  std::deque<int> open_results;
  // Execute returns 1 for these texts (or for every text), 0 otherwise.
  std::set<std::string> refused_statements;
  bool refuse_every_statement = false;
  // Query answers; a text without an entry fails and hands out nothing.
  std::map<std::string, QueryAnswer> query_answers;

  // Faults of the code under test that a call sequence would not show.
  int open_record_sets = 0;
  std::vector<std::string> misuse;

  // Adds a line to calls (and the journal).
  void Record(std::string call);

  // The texts given to Execute, in order.
  std::vector<std::string> Executed() const;

  int Open(const char* path, int mode, int flags) override;
  int ReservedSlot1() override { return Unused("ReservedSlot1"); }
  int ReservedSlot2() override { return Unused("ReservedSlot2"); }
  int Execute(const char* sql) override;
  int Query(const char* sql, orvexdb::RecordSet** out) override;
  int ReservedSlot3() override { return Unused("ReservedSlot3"); }
  int ReservedSlot4() override { return Unused("ReservedSlot4"); }
  int ReservedSlot5() override { return Unused("ReservedSlot5"); }
  int ReservedSlot6() override { return Unused("ReservedSlot6"); }
  void Close() override;

 private:
  void CheckNoRecordSetOpen(const char* call);
  // The program never calls the reserved operations.
  int Unused(const char* name);

  bool closed_ = false;
};

}  // namespace dbupgrade::testing

#endif  // DBUPGRADE_TESTING_RECORDING_DATABASE_H_
