#include "testing/recording_database.h"

#include <cstdlib>

namespace dbupgrade::testing {
namespace {

class ScriptedRecordSet final : public orvexdb::RecordSet {
 public:
  ScriptedRecordSet(RecordingDatabase* owner, const QueryAnswer& answer)
      : owner_(owner),
        rows_(answer.rows),
        read_error_leaving_row_(answer.read_error_leaving_row) {
    ++owner_->open_record_sets;
  }

  int ReservedSlot1() override { return Unused("RecordSet::ReservedSlot1"); }
  int ReservedSlot2() override { return Unused("RecordSet::ReservedSlot2"); }
  int IsEof() override { return row_ >= rows_.size() ? 1 : 0; }
  int GetInt(int column) override {
    const char* cell = Cell(column);
    return static_cast<int>(std::strtoll(cell, nullptr, 10));
  }
  const char* GetString(int column) override { return Cell(column); }
  int ReservedSlot3() override { return Unused("RecordSet::ReservedSlot3"); }
  int ReservedSlot4() override { return Unused("RecordSet::ReservedSlot4"); }
  int MoveNext() override {
    if (row_ >= rows_.size()) return orvexdb::kOk;
    // An unset optional equals no row number. With three rows and an error on row 1, the second
    // MoveNext jumps row_ to 3 and returns 1, so IsEof then reports 1.
    if (read_error_leaving_row_ == row_) {
      row_ = rows_.size();
      return 1;
    }
    ++row_;
    return orvexdb::kOk;
  }
  // The private destructor makes this the one way to destroy the set. The owner is updated before
  // the delete, and the set and its cell pointers are dead afterwards.
  void Release() override {
    owner_->Record("Release");
    --owner_->open_record_sets;
    delete this;
  }

 private:
  ~ScriptedRecordSet() = default;

  int Unused(const char* name) {
    owner_->misuse.push_back(std::string(name) + " called");
    return 1;
  }

  // The pointer returned for a real cell points into rows_. A negative column is ruled out before
  // the cast, which would turn it into a huge index.
  const char* Cell(int column) {
    if (row_ >= rows_.size() || column < 0 ||
        static_cast<std::size_t>(column) >= rows_[row_].size()) {
      owner_->misuse.push_back("read past the rows or columns");
      return "";
    }
    return rows_[row_][static_cast<std::size_t>(column)].c_str();
  }

  RecordingDatabase* owner_;
  std::vector<std::vector<std::string>> rows_;
  std::optional<std::size_t> read_error_leaving_row_;
  std::size_t row_ = 0;
};

}  // namespace

RecordingDatabase::~RecordingDatabase() = default;

std::vector<std::string> RecordingDatabase::Executed() const {
  std::vector<std::string> executed;
  for (const std::string& call : calls) {
    if (call.rfind("Execute ", 0) == 0) executed.push_back(call.substr(8));
  }
  return executed;
}

void RecordingDatabase::Record(std::string call) {
  // The journal comes first because the next step moves the text away.
  if (journal != nullptr) journal->push_back(label + ": " + call);
  calls.push_back(std::move(call));
}

// Only notes the misuse; the caller carries on and still records its call.
void RecordingDatabase::CheckNoRecordSetOpen(const char* call) {
  if (open_record_sets != 0) {
    misuse.push_back(std::string(call) + " while a record set is open");
  }
  if (closed_) misuse.push_back(std::string(call) + " after Close");
}

int RecordingDatabase::Open(const char* path, int mode, int flags) {
  Record("Open " + std::string(path) + " " + std::to_string(mode) +
                  " " + std::to_string(flags));
  if (open_results.empty()) return orvexdb::kOk;
  const int result = open_results.front();
  open_results.pop_front();
  return result;
}

int RecordingDatabase::Unused(const char* name) {
  misuse.push_back(std::string("Database::") + name + " called");
  return 1;
}

int RecordingDatabase::Execute(const char* sql) {
  CheckNoRecordSetOpen("Execute");
  // Recorded before the refusal is decided, so Executed lists refused statements too.
  Record("Execute " + std::string(sql));
  if (refuse_every_statement || refused_statements.count(sql) != 0) return 1;
  return orvexdb::kOk;
}

int RecordingDatabase::Query(const char* sql, orvexdb::RecordSet** out) {
  CheckNoRecordSetOpen("Query");
  Record("Query " + std::string(sql));
  if (*out != nullptr) misuse.push_back("Query given a non-null record set");
  auto answer = query_answers.find(sql);
  if (answer == query_answers.end()) return 1;
  // Independent of the result: a failing answer can still hand out a set that has to be released.
  if (answer->second.hands_out_record_set) {
    *out = new ScriptedRecordSet(this, answer->second);
  }
  return answer->second.result;
}

void RecordingDatabase::Close() {
  CheckNoRecordSetOpen("Close");
  Record("Close");
  closed_ = true;
}

}  // namespace dbupgrade::testing
