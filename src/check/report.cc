#include "check/report.h"

#include <cstdio>
#include <vector>

#include "check/readable_text.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

std::string Steps(const std::vector<std::int32_t>& steps) {
  if (steps.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < steps.size();) {
    std::size_t end = i;
    while (end + 1 < steps.size() && steps[end + 1] == steps[end] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(steps[i]);
    if (end > i) {
      text += '-';
      text += std::to_string(steps[end]);
    }
    i = end + 1;
  }
  text += " (";
  text += std::to_string(steps.size());
  text += " steps)";
  return text;
}

std::string RowKey(const ExpectedRow& row) {
  std::string key = row.table;
  for (const KeyPart& part : row.key) {
    key += ' ';
    key += ReadableText(part.value.AsSql());
  }
  return key;
}

const char* JournalNote(LeftoverJournal journal) {
  switch (journal) {
    case LeftoverJournal::kNone:
      return nullptr;
    case LeftoverJournal::kEmpty:
      return "an emptied journal lies beside it; the next open removes it";
    case LeftoverJournal::kUnfinished:
      return "the journal of a run that did not end lies beside it: the next "
             "open rolls that run's last transaction back, and this check "
             "shows the database as that leaves it";
  }
  return nullptr;
}

std::string DescribeVersion(const DatabaseReport& db) {
  std::string text =
      db.stored_version ? "version " + std::to_string(*db.stored_version)
                        : "no readable version (a run starts at " +
                              std::to_string(db.starting_version) + ")";
  if (db.product_version) {
    text += ", product version " + ReadableText(*db.product_version);
  }
  return text + "; target " + std::to_string(db.target_version);
}

void AppendDatabaseText(const DatabaseReport& db, std::string* out) {
  std::string& text = *out;
  switch (db.state) {
    case FileState::kMissing:
      text += db.file + ": not there\n";
      return;
    case FileState::kUnreadable:
      text += db.file + ": cannot be read: " + db.problem + "\n";
      return;
    case FileState::kReadable:
      break;
  }
  text += db.file + ": " + DescribeVersion(db) + "\n";
  if (const char* note = JournalNote(db.journal)) {
    text += "  " + std::string(note) + "\n";
  }
  if (db.log_bytes.has_value()) {
    text += "  read together with its write-ahead log " + db.file + "-wal (" +
            std::to_string(*db.log_bytes) + " bytes)\n";
  }
  text += "  steps a run of dbupgrade would take: " + Steps(db.pending_steps) +
          "\n";
  for (const ExpectedTable& table : db.missing_tables) {
    text += "  missing table " + table.table + " (step " +
            std::to_string(table.step) + ")\n";
  }
  for (const ExpectedColumn& column : db.missing_columns) {
    text += "  missing column " + column.table + "." + column.column +
            " (step " + std::to_string(column.step) + ")\n";
  }
  for (const ExpectedRow& row : db.missing_rows) {
    text += "  missing row " + RowKey(row) + " (step " +
            std::to_string(row.step) + ")\n";
  }
  for (const DuplicatedRow& duplicate : db.duplicated_rows) {
    text += "  row held " + std::to_string(duplicate.rowids.size()) + " times: " +
            RowKey(duplicate.row) + " (step " +
            std::to_string(duplicate.row.step) + ")\n";
  }
  for (const PositionClash& clash : db.position_clashes) {
    text += "  list " + std::to_string(clash.list) + ": position " +
            std::to_string(clash.position) + " held by";
    for (const std::string& name : clash.names) {
      text += " '";
      text += ReadableText(name);
      text += '\'';
    }
    text += "\n";
  }
}

std::string Summary(const FolderReport& report) {
  std::size_t missing = 0;
  std::size_t duplicated = 0;
  std::size_t clashes = 0;
  for (const DatabaseReport* db : {&report.main, &report.arbitrage}) {
    missing += db->missing_tables.size() + db->missing_columns.size() +
               db->missing_rows.size();
    duplicated += db->duplicated_rows.size();
    clashes += db->position_clashes.size();
  }
  static const char* const kVerdicts[] = {
      "everything the target version expects is there",
      "something is missing, duplicated or not yet upgraded",
      "a database cannot be read"};
  return "summary: " + std::string(kVerdicts[report.ExitStatus()]) + ": " +
         std::to_string(missing) + " missing, " + std::to_string(duplicated) +
         " duplicated, " + std::to_string(clashes) +
         " position clashes; main database pending steps: " +
         std::to_string(report.main.pending_steps.size()) + "\n";
}

std::string JsonString(std::string_view utf8) {
  std::string json = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

template <typename Item, typename ToJson>
std::string JsonArray(const std::vector<Item>& items, ToJson to_json) {
  std::string json = "[";
  for (const Item& item : items) {
    if (json.size() > 1) json += ',';
    json += to_json(item);
  }
  json += ']';
  return json;
}

// A row as a JSON object, with extra fields (each led by a comma) at its end.
std::string JsonRow(const ExpectedRow& row, const std::string& extra_fields) {
  std::string json = "{\"table\":";
  json += JsonString(row.table);
  json += ",\"key\":";
  json += JsonArray(row.key, [](const KeyPart& part) {
    return JsonString(ReadableText(part.value.AsSql()));
  });
  json += ",\"step\":";
  json += std::to_string(row.step);
  json += extra_fields;
  json += '}';
  return json;
}

std::string JsonDatabase(const DatabaseReport& db) {
  static const char* const kStates[] = {"missing", "unreadable", "readable"};
  std::string json = "{\"file\":";
  json += JsonString(db.file);
  json += ",\"state\":\"";
  json += kStates[static_cast<int>(db.state)];
  json += '"';
  if (db.state == FileState::kUnreadable) {
    json += ",\"problem\":";
    json += JsonString(db.problem);
  }
  if (db.state != FileState::kReadable) return json + "}";
  static const char* const kJournals[] = {"none", "emptied", "unfinished"};
  json += ",\"journal\":\"";
  json += kJournals[static_cast<int>(db.journal)];
  json += "\",\"log_bytes\":";
  json += db.log_bytes ? std::to_string(*db.log_bytes) : "null";
  json += ",\"stored_version\":";
  json += db.stored_version ? std::to_string(*db.stored_version) : "null";
  if (db.product_version) {
    json += ",\"product_version\":";
    json += JsonString(ReadableText(*db.product_version));
  }
  json += ",\"target_version\":";
  json += std::to_string(db.target_version);
  json += ",\"pending_steps\":";
  json += JsonArray(db.pending_steps,
                    [](std::int32_t step) { return std::to_string(step); });
  json += ",\"missing_tables\":";
  json += JsonArray(db.missing_tables, [](const ExpectedTable& table) {
    return "{\"table\":" + JsonString(table.table) +
           ",\"step\":" + std::to_string(table.step) + "}";
  });
  json += ",\"missing_columns\":";
  json += JsonArray(db.missing_columns, [](const ExpectedColumn& column) {
    return "{\"table\":" + JsonString(column.table) +
           ",\"column\":" + JsonString(column.column) +
           ",\"step\":" + std::to_string(column.step) + "}";
  });
  json += ",\"missing_rows\":";
  json += JsonArray(db.missing_rows,
                    [](const ExpectedRow& row) { return JsonRow(row, ""); });
  json += ",\"duplicated_rows\":";
  json += JsonArray(db.duplicated_rows, [](const DuplicatedRow& duplicate) {
    return JsonRow(duplicate.row,
                   ",\"count\":" + std::to_string(duplicate.rowids.size()));
  });
  json += ",\"position_clashes\":";
  json += JsonArray(db.position_clashes, [](const PositionClash& clash) {
    return "{\"list\":" + std::to_string(clash.list) +
           ",\"position\":" + std::to_string(clash.position) +
           ",\"names\":" + JsonArray(clash.names, [](const std::string& name) {
             return JsonString(ReadableText(name));
           }) + "}";
  });
  json += '}';
  return json;
}

}  // namespace

std::string TextReport(const FolderReport& report) {
  if (!report.folder_readable) {
    return "dbupgrade-check: " + report.folder + ": not a folder\n";
  }
  if (!report.not_understood.empty()) {
    return "dbupgrade-check: cannot tell what this statement of its own "
           "does, " + ReadableText(report.not_understood) + "\n";
  }
  std::string text;
  AppendDatabaseText(report.main, &text);
  AppendDatabaseText(report.arbitrage, &text);
  return text + Summary(report);
}

std::string JsonReport(const FolderReport& report) {
  std::string json = "{\"folder\":" + JsonString(report.folder) +
                     ",\"folder_readable\":" +
                     (report.folder_readable ? "true" : "false");
  if (!report.not_understood.empty()) {
    json += ",\"not_understood\":" +
            JsonString(ReadableText(report.not_understood));
  } else if (report.folder_readable) {
    json += ",\"databases\":[" + JsonDatabase(report.main) + "," +
            JsonDatabase(report.arbitrage) + "]";
  }
  return json + ",\"status\":" + std::to_string(report.ExitStatus()) + "}\n";
}

int Main(int argc, char** argv) {
  bool json = false;
  std::vector<std::string> folders;
  for (const std::string& argument : platform::ProgramArguments(argc, argv)) {
    if (argument == "--json") {
      json = true;
    } else {
      folders.push_back(argument);
    }
  }
  if (folders.size() > 1) {
    platform::WriteConsoleText("usage: dbupgrade-check [--json] [FOLDER]\n",
                               platform::Stream::kError);
    return 2;
  }
  const FolderReport report =
      CheckClientFolder(folders.empty() ? "." : folders[0]);
  const std::string text = json ? JsonReport(report) : TextReport(report);
  const bool report_written =
      json || (report.folder_readable && report.not_understood.empty());
  platform::WriteConsoleText(text, report_written ? platform::Stream::kOutput
                                                  : platform::Stream::kError);
  return report.ExitStatus();
}

}  // namespace dbupgrade::check
