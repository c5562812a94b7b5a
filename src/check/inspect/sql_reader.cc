#include "check/inspect/sql_reader.h"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "common/sql_quoting.h"

namespace dbupgrade::check {
namespace {

struct Token {
  enum class Kind : std::uint8_t {
    kWord,  // a keyword or a bare name, as written
    kText,  // 'text', without its quotes
    kNumber,
    kPunctuation,  // one byte
    kEnd,
    kInvalid,  // text left open, a stray byte
    // What the catalogues never write; its text says what it is.
    kRefused,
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

// Joins message parts by appending: GCC 12 warns falsely on chains of
// std::string operator+ at -O3.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) joined.append(part);
  return joined;
}

// Splits a statement into tokens, the way SQL does, as far as the
// catalogues go.  Texts are GBK bytes: no GBK trail byte is a quote, so a
// quote byte always is one.
class Lexer {
 public:
  explicit Lexer(std::string_view sql) : sql_(sql) {}

  Token Next() {
    SkipBlanks();
    if (at_ >= sql_.size()) return {Token::Kind::kEnd, ""};
    if (sql_.substr(at_, 2) == "--" || sql_.substr(at_, 2) == "/*") {
      return {Token::Kind::kRefused, "a comment"};
    }
    const auto c = static_cast<unsigned char>(sql_[at_]);
    if (StartsWord(c)) return Word();
    if (IsDigit(c)) return Number();
    switch (c) {
      case '\'':
        return Text();
      case '"':
      case '`':
      case '[':
        return {Token::Kind::kRefused,
                Join({"a quoted name: ", sql_.substr(at_, 1), "..."})};
      default:
        ++at_;
        return {Token::Kind::kPunctuation, std::string(1, static_cast<char>(c))};
    }
  }

 private:
  void SkipBlanks() {
    while (at_ < sql_.size() && IsBlank(static_cast<unsigned char>(sql_[at_]))) {
      ++at_;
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
    // "12abc", "0x1F" or "1e5" is no number this reader knows.
    if (at_ < sql_.size() &&
        ContinuesWord(static_cast<unsigned char>(sql_[at_]))) {
      return {Token::Kind::kInvalid, std::string(sql_.substr(start, at_ + 1 - start))};
    }
    return {Token::Kind::kNumber, std::string(sql_.substr(start, at_ - start))};
  }

  // A quoted text.  No catalogue text holds a quote, so a quote written
  // twice inside one is refused rather than read.
  Token Text() {
    const std::size_t start = at_++;
    const std::size_t close = sql_.find('\'', at_);
    if (close == std::string_view::npos) {
      return {Token::Kind::kInvalid, std::string(sql_.substr(start))};
    }
    at_ = close + 1;
    if (at_ < sql_.size() && sql_[at_] == '\'') {
      return {Token::Kind::kRefused, "a quote written twice inside a text"};
    }
    return {Token::Kind::kText, std::string(sql_.substr(start + 1, close - start - 1))};
  }

  std::string_view sql_;
  std::size_t at_ = 0;
};

bool SameWord(std::string_view a, std::string_view b) {
  return LowerCase(a) == LowerCase(b);
}

bool IsWord(const Token& token, std::string_view word) {
  return token.kind == Token::Kind::kWord && SameWord(token.text, word);
}

bool IsPunctuation(const Token& token, char c) {
  return token.kind == Token::Kind::kPunctuation && token.text[0] == c;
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

// "016": a number written with a zero in front, which would have to be
// read as 16 to compare with what a database holds.
bool LeadingZero(const std::string& number) {
  return number.size() > 1 && number[0] == '0' &&
         IsDigit(static_cast<unsigned char>(number[1]));
}

// The value of a number written without a fraction, when 64 bits hold it.
std::optional<std::int64_t> IntegerOf(const std::string& sign,
                                      const std::string& digits) {
  std::int64_t value = 0;
  for (const char digit : digits) {
    if (!IsDigit(static_cast<unsigned char>(digit))) return std::nullopt;
    const int next = digit - '0';
    if (value > (std::numeric_limits<std::int64_t>::max() - next) / 10) {
      return std::nullopt;
    }
    value = value * 10 + next;
  }
  return sign == "-" ? -value : value;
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
    } else if (KeywordAmong({"begin", "commit", "rollback"})) {
      statement = Transaction();
    } else if (token_.kind == Token::Kind::kEnd) {
      Fail("no statement");
    } else {
      Fail(Join({"a statement that begins with '", token_.text, "'"}));
    }
    if (!statement.has_value() || !AtEnd()) return std::nullopt;
    return statement;
  }

  const std::string& failure() const { return failure_; }

 private:
  // Whether the statement ends here, with or without its ";", and was read
  // to the end without a fault.
  bool AtEnd() {
    Punctuation(';');
    if (token_.kind != Token::Kind::kEnd) {
      Fail(Join({"more after the end of the statement: '", token_.text, "'"}));
    }
    // A refused token may have been skipped over, as in a column's type.
    return failure_.empty();
  }

  void Advance() {
    token_ = lexer_.Next();
    if (token_.kind == Token::Kind::kRefused) Fail(token_.text);
  }

  // Sets the reason, the first one only, and returns nothing for the caller
  // to pass on.
  std::nullopt_t Fail(const std::string& reason) {
    if (failure_.empty()) failure_ = reason;
    return std::nullopt;
  }

