/*
 * Replays upgrade statements in memory to work out which tables, columns and keyed rows they leave
 * behind. DeriveExpectedState puts the plain statements in step order and hands them one at a time
 * to Apply, which changes the state by the first parser that recognises the text. The parsers
 * share Scanner, a cursor that moves forward over one statement, and answer nullopt for another
 * form. Renames and deletions act on rows already collected, so the order of the statements
 * decides the result.
 */
#include "check/expected_state.h"

#include <algorithm>
#include <cctype>

namespace dbupgrade::check {
namespace {

// Reads a statement word by word.  Quoted texts are GBK bytes; no GBK trail
// byte is a quote or a comma, so a byte-wise scan finds their ends.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (at_ < text_.size() &&
           std::isspace(static_cast<unsigned char>(text_[at_])) != 0) {
      ++at_;
    }
  }

  // Consumes a keyword, matched without regard to case.
  bool Keyword(std::string_view word) {
    SkipBlanks();
    if (text_.size() - at_ < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(text_[at_ + i])) !=
          std::tolower(static_cast<unsigned char>(word[i]))) {
        return false;
      }
    }
    const std::size_t end = at_ + word.size();
    // The keyword has to be a whole word: "name" does not match the start of "names". Until this
    // test has passed, at_ has moved over blanks only, so a failed match consumes nothing of the
    // word.
    if (end < text_.size() && IsNameByte(text_[end])) return false;
    at_ = end;
    return true;
  }

  // Takes letters, digits and underscores, so "Holiday(ID" gives "Holiday" and leaves the
  // parenthesis unread.
  std::string Name() {
    SkipBlanks();
    const std::size_t start = at_;
    while (at_ < text_.size() && IsNameByte(text_[at_])) ++at_;
    return std::string(text_.substr(start, at_ - start));
  }

  bool Byte(char c) {
    SkipBlanks();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // One value of a VALUES list or a comparison: a quoted text with its
  // quotes, or anything up to the next comma, parenthesis or blank.
  std::string Literal() {
    SkipBlanks();
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '\'') {
      ++at_;
      while (at_ < text_.size()) {
        // The index moves past each byte as it is judged, so the closing quote belongs to the
        // result. In 'a''b' the second quote is followed by another and the scan goes on; the last
        // one ends it, and the result is all of 'a''b', the pair still doubled as written.
        if (text_[at_++] != '\'') continue;
        if (at_ < text_.size() && text_[at_] == '\'') {
          ++at_;  // a doubled quote inside the text
          continue;
        }
        break;
      }
    } else {
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != ')' &&
             text_[at_] != ';' &&
             std::isspace(static_cast<unsigned char>(text_[at_])) == 0) {
        ++at_;
      }
    }
    return std::string(text_.substr(start, at_ - start));
  }

 private:
  static bool IsNameByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Rows are matched with renames and deletions by exact string, so their table names are first
// brought to one case.
std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// "update T set name = 'new' where listid = N and name = 'old'"
struct Rename {
  std::string table;
  std::string list;
  std::string old_name;
  std::string new_name;
};

// The new name stands before the condition in the SQL, so it is read first. Both names keep their
// quotes, as the row keys do, so Apply can compare and store them unchanged.
std::optional<Rename> ParseRename(std::string_view sql) {
  Scanner scan(sql);
  Rename rename;
  if (!scan.Keyword("update")) return std::nullopt;
  rename.table = Lower(scan.Name());
  if (!scan.Keyword("set") || !scan.Keyword("name") || !scan.Byte('=')) {
    return std::nullopt;
  }
  rename.new_name = scan.Literal();
  if (!scan.Keyword("where") || !scan.Keyword("listid") || !scan.Byte('=')) {
    return std::nullopt;
  }
  rename.list = scan.Literal();
  if (!scan.Keyword("and") || !scan.Keyword("name") || !scan.Byte('=')) {
    return std::nullopt;
  }
  rename.old_name = scan.Literal();
  return rename;
}

// "delete from T where listid=N and name='X'"
std::optional<std::pair<std::string, std::vector<std::string>>> ParseDelete(
    std::string_view sql) {
  Scanner scan(sql);
  if (!scan.Keyword("delete") || !scan.Keyword("from")) return std::nullopt;
  std::string table = Lower(scan.Name());
  if (!scan.Keyword("where") || !scan.Keyword("listid") || !scan.Byte('=')) {
    return std::nullopt;
  }
  std::string list = scan.Literal();
  if (!scan.Keyword("and") || !scan.Keyword("name") || !scan.Byte('=')) {
    return std::nullopt;
  }
  return std::make_pair(table, std::vector<std::string>{list, scan.Literal()});
}

