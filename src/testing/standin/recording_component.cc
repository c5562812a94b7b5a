// A stand-in for the client's database component, for tests: it records
// every call the program makes and answers from a script.  The same source
// builds as a Linux shared library and, with clang, as a DLL in Microsoft's
// C++ ABI for 32-bit and 64-bit Windows, the way the client's own component
// is built, so that the program's calls through the interface can be
// compared across all three.  On Windows it uses kernel32 only: no C
// runtime, no exceptions, no static constructors (it is linked without an
// entry point).
//
// In the working directory it reads standin-script.txt, one directive a
// line, texts as hex ("-" for an empty one):
//   open RESULT                          results of successive Open calls
//   fail SQL                             Execute refuses this statement
//   query SQL RESULT HANDS_OUT ERROR_ROW  a query's answer; ERROR_ROW is the
//                                        row whose MoveNext fails, or -1
//   row CELL CELL ...                    a row of the query above
// and appends one line a call to standin-calls.log.
#include "orvexdb/orvexdb.h"

#if defined(_WIN32)
extern "C" {
__declspec(dllimport) void* __stdcall CreateFileA(const char*, unsigned long,
                                                  unsigned long, void*,
                                                  unsigned long, unsigned long,
                                                  void*);
__declspec(dllimport) int __stdcall ReadFile(void*, void*, unsigned long,
                                             unsigned long*, void*);
__declspec(dllimport) int __stdcall WriteFile(void*, const void*,
                                              unsigned long, unsigned long*,
                                              void*);
__declspec(dllimport) int __stdcall CloseHandle(void*);

// What the compiler may call on its own without a C runtime.
int _purecall() { return 0; }
void* memset(void* destination, int value, decltype(sizeof 0) size) {
  auto* bytes = static_cast<unsigned char*>(destination);
  for (decltype(sizeof 0) i = 0; i < size; ++i) {
    bytes[i] = static_cast<unsigned char>(value);
  }
  return destination;
}
void* memcpy(void* destination, const void* source, decltype(sizeof 0) size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  for (decltype(sizeof 0) i = 0; i < size; ++i) to[i] = from[i];
  return destination;
}
#if defined(_M_IX86)
int _fltused = 0;
#endif
}
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Script bytes beyond this are not read. Script.text has one byte more, so that even a full buffer
// can be terminated.
constexpr unsigned kScriptSize = 1 << 16;
// Directives past these limits are ignored by ReadDirective, as are the cells of a row after its
// fourth.
constexpr unsigned kMaxQueries = 16;
constexpr unsigned kMaxRows = 64;
constexpr unsigned kMaxCells = 4;
constexpr unsigned kMaxFailures = 64;
constexpr unsigned kMaxOpens = 8;

// --- Files ---------------------------------------------------------------

#if defined(_WIN32)
unsigned ReadWholeFile(const char* name, char* buffer, unsigned size) {
  void* file = CreateFileA(name, 0x80000000UL /* GENERIC_READ */,
                           1 /* FILE_SHARE_READ */, nullptr,
                           3 /* OPEN_EXISTING */, 0x80, nullptr);
  // CreateFileA reports failure as the handle value -1, not as null. A missing script thus reads
  // as zero bytes.
  if (file == reinterpret_cast<void*>(-1)) return 0;
  unsigned long total = 0;
  unsigned long got = 0;
  // ReadFile may hand over less than was asked for, so reading goes on until the buffer is full, a
  // call fails, or a call succeeds with zero bytes, which marks the end of the file.
  while (total < size &&
         ReadFile(file, buffer + total, size - total, &got, nullptr) != 0 &&
         got > 0) {
    total += got;
  }
  CloseHandle(file);
  return static_cast<unsigned>(total);
}

void AppendToFile(const char* name, const char* bytes, unsigned size) {
  // Append access without general write access makes Windows put the bytes at the current end of
  // the file. Opening and closing for each line means that lines already logged do not depend on
  // how the process ends.
  void* file = CreateFileA(name, 4 /* FILE_APPEND_DATA */,
                           1 /* FILE_SHARE_READ */, nullptr,
                           4 /* OPEN_ALWAYS */, 0x80, nullptr);
  if (file == reinterpret_cast<void*>(-1)) return;
  unsigned long written = 0;
  WriteFile(file, bytes, size, &written, nullptr);
  CloseHandle(file);
}
#else
unsigned ReadWholeFile(const char* name, char* buffer, unsigned size) {
  const int file = open(name, O_RDONLY);
  if (file < 0) return 0;
  unsigned total = 0;
  ssize_t got = 0;
  // A short count is normal for read, so the loop continues; 0 (end of file) or -1 (error) ends
  // it, and what was read so far is kept.
  while (total < size && (got = read(file, buffer + total, size - total)) > 0) {
    total += static_cast<unsigned>(got);
  }
  close(file);
  return total;
}

