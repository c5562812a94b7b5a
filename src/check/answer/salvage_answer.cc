/*
 * Words the outcome of a salvage twice from one FolderSalvage: as indented text for a person and
 * as JSON for tools. The text goes database by database: an outcome line, the damage found, and
 * what was done beside the file before the build. For a salvaged database it goes on to how the
 * file was read, what a sound copy lent and what came back into the tables. Both forms end with
 * the check of the folder afterwards, which other answer code words. The code here only reads the
 * results; the text helpers append whole lines to the one string their caller passes, so the order
 * of the calls is the order on the screen.
 */
#include "check/answer/salvage_answer.h"

#include <algorithm>

#include "check/answer/json_answer.h"
#include "check/answer/lines.h"
#include "check/answer/text_answer.h"
#include "check/inspect/readable_text.h"

namespace dbupgrade::check {
namespace {

using State = SalvageState;
using integrity::Soundness;

// An empty list gives an empty string, so callers test the list first and leave out a heading with
// nothing after it. Two paths "a" and "b" give "a, b".
std::string Joined(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) {
    text += (text.empty() ? "" : ", ") + path;
  }
  return text;
}

// What the salvage found wrong, as it says it before what it did.
std::string DamageText(const DatabaseSalvage& db) {
  // An empty result means that there is no damage to word, and AppendDatabase then prints no line
  // for it. The switch has no default, so a compiler that checks enum switches can point out a
  // value added later without a case.
  switch (db.found) {
    case Soundness::kDamaged:
      return "it was damaged: " + db.damage;
    case Soundness::kForeignJournal:
      return "the journal beside it belonged to another state of the file: "
             "rolled back, it would have left the file damaged (" +
             db.damage + ")";
    case Soundness::kNotADatabase:
      return "SQLite did not take it for a database: " + db.damage;
    case Soundness::kSound:
    case Soundness::kCannotBeRead:
      return "";
  }
  return "";
}

// What became of one database, in one line.
std::string SalvageLine(const DatabaseSalvage& db) {
  switch (db.state) {
    case State::kNotThere:
      return "not there";
    case State::kSound:
      return "sound; left as it is";
    case State::kSalvaged:
      return "salvaged; the damaged file as found is kept in " +
             db.damaged_copy;
    // These two states share one wording, and the reason after it comes from db.problem. The JSON
    // still gives the state itself under "outcome".
    case State::kNotSalvaged:
    case State::kCannotBeTaken:
      return "not salvaged: " + db.problem.why() + "; the file is as it was";
  }
  return "";
}

std::string Rows(std::int64_t rows) {
  return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

// The part on recovered rows is there even for 0 rows; the others appear only when their count is
// above zero. With 120 rows recovered, 3 put back and 1 page unreadable, the line after the name
// reads "120 rows recovered, 3 put back from lost_and_found, 1 page could not be read".
std::string TableLine(const salvage::TableSalvage& table) {
  std::string line = "  " + ReadableText(table.table) + ": " +
                     Rows(table.rows_recovered) + " recovered";
  if (table.rows_put_back > 0) {
    line += ", " + std::to_string(table.rows_put_back) +
            " put back from lost_and_found";
  }
  if (table.pages_unreadable > 0) {
    line += ", " + std::to_string(table.pages_unreadable) +
            (table.pages_unreadable == 1 ? " page" : " pages") +
            " could not be read";
  }
  if (table.pages_out_of_place > 0) {
    line += ", " + std::to_string(table.pages_out_of_place) +
            (table.pages_out_of_place == 1 ? " page" : " pages") +
            " of its tree held rows out of their place (another table's "
            "page, moved by the damage: its rows may stand in this table, "
            "and this table's of that place elsewhere)";
  }
  return line;
}

// Every table with --verbose; otherwise those where pages could not be
// read or rows were put back, and the others counted.
void AppendTables(const salvage::SalvageReport& report, Detail detail,
                  std::string* text) {
  std::int64_t other_tables = 0;
  std::int64_t other_rows = 0;
  // Remembers whether a table got a line of its own, because only then may the closing count speak
  // of "other" tables.
  bool listed = false;
  for (const salvage::TableSalvage& table : report.tables) {
    // A page out of place earns a table its line too. A table reaches the else branch only with no
    // unreadable page, which is what lets the closing count say that every page of them was read;
    // a new kind of trouble needs its test here as well.
    if (detail == Detail::kEveryRow || table.rows_put_back > 0 ||
        table.pages_unreadable > 0 || table.pages_out_of_place > 0) {
      AddLine(text, TableLine(table));
      listed = true;
    } else {
      ++other_tables;
      other_rows += table.rows_recovered;
    }
  }
  // With three uneventful tables of 10, 0 and 5 rows and none listed, this says "3 tables: 15 rows
  // recovered"; with one left over after a listed one, "1 other table: ". Under kEveryRow the
  // count stays 0 and the line is left out.
  if (other_tables > 0) {
    AddLine(text,
            "  " + std::to_string(other_tables) +
                (other_tables == 1 ? (listed ? " other table: " : " table: ")
                                   : (listed ? " other tables: " : " tables: ")) +
                Rows(other_rows) +
                " recovered, every page of them read "
                "(dbupgrade-check --salvage --verbose lists each)");
  }
  // Does not depend on the detail asked for: rows that stayed in lost_and_found are reported in
  // the grouped answer too.
  if (report.rows_left_lost > 0) {
    AddLine(text, "  lost_and_found: " + Rows(report.rows_left_lost) +
                      " left there, which could not be put back into a "
                      "table for certain (index entries among them)");
  }
}

// Names, readable, joined.
std::string ReadableNames(const std::vector<std::string>& names) {
  std::vector<std::string> readable;
  for (const std::string& name : names) readable.push_back(ReadableText(name));
  return Joined(readable);
}

// What the salvage did beside the file before it built anything: the
// unfinished files it removed, what it put back, what it left.
void AppendBeforeTheBuild(const DatabaseSalvage& db, std::string* text) {
  // Each removal has its own result, so one that failed is told with its reason and the rest are
  // still listed.
  for (const LeftoverCopyRemoval& copy : db.leftover_copies) {
    const std::string named = "the unfinished file " + copy.path + " (" +
                              std::to_string(copy.bytes) +
                              " bytes) that a stopped repair or salvage left";
    AddLine(text, copy.removed.ok() ? "  removed " + named
                                    : "  could not remove " + named + ": " +
                                          copy.removed.why());
  }
  // Here the search itself failed, so an empty list above does not show that no unfinished copy is
  // there.
  if (!db.leftover_copies_looked_for.ok()) {
    AddLine(text, "  cannot look for unfinished copies beside it: " +
                      db.leftover_copies_looked_for.why());
  }
  if (!db.put_back.empty()) {
    AddLine(text,
            "  put back beside it first what an earlier salvage had moved "
            "aside, the file being still the one it copied: " +
                Joined(db.put_back));
  }
  if (!db.left_behind.empty()) {
    AddLine(text,
            "  could not remove or move back what the salvage had "
            "begun: " +
                Joined(db.left_behind));
  }
}

// How the damaged file was read and what was set aside for the new one.
void AppendHowItWasRead(const DatabaseSalvage& db, std::string* text) {
  if (db.read_rolled_back) {
    AddLine(text,
            "  read as the rollback of its journal leaves it (the "
            "unfinished transaction of a program stopped while it wrote), "
            "not half written; the file and the journal themselves were "
            "not written");
  }
  if (!db.moved_aside.empty()) {
    // "unread" is dropped when the journal's rollback was used for the reading, since the file was
    // then read together with it. The first literal is made a std::string because two plain
    // literals cannot be joined with +.
    AddLine(text, std::string("  moved aside, ") +
                      (db.read_rolled_back ? "" : "unread, ") +
                      "so that nothing rolls into the new file: " +
                      Joined(db.moved_aside));
  }
  if (db.report.header_rebuilt.has_value()) {
    AddLine(text, "  its file header was rebuilt from its pages: " +
                      *db.report.header_rebuilt);
  }
}

// What a sound copy beside the file lent the new one.
void AppendWhatTheCopyLent(const DatabaseSalvage& db, std::string* text) {
  // Without a sound copy nothing was lent, so the lists of tables and indexes below are not looked
  // at.
  if (db.sound_copy.empty()) return;
  AddLine(text, "  the tables of the sound copy " + db.sound_copy +
                    " told where rows belong");
  if (!db.tables_made.empty()) {
    AddLine(text,
            "  tables of that copy that no row came back into, made "
            "empty: " +
                ReadableNames(db.tables_made));
  }
  if (!db.indexes_made.empty()) {
    AddLine(text, "  indexes of that copy made in the new file: " +
                      ReadableNames(db.indexes_made));
  }
  if (!db.indexes_not_made.empty()) {
    AddLine(text, "  indexes of that copy that could not be made: " +
                      Joined(db.indexes_not_made));
  }
}

// The outcome, the damage and the work beside the file are told for any state, so leftovers are
// reported even where nothing was salvaged.
void AppendDatabase(const DatabaseSalvage& db, Detail detail,
                    std::string* text) {
  AddLine(text, db.file + ": " + SalvageLine(db));
  if (const std::string damage = DamageText(db); !damage.empty()) {
    AddLine(text, "  " + damage);
  }
  AppendBeforeTheBuild(db, text);
  // What follows speaks of the new file and the recovery's report, which have a meaning only after
  // a salvage that went through.
  if (db.state != State::kSalvaged) return;
  AppendHowItWasRead(db, text);
  AppendWhatTheCopyLent(db, text);
  AppendTables(db.report, detail, text);
  if (db.report.index_entries_dropped > 0) {
    AddLine(text, "  " + std::to_string(db.report.index_entries_dropped) +
                      " index entries the recovery could not place, dropped: "
                      "an index is built from its table's rows");
  }
  // This does not take back the outcome: the line above still says salvaged, and this one adds the
  // reservation and its reason.
  if (!db.name_on_disk.ok()) {
    AddLine(text,
            "  the new file may not keep its name through a power cut "
            "yet: " +
                db.name_on_disk.why());
  }
}

// Takes no Detail: tools get each table with its counts, zeros included, where the grouped text
// would only count the uneventful ones.
Json TablesJson(const salvage::SalvageReport& report) {
  return JsonArray(report.tables, [](const salvage::TableSalvage& table) {
    return Json{{"table", JsonReadable(table.table)},
                {"rows_recovered", table.rows_recovered},
                {"rows_put_back", table.rows_put_back},
                {"pages_unreadable", table.pages_unreadable},
                {"pages_out_of_place", table.pages_out_of_place}};
  });
}

// Gives null for an empty text, so that a tool can tell "nothing to say" without comparing
// strings.
Json OptionalText(const std::string& text) {
  return text.empty() ? Json(nullptr) : JsonText(text);
}

Json DatabaseJson(const DatabaseSalvage& db) {
  // Guards the header and the tables: for a database that was not salvaged they are null and an
  // empty array, whatever the report holds. The keys stay the same for each state, so a reader
  // need not test whether they exist.
  const bool salvaged = db.state == State::kSalvaged;
  Json json = {
      {"file", JsonText(db.file)},
      {"outcome", NameOf(db.state)},
      {"found", integrity::NameOf(db.found)},
      {"damage", OptionalText(db.damage)},
      {"detail", OptionalText(db.problem.why())},
      {"damaged_copy", OptionalText(db.damaged_copy)},
      {"moved_aside", JsonArray(db.moved_aside, JsonText)},
      {"read_rolled_back", db.read_rolled_back},
      {"put_back", JsonArray(db.put_back, JsonText)},
      {"sound_copy", OptionalText(db.sound_copy)},
      {"tables_made", JsonArray(db.tables_made, JsonReadable)},
      {"indexes_made", JsonArray(db.indexes_made, JsonReadable)},
      {"indexes_not_made", JsonArray(db.indexes_not_made, JsonText)},
      {"index_entries_dropped", db.report.index_entries_dropped},
      {"header_rebuilt", salvaged && db.report.header_rebuilt
                             ? JsonText(*db.report.header_rebuilt)
                             : Json(nullptr)},
      {"tables", salvaged ? TablesJson(db.report) : Json::array()},
      {"rows_left_lost", db.report.rows_left_lost},
      {"left_behind", JsonArray(db.left_behind, JsonText)},
      {"leftover_copies",
       JsonArray(db.leftover_copies, [](const LeftoverCopyRemoval& copy) {
         Json removal = {{"file", JsonText(copy.path)},
                         {"bytes", copy.bytes},
                         {"removed", copy.removed.ok()}};
         // "problem" is there only where "removed" is false.
         if (!copy.removed.ok())
           removal["problem"] = JsonText(copy.removed.why());
         return removal;
       })}};
  // This key and the one for the name on disk are added only on failure; their absence means
  // success. Unlike the text, the JSON gives the latter whatever the state.
  if (!db.leftover_copies_looked_for.ok()) {
    json["leftover_copies_problem"] =
        JsonText(db.leftover_copies_looked_for.why());
  }
  if (!db.name_on_disk.ok()) {
    json["name_on_disk_problem"] = JsonText(db.name_on_disk.why());
  }
  return json;
}

}  // namespace

std::string TextSalvage(const FolderSalvage& salvage, Detail detail) {
  // With a folder that cannot be read there are no databases to go through, and TextReport answers
  // with the one line that says why.
  if (!salvage.folder_readable) {
    return TextReport(salvage.after, salvage.plan, salvage.advice);
  }
  std::string text;
  for (const DatabaseSalvage& db : salvage.databases) {
    AppendDatabase(db, detail, &text);
  }
  // A database that is not there counts as undamaged here. A single one that was salvaged, or
  // could not be, keeps the closing sentence out.
  const bool all_sound = std::all_of(
      salvage.databases.begin(), salvage.databases.end(),
      [](const DatabaseSalvage& db) {
        return db.state == State::kSound || db.state == State::kNotThere;
      });
  if (all_sound) {
    AddLine(&text, "nothing is damaged: the salvage changed nothing");
  }
  AddLine(&text, "after the salvage:");
  // Only the short answer follows, without the detailed findings, so the next step stands at the
  // end of the text.
  return text + TextShortAnswer(salvage.after, salvage.plan, salvage.advice);
}

// Has no branch for an unreadable folder: the check under "after" is given in either case.
// "status" is that of the salvage as a whole.
std::string JsonSalvage(const FolderSalvage& salvage) {
  return JsonLine(
      {{"folder", JsonText(salvage.folder)},
       {"salvage", JsonArray(salvage.databases, DatabaseJson)},
       {"after", JsonCheck(salvage.after, salvage.plan, salvage.advice)},
       {"status", salvage.ExitStatus()}});
}

}  // namespace dbupgrade::check
