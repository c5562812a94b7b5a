// The database component as dbupgrade sees it: a shared library that opens
// one database file and runs SQL text on it.  The program binds the factory
// at run time; it never links against the component.
//
// Objects cross the library boundary only as pointers to these interfaces, so
// every virtual slot keeps its place even where the program never calls it.
// Neither side deletes the other side's objects: a RecordSet ends with
// Release(), a Database stays owned by the component until it is unloaded.
#ifndef ORVEXDB_ORVEXDB_H_
#define ORVEXDB_ORVEXDB_H_

#if defined(_WIN32)
#if defined(ORVEXDB_BUILDING_COMPONENT)
#define ORVEXDB_EXPORT __declspec(dllexport)
#else
#define ORVEXDB_EXPORT __declspec(dllimport)
#endif
#else
#define ORVEXDB_EXPORT __attribute__((visibility("default")))
#endif

namespace orvexdb {

// Result codes: 0 is success, anything else a failure.
inline constexpr int kOk = 0;

// Flags of Database::Open.
inline constexpr int kOpenReadWrite = 2;  // an existing file only
inline constexpr int kOpenCreate = 4;     // with kOpenReadWrite: create it when missing

// The only mode the client passes to Database::Open.
inline constexpr int kModeDefault = 1;

class RecordSet {
 public:
  virtual int ReservedSlot1() = 0;
  virtual int ReservedSlot2() = 0;
  // Nonzero when there is no current row.
  virtual int IsEof() = 0;
  // The current row's column (from 0) as a signed 32-bit value.
  virtual int GetInt(int column) = 0;
  // The current row's column as NUL-terminated bytes, never null; SQL NULL
  // reads as "".  Valid until the next MoveNext() or Release().
  virtual const char* GetString(int column) = 0;
  virtual int ReservedSlot3() = 0;
  virtual int ReservedSlot4() = 0;
  virtual int MoveNext() = 0;
  // Ends the record set; the pointer is invalid afterwards.
  virtual void Release() = 0;

 protected:
  ~RecordSet() = default;
};

class Database {
 public:
  // path is relative to the working directory; flags is kOpenReadWrite,
  // optionally with kOpenCreate.
  virtual int Open(const char* path, int mode, int flags) = 0;
  virtual int ReservedSlot1() = 0;
  virtual int ReservedSlot2() = 0;
  // Runs exactly one statement; a failed statement changes nothing.
  virtual int Execute(const char* sql) = 0;
  // Runs one query.  On success *out holds a record set on the first row (if
  // any), which the caller releases; on failure *out is left null.
  virtual int Query(const char* sql, RecordSet** out) = 0;
  virtual int ReservedSlot3() = 0;
  virtual int ReservedSlot4() = 0;
  virtual int ReservedSlot5() = 0;
  virtual int ReservedSlot6() = 0;
  // The last call on an object, also after a failed Open().
  virtual void Close() = 0;

 protected:
  ~Database() = default;
};

// The factory's exported name and type, for binding at run time.
inline constexpr char kFactoryName[] = "CreateOrvexDB";
using FactoryFunction = Database* (*)();

}  // namespace orvexdb

extern "C" ORVEXDB_EXPORT orvexdb::Database* CreateOrvexDB();

#endif  // ORVEXDB_ORVEXDB_H_