void AppendToFile(const char* name, const char* bytes, unsigned size) {
  const int file = open(name, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (file < 0) return;
  if (write(file, bytes, size) < 0) {
  }
  close(file);
}
#endif

// --- One log line ----------------------------------------------------------

class Line {
 public:
  // Returns the line itself, so that a whole entry can be built and written in one expression on a
  // temporary Line.
  Line& Text(const char* text) {
    while (*text != '\0') Put(*text++);
    return *this;
  }
  // 32-bit arithmetic only: 64-bit division is a C runtime call on x86.
  Line& Number(int value) {
    // Ten digits are the most a 32-bit magnitude needs; the sign goes straight to the line and not
    // through this array.
    char digits[12];
    unsigned count = 0;
    // Negating in unsigned arithmetic also gives the right magnitude for the lowest int, whose
    // negation would overflow as an int.
    unsigned magnitude = value < 0 ? 0U - static_cast<unsigned>(value)
                                   : static_cast<unsigned>(value);
    // Digits come out lowest first, 305 as 5, 0, 3, and are put into the line in reverse. Testing
    // at the end of the loop lets zero yield one digit.
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) Put('-');
    while (count > 0) Put(digits[--count]);
    return *this;
  }
  // Writes text in the form DecodeHex reads: "A" becomes 41 and an empty text becomes "-", so that
  // an empty value still shows in the log.
  Line& Hex(const char* bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (*bytes == '\0') Put('-');
    for (; *bytes != '\0'; ++bytes) {
      // Without the cast a byte above 0x7F could be negative where char is signed, and the shift
      // below would index outside kDigits.
      const auto byte = static_cast<unsigned char>(*bytes);
      Put(kDigits[byte >> 4]);
      Put(kDigits[byte & 0xF]);
    }
    return *this;
  }
  void Write() {
    Put('\n');
    AppendToFile("standin-calls.log", buffer_, size_);
  }

 private:
  void Put(char c) {
    // Bytes that no longer fit are dropped, so an overlong entry is cut off instead of running
    // past the buffer.
    if (size_ < sizeof buffer_) buffer_[size_++] = c;
  }
  // Below a page, so that no stack probe (a C runtime function) is needed.
  char buffer_[3072];
  unsigned size_ = 0;
};

// --- The script ------------------------------------------------------------

struct Query {
  const char* sql;
  int result;
  bool hands_out;
  // Counted from 0 within this query's own rows, not within script.cells.
  int error_row;
  // A query's rows are one unbroken stretch of script.cells. If the first query has two rows and
  // the second has one, they hold first_row 0 with row_count 2, and first_row 2 with row_count 1.
  unsigned first_row;
  unsigned row_count;
};

// The one parsed script, shared by all databases and record sets. Queries, failures and cells
// point into decoded, whose contents are neither moved nor freed, so these pointers hold for as
// long as the component is loaded.
struct Script {
  bool loaded;
  char text[kScriptSize + 1];
  // DecodeHex appends here without a bounds check. That holds because a word of 2n digits becomes
  // n bytes and a terminator, never more than the word and its separator took up in text, which is
  // as large.
  char decoded[kScriptSize];
  unsigned decoded_size;
  int opens[kMaxOpens];
  unsigned open_count;
  // Shared by all databases: the scripted results are used up in the order of the Open calls,
  // whichever database receives them.
  unsigned opens_used;
  const char* failures[kMaxFailures];
  unsigned failure_count;
  Query queries[kMaxQueries];
  unsigned query_count;
  // An entry stays null where a row has fewer than four cells; RecordSet::Cell turns that into an
  // empty text.
  const char* cells[kMaxRows][kMaxCells];
  unsigned row_count;
};

constinit Script script{};  // nothing runs before the first call

bool Equal(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  // The loop stops at the first difference or at the end of a, so the texts are equal only if both
  // stand at their terminator here.
  return *a == *b;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Only lower-case digits are recognised; any other character counts as 0.
  return 0;
}

// The next space-separated word of a line, cut off in place.
char* NextWord(char** cursor) {
  char* word = *cursor;
  while (**cursor != '\0' && **cursor != ' ') ++*cursor;
  // At the end of the line the cursor stays on the terminator, so further calls return empty
  // words. Two spaces in a row also give an empty word.
  if (**cursor == ' ') *(*cursor)++ = '\0';
  return word;
}

