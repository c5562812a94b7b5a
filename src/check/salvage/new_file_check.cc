/*
 * Completes a database file that the salvage has built with the empty tables and the indexes of a
 * sound copy, then judges whether the result can be used. The three entry points share nothing but
 * the file at path: each opens a connection of its own and gives it up on return. Tables must be
 * made before indexes, because an index whose table is absent is skipped without being reported,
 * and the check belongs last, since it sees only what the file holds by then.
 */
#include "check/salvage/new_file_check.h"

#include <algorithm>

#include "check/inspect/inspection.h"
#include "check/inspect/readable_text.h"
#include "common/sqlite_handles.h"
#include "salvage/sql.h"

namespace dbupgrade::check {
namespace {

// The first line of PRAGMA integrity_check: "ok" when it finds nothing.
std::string IntegrityCheck(sqlite3* connection) {
  sqlite3_stmt* raw = nullptr;
  // The argument 1 ends the check at its first finding, so one row is enough. An SQLite error is
  // returned as its message, which the caller, comparing with "ok", treats like a finding.
  if (sqlite3_prepare_v2(connection, "PRAGMA integrity_check(1)", -1, &raw,
                         nullptr) != SQLITE_OK) {
    return sqlite3_errmsg(connection);
  }
  const PreparedStatement statement(raw);
  if (sqlite3_step(raw) != SQLITE_ROW) return sqlite3_errmsg(connection);
  const auto* text = sqlite3_column_text(raw, 0);
  // A null text becomes "", which is not "ok" and so fails the check as well.
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// Whether the schema names something of that type and name (SQLite's
// names are the same in any case of ASCII letters).
bool Has(sqlite3* connection, const char* type, const std::string& name) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection,
                         "SELECT 1 FROM sqlite_schema WHERE type = ?1 AND "
                         "name = ?2 COLLATE NOCASE",
                         -1, &raw, nullptr) != SQLITE_OK) {
    // A query that fails reads as "not there", so the table maker goes on to its CREATE statement,
    // and an error there is reported.
    return false;
  }
  const PreparedStatement statement(raw);
  sqlite3_bind_text(raw, 1, type, -1, SQLITE_STATIC);
  sqlite3_bind_text(raw, 2, name.c_str(), static_cast<int>(name.size()),
                    SQLITE_TRANSIENT);
  return sqlite3_step(raw) == SQLITE_ROW;
}

bool HasTable(sqlite3* connection, const std::string& table) {
  return Has(connection, "table", table);
}

bool HasIndex(sqlite3* connection, const std::string& index) {
  return Has(connection, "index", index);
}

// The new file, opened as flags say; a failure that says why.
Result<Connection> OpenNewFile(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Taken over before the result is looked at: SQLite usually hands back a handle even when
  // opening fails, and that one must be closed too.
  Connection connection(raw);
  if (opened != SQLITE_OK) {
    return Status::Failure("the new file cannot be opened: " +
                           std::string(sqlite3_errstr(opened)));
  }
  return connection;
}

}  // namespace

Result<std::vector<std::string>> MakeTablesOfTheCopy(
    const std::string& path, std::span<const salvage::KnownTable> known) {
  // Without SQLITE_OPEN_CREATE a missing file is a failure, not a new empty database.
  Result<Connection> connection = OpenNewFile(path, SQLITE_OPEN_READWRITE);
  if (!connection.ok()) return connection.status();
  sqlite3* raw = connection->get();
  std::vector<std::string> made;
  for (const salvage::KnownTable& table : known) {
    // Tables known only from the catalogue have no root page, and KnownTablesOf clears those of a
    // copy whose pages disagree with the damaged file; neither kind is made here.
    if (!table.root_page.has_value() || HasTable(raw, table.name)) continue;
    if (Status created = salvage::ExecuteCreateStatement(raw, table.create_sql);
        !created.ok()) {
      // The first failure ends the work; tables made before it are not taken back here.
      return Status::Failure(
          "cannot make the table " + ReadableText(table.name) +
          " of the sound copy: " + ReadableText(created.why()));
    }
    made.push_back(table.name);
  }
  return made;
}

Result<IndexesMade> MakeIndexesOfTheCopy(const std::string& path,
                                         std::span<const CopyIndex> indexes) {
  Result<Connection> connection = OpenNewFile(path, SQLITE_OPEN_READWRITE);
  if (!connection.ok()) return connection.status();
  sqlite3* raw = connection->get();
  IndexesMade result;
  for (const CopyIndex& index : indexes) {
    if (!HasTable(raw, index.table) || HasIndex(raw, index.name)) continue;
    if (Status made = salvage::ExecuteCreateStatement(raw, index.create_sql);
        made.ok()) {
      result.made.push_back(index.name);
    } else {
      // Unlike a table, an index that cannot be made does not end the loop: the result is still a
      // success, and the caller learns of it only from not_made.
      result.not_made.push_back(ReadableText(index.name) + ": " +
                                ReadableText(made.why()));
    }
  }
  return result;
}

Status CheckNewDatabase(const std::string& path, const KnownDatabase& known) {
  Result<Connection> connection = OpenNewFile(path, SQLITE_OPEN_READONLY);
  if (!connection.ok()) return connection.status();
  sqlite3* raw = connection->get();
  // Comes before the inspection, so that the schema and version are read only from a file whose
  // structure has passed.
  if (const std::string checked = IntegrityCheck(raw); checked != "ok") {
    return Status::Failure("the new file does not pass integrity_check: " +
                           ReadableText(checked));
  }
  const DatabaseReport report = InspectDatabase(raw, known);
  if (report.state != FileState::kReadable) {
    return Status::Failure("the new file cannot be read: " +
                           ReadableText(report.problem.why()));
  }
  // The main database's version table is made by nothing in this system;
  // a run of the arbitrage database makes its own, as for a file of a
  // release before it had one.
  if (!report.version_table_there &&
      known.description->version.create == nullptr) {
    return Status::Failure(
        std::string("the new file lacks the table ") +
        known.description->version.table +
        ", where the upgrade reads the version it stands at");
  }
  for (const ExpectedTable& table : report.missing_tables) {
    const std::int32_t step = known.expected.StepAt(table.at);
    // With pending steps 94 and 95, a missing table of step 95 is passed over, while one of step
    // 93 fails the check, as no later run would make it.
    if (std::find(report.pending_steps.begin(), report.pending_steps.end(),
                  step) != report.pending_steps.end()) {
      continue;  // a run from its version makes it
    }
    return Status::Failure(
        "the new file lacks the table " + ReadableText(table.table) +
        " that step " + std::to_string(step) + " made, below the version " +
        std::to_string(report.starting_version) + " it stores");
  }
  return Status();
}

}  // namespace dbupgrade::check
