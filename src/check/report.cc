#include "check/report.h"

#include <cstdio>
#include <vector>

#include "common/gbk.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

void AppendUtf8(char32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    *out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *out += static_cast<char>(0xC0 | (code_point >> 6));
    *out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (code_point >> 12));
    *out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

void AppendEscapedByte(unsigned char byte, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0xF];
}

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
  for (const std::string& value : row.key) {
    key += ' ';
    key += GbkToUtf8(value);
  }
  return key;
}

std::string DescribeVersion(const DatabaseReport& db) {
  std::string text =
      db.stored_version ? "version " + std::to_string(*db.stored_version)
                        : "no readable version (a run starts at " +
                              std::to_string(db.starting_version) + ")";
  if (db.product_version) {
    text += ", product version " + GbkToUtf8(*db.product_version);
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
    text += "  row held " + std::to_string(duplicate.count) + " times: " +
            RowKey(duplicate.row) + " (step " +
            std::to_string(duplicate.row.step) + ")\n";
  }
  for (const PositionClash& clash : db.position_clashes) {
    text += "  list " + std::to_string(clash.list) + ": position " +
            std::to_string(clash.position) + " held by";
    for (const std::string& name : clash.names) {
      text += " '";
      text += GbkToUtf8(name);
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
  json += JsonArray(row.key, [](const std::string& value) {
    return JsonString(GbkToUtf8(value));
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
  json += ",\"stored_version\":";
  json += db.stored_version ? std::to_string(*db.stored_version) : "null";
  if (db.product_version) {
    json += ",\"product_version\":";
    json += JsonString(GbkToUtf8(*db.product_version));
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
                   ",\"count\":" + std::to_string(duplicate.count));
  });
  json += ",\"position_clashes\":";
  json += JsonArray(db.position_clashes, [](const PositionClash& clash) {
    return "{\"list\":" + std::to_string(clash.list) +
           ",\"position\":" + std::to_string(clash.position) +
           ",\"names\":" + JsonArray(clash.names, [](const std::string& name) {
             return JsonString(GbkToUtf8(name));
           }) + "}";
  });
  json += '}';
  return json;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  std::string utf8;
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    const auto lead = static_cast<unsigned char>(gbk[i]);
    if (lead < 0x80) {
      utf8 += static_cast<char>(lead);
      continue;
    }
    bool known = false;
    if (i + 1 < gbk.size()) {
      const auto code = static_cast<std::uint16_t>(
          (lead << 8) | static_cast<unsigned char>(gbk[i + 1]));
      for (const GbkCode& entry : kGbkCodes) {
        if (entry.gbk != code) continue;
        AppendUtf8(entry.code_point, &utf8);
        known = true;
        ++i;
        break;
      }
    }
    if (!known) AppendEscapedByte(lead, &utf8);
  }
  return utf8;
}

std::string TextReport(const FolderReport& report) {
  if (!report.folder_readable) {
    return "dbupgrade-check: " + report.folder + ": not a folder\n";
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
  if (report.folder_readable) {
    json += ",\"databases\":[" + JsonDatabase(report.main) + "," +
            JsonDatabase(report.arbitrage) + "]";
  }
  return json + ",\"status\":" + std::to_string(report.ExitStatus()) + "}\n";
}

int Main(int argc, char** argv) {
  bool json = false;
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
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
  platform::WriteConsoleText(text, report.folder_readable || json
                                       ? platform::Stream::kOutput
                                       : platform::Stream::kError);
  return report.ExitStatus();
}

}  // namespace dbupgrade::check