// Appends the decoded text and its terminator to script.decoded and returns where it begins: 4142
// gives "AB". A last digit without a partner is dropped.
const char* DecodeHex(const char* hex) {
  char* start = script.decoded + script.decoded_size;
  if (!Equal(hex, "-")) {
    for (; hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
      script.decoded[script.decoded_size++] =
          static_cast<char>(HexValue(hex[0]) * 16 + HexValue(hex[1]));
    }
  }
  script.decoded[script.decoded_size++] = '\0';
  return start;
}

// Stops at the first character that is not a digit and yields 0 if there is none, so a number left
// out of a directive reads as 0. GetInt uses it on cells too.
int DecodeNumber(const char* text) {
  const bool negative = *text == '-';
  if (negative) ++text;
  int value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
  return negative ? -value : value;
}

// Cuts the line into words in place, so a line can be read once only. Unknown directives are
// ignored, and a row before the first query has nothing to belong to and is dropped.
void ReadDirective(char* line) {
  char* cursor = line;
  const char* kind = NextWord(&cursor);
  if (Equal(kind, "open") && script.open_count < kMaxOpens) {
    script.opens[script.open_count++] = DecodeNumber(NextWord(&cursor));
  } else if (Equal(kind, "fail") && script.failure_count < kMaxFailures) {
    script.failures[script.failure_count++] = DecodeHex(NextWord(&cursor));
  } else if (Equal(kind, "query") && script.query_count < kMaxQueries) {
    Query& query = script.queries[script.query_count++];
    query.sql = DecodeHex(NextWord(&cursor));
    query.result = DecodeNumber(NextWord(&cursor));
    query.hands_out = DecodeNumber(NextWord(&cursor)) != 0;
    query.error_row = DecodeNumber(NextWord(&cursor));
    // The rows that follow are stored from the next free place on, which is why a query's rows
    // must come directly after it.
    query.first_row = script.row_count;
  } else if (Equal(kind, "row") && script.query_count > 0 &&
             script.row_count < kMaxRows) {
    for (unsigned cell = 0; cell < kMaxCells && *cursor != '\0'; ++cell) {
      script.cells[script.row_count][cell] = DecodeHex(NextWord(&cursor));
    }
    ++script.row_count;
    ++script.queries[script.query_count - 1].row_count;
  }
}

void LoadScript() {
  if (script.loaded) return;
  // Set before reading, so a missing script is not looked for again: the component then runs with
  // no directives.
  script.loaded = true;
  const unsigned size =
      ReadWholeFile("standin-script.txt", script.text, kScriptSize);
  script.text[size] = '\0';
  char* line = script.text;
  // Going up to and including size reaches the terminator written above, so a last line without a
  // newline is read as well.
  for (unsigned i = 0; i <= size; ++i) {
    if (script.text[i] != '\n' && script.text[i] != '\0') continue;
    script.text[i] = '\0';
    if (*line != '\0') ReadDirective(line);
    line = script.text + i + 1;
  }
}

// --- The interface ---------------------------------------------------------

class RecordSet final : public orvexdb::RecordSet {
 public:
  void Start(const Query* query) {
    query_ = query;
    row_ = 0;
    in_use_ = true;
  }
  bool in_use() const { return in_use_; }

  int ReservedSlot1() override { return Unused(1); }
  int ReservedSlot2() override { return Unused(2); }
  int IsEof() override {
    const int eof = row_ >= query_->row_count ? 1 : 0;
    Line().Text("rs IsEof -> ").Number(eof).Write();
    return eof;
  }
  int GetInt(int column) override {
    // A cell that is missing, empty or does not start with a number gives 0.
    const int value = DecodeNumber(Cell(column));
    Line().Text("rs GetInt ").Number(column).Text(" -> ").Number(value).Write();
    return value;
  }
  const char* GetString(int column) override {
    const char* text = Cell(column);
    Line().Text("rs GetString ").Number(column).Text(" -> ").Hex(text).Write();
    return text;
  }
  int ReservedSlot3() override { return Unused(3); }
  int ReservedSlot4() override { return Unused(4); }
  int MoveNext() override {
    int result = 0;
    if (row_ < query_->row_count) {
      // The failing step also moves to the end, so IsEof then reports 1. With three rows and error
      // row 1, the first MoveNext returns 0 and reaches row 1; the second returns 1 and sets row_
      // to 3.
      if (static_cast<int>(row_) == query_->error_row) {
        row_ = query_->row_count;
        result = 1;
      } else {
        ++row_;
      }
    }
    Line().Text("rs MoveNext -> ").Number(result).Write();
    return result;
  }
  void Release() override {
    Line().Text("rs Release").Write();
    // Only marks the object as free for NewRecordSet; it lives in record_sets and is not deleted.
    in_use_ = false;
  }

