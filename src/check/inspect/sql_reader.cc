#include "check/inspect/sql_reader.h"

#include <initializer_list>
#include <vector>

namespace dbupgrade::check {
namespace {

struct Token {
  enum class Kind : std::uint8_t {
    kWord,        // a keyword or a bare name, as written
    kQuotedName,  // "name", [name] or `name`, without its quotes
    kText,        // 'text', without its quotes
    kNumber,
    kPunctuation,  // one byte
    kEnd,
    kInvalid,  // text left open, a stray byte
  };
  Kind kind;
  std::string text;
};

bool IsAsciiLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// SQL takes every byte above ASCII as part of a name.
bool StartsWord(unsigned char c) {
  return IsAsciiLetter(c) || c == '_' || c >= 0x80;
}
bool ContinuesWord(unsigned char c) {
  return StartsWord(c) || IsDigit(c) || c == '$';
}
bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

// Splits a statement into tokens, the way SQL does.  Texts are GBK bytes:
// no GBK trail byte is a quote, so a quote byte always is one.
class Lexer {
 public:
  explicit Lexer(std::string_view sql) : sql_(sql) {}

  Token Next() {
    SkipBlanksAndComments();
    if (at_ >= sql_.size()) return {Token::Kind::kEnd, ""};
    const auto c = static_cast<unsigned char>(sql_[at_]);
    if (StartsWord(c)) return Word();
    if (IsDigit(c) || (c == '.' && at_ + 1 < sql_.size() &&
                       IsDigit(static_cast<unsigned char>(sql_[at_ + 1])))) {
      return Number();
    }
    switch (c) {
      case '\'':
        return Quoted(Token::Kind::kText, '\'');
      case '"':
        return Quoted(Token::Kind::kQuotedName, '"');
      case '`':
        return Quoted(Token::Kind::kQuotedName, '`');
      case '[':
        return Quoted(Token::Kind::kQuotedName, ']');
      default:
        ++at_;
        return {Token::Kind::kPunctuation, std::string(1, static_cast<char>(c))};
    }
  }