  // The same, for a part that answers with a Result: the failure it passes
  // on is the first reason.
  Status Refuse(const std::string& reason) {
    Fail(reason);
    return Status::Failure(failure_);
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
    if (token_.kind != Token::Kind::kWord) {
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
    if (token_.kind == Token::Kind::kPunctuation && token_.text == "-") {
      sign = "-";
      Advance();
      if (token_.kind != Token::Kind::kNumber) {
        return Fail("a number expected after a sign");
      }
    }
    SqlValue value;
    switch (token_.kind) {
      case Token::Kind::kNumber:
        if (LeadingZero(token_.text)) return Fail("a number with a leading zero");
        value = {SqlValue::Kind::kNumber, sign + token_.text,
                 IntegerOf(sign, token_.text)};
        break;
      case Token::Kind::kText:
        value = {SqlValue::Kind::kText, token_.text, std::nullopt};
        break;
      case Token::Kind::kWord:
        if (!SameWord(token_.text, "null")) {
          return Fail(Join({"a value that is not a literal: '", token_.text, "'"}));
        }
        value = {SqlValue::Kind::kNull, "", std::nullopt};
        break;
      case Token::Kind::kPunctuation:
      case Token::Kind::kEnd:
      case Token::Kind::kInvalid:
      case Token::Kind::kRefused:
        return Fail(Join({"a value that is not a literal: '", token_.text, "'"}));
    }
    Advance();
    return value;
  }

  // Reads a column's type and constraints, or a table constraint after its
  // first keyword, up to the comma or parenthesis that ends it.
  Result<std::vector<Token>> ReadDefinition() {
    std::vector<Token> definition;
    int depth = 0;
    for (;;) {
      switch (token_.kind) {
        case Token::Kind::kEnd:
          if (depth == 0) return definition;
          return Refuse("a parenthesis left open");
        case Token::Kind::kInvalid:
          return Refuse(Join({"unreadable text: '", token_.text, "'"}));
        case Token::Kind::kRefused:
          // Advance gave its reason when it read it.
          return Refuse(token_.text);
        case Token::Kind::kPunctuation:
          if (depth == 0 && (token_.text == "," || token_.text == ")" ||
                             token_.text == ";")) {
            return definition;
          }
          if (token_.text == "(") ++depth;
          if (token_.text == ")") --depth;
          break;
        case Token::Kind::kWord:
        case Token::Kind::kText:
        case Token::Kind::kNumber:
          break;
      }
      definition.push_back(token_);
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
    if (Keyword("if")) return Fail("CREATE TABLE IF NOT EXISTS");
    CreateTable create;
    std::optional<std::string> table = TableName();
    if (!table.has_value()) return std::nullopt;
    create.table = *table;
    if (!ExpectPunctuation('(')) return std::nullopt;
    do {
      if (KeywordAmong({"check", "constraint", "primary", "unique", "foreign"})) {
        return Fail("a constraint of the table's own");
      }
      std::optional<std::string> column = Name("a column name");
      if (!column.has_value()) return std::nullopt;
      create.columns.push_back(*column);
      if (!ReadDefinition().ok()) return std::nullopt;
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
    if (Keyword("column")) return Fail("ADD COLUMN, where ADD is enough");
    std::optional<std::string> column = Name("a column name");
    if (!column.has_value()) return std::nullopt;
    add.column = *column;
    const Result<std::vector<Token>> definition = ReadDefinition();
    if (!definition.ok()) return std::nullopt;
    add.unconstrained = Unconstrained(*definition);
    return add;
  }

  std::optional<SqlStatement> Insert() {
    if (Keyword("or")) {
      return Fail("INSERT OR ..., whose effect depends on what is there");
    }
    if (!Expect("into")) return std::nullopt;
    InsertRow insert;
    std::optional<std::string> table = TableName();
    if (!table.has_value()) return std::nullopt;
    insert.table = *table;
    if (token_.kind == Token::Kind::kPunctuation && token_.text == "(") {
      return Fail("INSERT with a column list");
    }
    if (!Keyword("values")) {
      return Fail(Join({"INSERT without VALUES: '", token_.text, "'"}));
    }
    if (!ExpectPunctuation('(')) return std::nullopt;
    do {
      std::optional<SqlValue> value = Value();
      if (!value.has_value()) return std::nullopt;
      insert.values.push_back(std::move(*value));
    } while (Punctuation(','));
    if (!ExpectPunctuation(')')) return std::nullopt;
    if (token_.kind == Token::Kind::kPunctuation && token_.text == ",") {
      return Fail("INSERT of more than one row");
    }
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
    std::optional<ColumnValue> assignment = Equality("a column name");
    if (!assignment.has_value()) return std::nullopt;
    update.assignments.push_back(std::move(*assignment));
    if (token_.kind == Token::Kind::kPunctuation && token_.text == ",") {
      return Fail("UPDATE that sets more than one column");
    }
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

  // BEGIN, COMMIT or ROLLBACK, each followed by TRANSACTION and nothing
  // else: no kind of transaction, no name, no savepoint.
  std::optional<SqlStatement> Transaction() {
    if (!Expect("transaction")) return std::nullopt;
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
  return SqlTextLiteral(text);
}

std::string LowerCase(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string TableOf(const SqlStatement& statement) {
  return std::visit(
      [](const auto& read) -> std::string {
        if constexpr (requires { read.table; }) {
          return read.table;
        } else {
          return "";
        }
      },
      statement);
}

bool ChangesRows(const SqlStatement& statement) {
  return std::holds_alternative<InsertRow>(statement) ||
         std::holds_alternative<UpdateRows>(statement) ||
         std::holds_alternative<DeleteRows>(statement);
}

Result<SqlStatement> ReadSqlStatement(std::string_view sql) {
  Parser parser(sql);
  std::optional<SqlStatement> statement = parser.Statement();
  if (!statement.has_value()) return Status::Failure(parser.failure());
  return std::move(*statement);
}

}  // namespace dbupgrade::check