 private:
  int Unused(int slot) {
    Line().Text("rs ReservedSlot").Number(slot).Write();
    return 1;
  }
  const char* Cell(int column) {
    // Past the last row, or for a column outside 0 to 3, the answer is an empty text, so no cell
    // of another query is read.
    if (row_ >= query_->row_count || column < 0 ||
        static_cast<unsigned>(column) >= kMaxCells) {
      return "";
    }
    const char* cell = script.cells[query_->first_row + row_][column];
    return cell != nullptr ? cell : "";
  }

  // Null until Start, and the reading methods use it unchecked. NewRecordSet calls Start before it
  // hands the object out.
  const Query* query_ = nullptr;
  unsigned row_ = 0;
  bool in_use_ = false;
};

// Constant-initialised, virtual table pointers included: nothing has to run
// before the first call.
constinit RecordSet record_sets[8];

class Database final : public orvexdb::Database {
 public:
  void SetNumber(int number) { number_ = number; }

  int Open(const char* path, int mode, int flags) override {
    // Once the scripted results are used up, or if there are none, every Open succeeds with 0.
    const int result =
        script.opens_used < script.open_count ? script.opens[script.opens_used++]
                                              : 0;
    Begin().Text("Open ").Hex(path).Text(" ").Number(mode).Text(" ")
        .Number(flags).Text(" -> ").Number(result).Write();
    return result;
  }
  int ReservedSlot1() override { return Unused(1); }
  int ReservedSlot2() override { return Unused(2); }
  int Execute(const char* sql) override {
    int result = 0;
    for (unsigned i = 0; i < script.failure_count; ++i) {
      // The whole statement must match, byte for byte; a refused one returns 1.
      if (Equal(script.failures[i], sql)) result = 1;
    }
    Begin().Text("Execute ").Hex(sql).Text(" -> ").Number(result).Write();
    return result;
  }
  int Query(const char* sql, orvexdb::RecordSet** out) override {
    const ::Query* answer = nullptr;
    for (unsigned i = 0; i < script.query_count; ++i) {
      // The search does not stop at a match, so the last of several answers for the same SQL
      // counts.
      if (Equal(script.queries[i].sql, sql)) answer = &script.queries[i];
    }
    // Must be read before *out is set below: the log shows whether the caller passed a null
    // pointer in.
    const bool was_cleared = *out == nullptr;
    // A query the script does not know fails with 1 and leaves *out as the caller set it.
    int result = 1;
    if (answer != nullptr) {
      result = answer->result;
      if (answer->hands_out) *out = NewRecordSet(answer);
    }
    Begin().Text("Query ").Hex(sql).Text(was_cleared ? " cleared" : " not-cleared")
        .Text(" -> ").Number(result).Text(*out != nullptr ? " with record set" : "")
        .Write();
    return result;
  }
  int ReservedSlot3() override { return Unused(3); }
  int ReservedSlot4() override { return Unused(4); }
  int ReservedSlot5() override { return Unused(5); }
  int ReservedSlot6() override { return Unused(6); }
  void Close() override { Begin().Text("Close").Write(); }

 private:
  Line Begin() {
    Line line;
    line.Text("db").Number(number_).Text(" ");
    return line;
  }
  int Unused(int slot) {
    Begin().Text("ReservedSlot").Number(slot).Write();
    return 1;
  }
  static RecordSet* NewRecordSet(const ::Query* answer) {
    // Takes the first object not in use. With all eight handed out and none released, the caller
    // gets null.
    for (RecordSet& set : record_sets) {
      if (set.in_use()) continue;
      set.Start(answer);
      return &set;
    }
    return nullptr;
  }

  int number_ = 0;
};

constinit Database databases[4];
// Only grows: closing a database does not make its place available again.
unsigned databases_made;

}  // namespace

extern "C" ORVEXDB_EXPORT orvexdb::Database* CreateOrvexDB() {
  // Every other call goes through an object returned here, so the script is loaded before anything
  // consults it.
  LoadScript();
  // Logged before the limit is tested, so a refused fifth request appears in the log too.
  Line().Text("CreateOrvexDB ").Number(static_cast<int>(databases_made)).Write();
  if (databases_made >= 4) return nullptr;
  Database* database = &databases[databases_made];
  database->SetNumber(static_cast<int>(databases_made++));
  return database;
}