 private:
  void SkipBlanksAndComments() {
    for (;;) {
      while (at_ < sql_.size() &&
             IsBlank(static_cast<unsigned char>(sql_[at_]))) {
        ++at_;
      }
      if (sql_.substr(at_, 2) == "--") {
        const std::size_t end = sql_.find('\n', at_);
        at_ = end == std::string_view::npos ? sql_.size() : end + 1;
      } else if (sql_.substr(at_, 2) == "/*") {
        const std::size_t end = sql_.find("*/", at_ + 2);
        at_ = end == std::string_view::npos ? sql_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  Token Word() {
    const std::size_t start = at_;
    while (at_ < sql_.size() &&
           ContinuesWord(static_cast<unsigned char>(sql_[at_]))) {
      ++at_;
    }
    return {Token::Kind::kWord, std::string(sql_.substr(start, at_ - start))};
  }

  Token Number() {
    const std::size_t start = at_;
    const auto digits = [this] {
      while (at_ < sql_.size() &&
             IsDigit(static_cast<unsigned char>(sql_[at_]))) {
        ++at_;
      }
    };
    digits();
    if (at_ < sql_.size() && sql_[at_] == '.') {
      ++at_;
      digits();
    }
    if (at_ < sql_.size() && (sql_[at_] == 'e' || sql_[at_] == 'E')) {
      ++at_;
      if (at_ < sql_.size() && (sql_[at_] == '+' || sql_[at_] == '-')) ++at_;
      digits();
    }
    // "12abc" or "0x1F" is no number this reader knows.
    if (at_ < sql_.size() &&
        ContinuesWord(static_cast<unsigned char>(sql_[at_]))) {
      return {Token::Kind::kInvalid, std::string(sql_.substr(start, at_ + 1 - start))};
    }
    return {Token::Kind::kNumber, std::string(sql_.substr(start, at_ - start))};
  }

  // A quoted text or name; the closing quote written twice stands for one.
  Token Quoted(Token::Kind kind, char close) {
    const std::size_t start = at_;
    std::string content;
    ++at_;
    while (at_ < sql_.size()) {
      const char c = sql_[at_++];
      if (c != close) {
        content += c;
        continue;
      }
      if (close != ']' && at_ < sql_.size() && sql_[at_] == close) {
        content += c;
        ++at_;
        continue;
      }
      return {kind, std::move(content)};
    }
    return {Token::Kind::kInvalid, std::string(sql_.substr(start))};
  }

  std::string_view sql_;
  std::size_t at_ = 0;
};

// Joins message parts by appending: GCC 12 warns falsely on chains of
// std::string operator+ at -O3.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) joined.append(part);
  return joined;
}

bool SameWord(std::string_view a, std::string_view b) {
  return LowerCase(a) == LowerCase(b);
}

bool IsWord(const Token& token, std::string_view word) {
  return token.kind == Token::Kind::kWord && SameWord(token.text, word);
}

bool IsPunctuation(const Token& token, char c) {
  return token.kind == Token::Kind::kPunctuation && token.text[0] == c;
}

// Whether a column's definition, or a table constraint, holds a CHECK
// constraint or makes a generated column ("GENERATED ALWAYS AS (...)", or
// "AS (...)" alone): words outside its parentheses, where no expression is.
bool ChecksRows(const std::vector<Token>& definition) {
  int depth = 0;
  for (const Token& token : definition) {
    if (IsPunctuation(token, '(')) ++depth;
    if (IsPunctuation(token, ')')) --depth;
    if (depth == 0 && (IsWord(token, "check") || IsWord(token, "as") ||
                       IsWord(token, "generated"))) {
      return true;
    }
  }
  return false;
}

// A word that begins a column constraint: no type name holds one.
bool BeginsAConstraint(const Token& token) {
  for (const std::string_view word :
       {"constraint", "primary", "not", "null", "unique", "check", "default",
        "collate", "references", "generated", "as"}) {
    if (IsWord(token, word)) return true;
  }
  return false;
}

// Whether a column's definition is a type name (words, and sizes in one
// pair of parentheses), then at most DEFAULT with a number, a text or NULL.
// Anything else (NOT NULL, CHECK, REFERENCES, a generated column, a default
// worked out per row) may make SQLite look at the rows there.
bool Unconstrained(const std::vector<Token>& definition) {
  const std::size_t end = definition.size();
  std::size_t at = 0;
  while (at < end && definition[at].kind == Token::Kind::kWord &&
         !BeginsAConstraint(definition[at])) {
    ++at;
  }
  if (at < end && IsPunctuation(definition[at], '(')) {
    while (at < end && !IsPunctuation(definition[at], ')')) ++at;
    if (at == end) return false;
    ++at;
  }
  if (at == end) return true;
  if (!IsWord(definition[at++], "default")) return false;
  if (at < end && (IsPunctuation(definition[at], '-') ||
                   IsPunctuation(definition[at], '+'))) {
    ++at;
    if (at == end || definition[at].kind != Token::Kind::kNumber) return false;
  }
  if (at == end) return false;
  const Token& value = definition[at++];
  const bool literal = value.kind == Token::Kind::kNumber ||
                       value.kind == Token::Kind::kText ||
                       IsWord(value, "null");
  return literal && at == end;
}

std::string NormalisedNumber(std::string digits) {
  bool only_digits = !digits.empty();
  for (const char c : digits) only_digits = only_digits && IsDigit(static_cast<unsigned char>(c));
  if (!only_digits) return digits;
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// One statement, read token by token.  The first thing it cannot read ends
// the reading with a reason.
class Parser {
 public:
  explicit Parser(std::string_view sql) : lexer_(sql) { Advance(); }

  std::optional<SqlStatement> Statement() {
    std::optional<SqlStatement> statement;
    if (Keyword("create")) {
      statement = Create();
    } else if (Keyword("alter")) {
      statement = Alter();
    } else if (Keyword("insert")) {
      statement = Insert();
    } else if (Keyword("update")) {
      statement = Update();
    } else if (Keyword("delete")) {
      statement = Delete();
    } else if (Keyword("begin") || Keyword("commit") || Keyword("end") ||
               Keyword("rollback")) {
      statement = Transaction();
    } else if (token_.kind == Token::Kind::kEnd) {
      Fail("no statement");
    } else {
      Fail(Join({"a statement that begins with '", token_.text, "'"}));
    }
    if (!statement.has_value()) return std::nullopt;
    Punctuation(';');
    if (token_.kind != Token::Kind::kEnd) {
      Fail(Join({"more after the end of the statement: '", token_.text, "'"}));
      return std::nullopt;
    }
    return statement;
  }

  const std::string& failure() const { return failure_; }

 private:
  void Advance() { token_ = lexer_.Next(); }

  // Sets the reason, the first one only, and returns nothing for the caller
  // to pass on.
  std::nullopt_t Fail(const std::string& reason) {
    if (failure_.empty()) failure_ = reason;
    return std::nullopt;
  }

  bool Keyword(std::string_view word) {
    if (token_.kind != Token::Kind::kWord || !SameWord(token_.text, word)) {
      return false;
    }
    Advance();
    return true;
  }

  bool KeywordAmong(std::initializer_list<std::string_view> words) {
    for (const std::string_view word : words) {
      if (Keyword(word)) return true;
    }
    return false;
  }

  bool Punctuation(char c) {
    if (token_.kind != Token::Kind::kPunctuation || token_.text[0] != c) {
      return false;
    }
    Advance();
    return true;
  }

  bool Expect(std::string_view word) {
    if (Keyword(word)) return true;
    Fail(Join({"'", word, "' expected, found '", token_.text, "'"}));
    return false;
  }

  bool ExpectPunctuation(char c) {
    if (Punctuation(c)) return true;
    Fail(Join({"'", std::string_view(&c, 1), "' expected, found '", token_.text, "'"}));
    return false;
  }

  std::optional<std::string> Name(const char* what) {
    if (token_.kind != Token::Kind::kWord &&
        token_.kind != Token::Kind::kQuotedName) {
      return Fail(Join({what, " expected, found '", token_.text, "'"}));
    }
    std::string name = token_.text;
    Advance();
    return name;
  }

  // A table's name; one in another schema is refused, since the check
  // reads only the database's own.
  std::optional<std::string> TableName() {
    std::optional<std::string> name = Name("a table name");
    if (name.has_value() && token_.kind == Token::Kind::kPunctuation &&
        token_.text == ".") {
      return Fail("a table named with its schema");
    }
    return name;
  }

  std::optional<SqlValue> Value() {
    std::string sign;
    if (token_.kind == Token::Kind::kPunctuation &&
        (token_.text == "-" || token_.text == "+")) {
      sign = token_.text == "-" ? "-" : "";
      Advance();
      if (token_.kind != Token::Kind::kNumber) {
        return Fail("a number expected after a sign");
      }
    }
    SqlValue value;
    switch (token_.kind) {
      case Token::Kind::kNumber:
        value = {SqlValue::Kind::kNumber, sign + NormalisedNumber(token_.text)};
        break;
      case Token::Kind::kText:
        value = {SqlValue::Kind::kText, token_.text};
        break;
      case Token::Kind::kWord:
        if (!SameWord(token_.text, "null")) {
          return Fail(Join({"a value that is not a literal: '", token_.text, "'"}));
        }
        value = {SqlValue::Kind::kNull, ""};
        break;
      default:
        return Fail(Join({"a value that is not a literal: '", token_.text, "'"}));
    }
    Advance();
    return value;
  }

  // Reads a column's type and constraints, or a table constraint after its
  // first keyword, up to the comma or parenthesis that ends it, into
  // *definition.
  bool ReadDefinition(std::vector<Token>* definition) {
    int depth = 0;
    for (;;) {
      switch (token_.kind) {
        case Token::Kind::kEnd:
          if (depth == 0) return true;
          Fail("a parenthesis left open");
          return false;
        case Token::Kind::kInvalid:
          Fail(Join({"unreadable text: '", token_.text, "'"}));
          return false;
        case Token::Kind::kPunctuation:
          if (depth == 0 && (token_.text == "," || token_.text == ")" ||
                             token_.text == ";")) {
            return true;
          }
          if (token_.text == "(") ++depth;
          if (token_.text == ")") --depth;
          break;
        default:
          break;
      }
      definition->push_back(token_);
      Advance();
    }
  }

  std::optional<SqlStatement> Create() {
    if (KeywordAmong({"temp", "temporary"})) {
      return Fail("a temporary table, which no database file keeps");
    }
    if (!Keyword("table")) {
      return Fail(Join({"CREATE of something other than a table: '", token_.text, "'"}));
    }
    if (Keyword("if")) {
      if (!Expect("not") || !Expect("exists")) return std::nullopt;
    }
    CreateTable create;
    std::optional<std::string> table = TableName();
    if (!table.has_value()) return std::nullopt;
    create.table = *table;
    if (!ExpectPunctuation('(')) return std::nullopt;
    bool in_constraints = false;
    do {
      const bool check = Keyword("check");
      if (check ||
          KeywordAmong({"constraint", "primary", "unique", "foreign"})) {
        in_constraints = true;
        create.checks_rows = create.checks_rows || check;
      } else if (in_constraints) {
        return Fail("a column after the table's constraints");
      } else {
        std::optional<std::string> column = Name("a column name");
        if (!column.has_value()) return std::nullopt;
        create.columns.push_back(*column);
      }
      std::vector<Token> definition;
      if (!ReadDefinition(&definition)) return std::nullopt;
      create.checks_rows = create.checks_rows || ChecksRows(definition);
    } while (Punctuation(','));
    if (!ExpectPunctuation(')')) return std::nullopt;
    if (token_.kind == Token::Kind::kWord) {
      return Fail(Join({"table options the check does not know: '", token_.text, "'"}));
    }
    return create;
  }

  std::optional<SqlStatement> Alter() {
    if (!Expect("table")) return std::nullopt;
    AddColumn add;
    std::optional<std::string> table = TableName();
    if (!table.has_value()) return std::nullopt;
    add.table = *table;
    if (!Keyword("add")) {
      return Fail(Join({"ALTER TABLE other than ADD: '", token_.text, "'"}));
    }
    Keyword("column");
    std::optional<std::string> column = Name("a column name");
    if (!column.has_value()) return std::nullopt;
    add.column = *column;
    std::vector<Token> definition;
    if (!ReadDefinition(&definition)) return std::nullopt;
    add.unconstrained = Unconstrained(definition);
    return add;
  }

  std::optional<std::vector<std::string>> ColumnList() {
    std::vector<std::string> columns;
    do {
      std::optional<std::string> column = Name("a column name");
      if (!column.has_value()) return std::nullopt;
      columns.push_back(*column);
    } while (Punctuation(','));
    if (!ExpectPunctuation(')')) return std::nullopt;
    return columns;
  }

  std::optional<SqlStatement> Insert() {
    if (Keyword("or")) {
      return Fail("INSERT OR ..., whose effect depends on what is there");
    }
    if (!Expect("into")) return std::nullopt;
    InsertRows insert;
    std::optional<std::string> table = TableName();
    if (!table.has_value()) return std::nullopt;
    insert.table = *table;
    if (Punctuation('(')) {
      std::optional<std::vector<std::string>> columns = ColumnList();
      if (!columns.has_value()) return std::nullopt;
      insert.columns = std::move(*columns);
    }
    if (!Keyword("values")) {
      return Fail(Join({"INSERT without VALUES: '", token_.text, "'"}));
    }
    do {
      if (!ExpectPunctuation('(')) return std::nullopt;
      std::vector<SqlValue> row;
      do {
        std::optional<SqlValue> value = Value();
        if (!value.has_value()) return std::nullopt;
        row.push_back(std::move(*value));
      } while (Punctuation(','));
      if (!ExpectPunctuation(')')) return std::nullopt;
      if (!insert.columns.empty() && row.size() != insert.columns.size()) {
        return Fail("a row whose values do not match its column list");
      }
      insert.rows.push_back(std::move(row));
    } while (Punctuation(','));
    return insert;
  }

  std::optional<ColumnValue> Equality(const char* what) {
    std::optional<std::string> column = Name(what);
    if (!column.has_value() || !ExpectPunctuation('=')) return std::nullopt;
    std::optional<SqlValue> value = Value();
    if (!value.has_value()) return std::nullopt;
    return ColumnValue{*column, std::move(*value)};
  }

  // "WHERE column = value AND ...", or nothing.
  std::optional<std::vector<ColumnValue>> Where() {
    std::vector<ColumnValue> conditions;
    if (!Keyword("where")) return conditions;
    do {
      std::optional<ColumnValue> condition = Equality("a column name");
      if (!condition.has_value()) return std::nullopt;
      conditions.push_back(std::move(*condition));
    } while (Keyword("and"));
    return conditions;
  }

  std::optional<SqlStatement> Update() {
    if (Keyword("or")) {
      return Fail("UPDATE OR ..., whose effect depends on what is there");
    }
    UpdateRows update;
    std::optional<std::string> table = TableName();
    if (!table.has_value() || !Expect("set")) return std::nullopt;
    update.table = *table;
    do {
      std::optional<ColumnValue> assignment = Equality("a column name");
      if (!assignment.has_value()) return std::nullopt;
      update.assignments.push_back(std::move(*assignment));
    } while (Punctuation(','));
    std::optional<std::vector<ColumnValue>> where = Where();
    if (!where.has_value()) return std::nullopt;
    update.where = std::move(*where);
    return update;
  }

  std::optional<SqlStatement> Delete() {
    if (!Expect("from")) return std::nullopt;
    DeleteRows deletion;
    std::optional<std::string> table = TableName();
    if (!table.has_value()) return std::nullopt;
    deletion.table = *table;
    std::optional<std::vector<ColumnValue>> where = Where();
    if (!where.has_value()) return std::nullopt;
    deletion.where = std::move(*where);
    return deletion;
  }

  std::optional<SqlStatement> Transaction() {
    KeywordAmong({"deferred", "immediate", "exclusive"});
    if (Keyword("transaction") && token_.kind == Token::Kind::kWord &&
        !SameWord(token_.text, "to")) {
      Advance();  // the transaction's name
    }
    if (Keyword("to")) return Fail("ROLLBACK TO a savepoint");
    return TransactionControl{};
  }

  Lexer lexer_;
  Token token_{Token::Kind::kEnd, ""};
  std::string failure_;
};

}  // namespace

std::string SqlValue::AsSql() const {
  switch (kind) {
    case Kind::kNull:
      return "NULL";
    case Kind::kNumber:
      return text;
    case Kind::kText:
      break;
  }
  std::string literal = "'";
  for (const char c : text) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  return literal + "'";
}

std::string LowerCase(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::optional<SqlStatement> ReadSqlStatement(std::string_view sql,
                                             std::string* not_understood) {
  Parser parser(sql);
  std::optional<SqlStatement> statement = parser.Statement();
  if (!statement.has_value()) *not_understood = parser.failure();
  return statement;
}

}  // namespace dbupgrade::check