// A row whose first value is NULL takes its key from the next two values
// (a list column: its list and its caption); any other row is found by its
// first value, the table's key.
ExpectedRow RowOf(const InsertStatement& insert, std::int32_t step) {
  // For values(NULL,123,'x',5) the key is 123 and 'x' in columns 1 and 2; for values(7,'x') it is
  // 7 in column 0. With fewer than three values the first one stays the key, even if it is NULL.
  ExpectedRow row{Lower(insert.table), {0}, {insert.values.at(0)}, step};
  if (insert.values.at(0) == "NULL" && insert.values.size() >= 3) {
    row.key_columns = {1, 2};
    row.key = {insert.values[1], insert.values[2]};
  }
  return row;
}

void Apply(const CatalogueEntry& entry, ExpectedState* state) {
  const std::string_view sql = entry.statement;
  if (auto table = ParseCreatedTable(sql)) {
    state->tables.push_back({*table, entry.step});
  } else if (auto column = ParseAddedColumn(sql)) {
    state->columns.push_back({column->first, column->second, entry.step});
  } else if (auto insert = ParseInsert(sql)) {
    if (!insert->values.empty()) state->rows.push_back(RowOf(*insert, entry.step));
  } else if (auto rename = ParseRename(sql)) {
    // A renamed row keeps the step that inserted it. Only a key of two parts can equal this pair,
    // so key[1] exists whenever it is written.
    for (ExpectedRow& row : state->rows) {
      if (row.table == rename->table &&
          row.key == std::vector<std::string>{rename->list, rename->old_name}) {
        row.key[1] = rename->new_name;
      }
    }
  } else if (auto deleted = ParseDelete(sql)) {
    // Removes every matching row collected so far; one inserted by a later statement stays. Rows
    // keyed by a single value never match, since the deletion's key has two parts.
    std::erase_if(state->rows, [&](const ExpectedRow& row) {
      return row.table == deleted->first && row.key == deleted->second;
    });
  }
}

}  // namespace

std::optional<InsertStatement> ParseInsert(std::string_view sql) {
  Scanner scan(sql);
  InsertStatement insert;
  if (!scan.Keyword("insert") || !scan.Keyword("into")) return std::nullopt;
  insert.table = scan.Name();
  if (!scan.Keyword("values") || !scan.Byte('(')) return std::nullopt;
  // Reads at least one value, so a parsed insert never has an empty list.
  do {
    insert.values.push_back(scan.Literal());
  } while (scan.Byte(','));
  if (!scan.Byte(')')) return std::nullopt;
  return insert;
}

std::optional<std::string> ParseCreatedTable(std::string_view sql) {
  Scanner scan(sql);
  if (!scan.Keyword("create") || !scan.Keyword("table")) return std::nullopt;
  return scan.Name();
}

std::optional<std::pair<std::string, std::string>> ParseAddedColumn(
    std::string_view sql) {
  Scanner scan(sql);
  if (!scan.Keyword("alter") || !scan.Keyword("table")) return std::nullopt;
  std::string table = scan.Name();
  if (!scan.Keyword("add")) return std::nullopt;
  return std::make_pair(table, scan.Name());
}

ExpectedState DeriveExpectedState(
    std::span<const CatalogueEntry> catalogue,
    std::span<const CatalogueEntry> extra_statements) {
  std::vector<const CatalogueEntry*> statements;
  for (const auto* list : {&catalogue, &extra_statements}) {
    for (const CatalogueEntry& entry : *list) {
      if (entry.kind == CatalogueEntry::Kind::kStatement) {
        statements.push_back(&entry);
      }
    }
  }
  // The sort must be stable: where one step deletes a row and inserts it anew, a swap would let
  // the deletion remove the new row. Extra statements were collected last, so one of step 135
  // follows the catalogue's own of step 135 and comes before those of step 138.
  std::stable_sort(statements.begin(), statements.end(),
                   [](const CatalogueEntry* a, const CatalogueEntry* b) {
                     return a->step < b->step;
                   });
  ExpectedState state;
  for (const CatalogueEntry* entry : statements) Apply(*entry, &state);
  return state;
}

}  // namespace dbupgrade::check
