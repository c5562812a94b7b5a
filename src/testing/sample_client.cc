/*
 * Builds client folders for tests from SQL scripts and reports the schema version each database
 * stores. Fresh databases come from CreateDatabaseFromScript, which refuses an existing file, so
 * CreateSampleClient needs a folder without them. The other builders add rows to such a folder or
 * swap its main database for the release 134 one. DescribeVersions only reads, and turns a read
 * failure into words instead of an exception.
 */
#include "testing/sample_client.h"

#include <exception>
#include <filesystem>

#include "testing/files.h"
#include "testing/sqlite_file.h"

namespace dbupgrade::testing {
namespace {

// Asks first whether the file exists: the read-only open in QueryDatabase would otherwise throw,
// and a missing file would be reported as not readable.
std::string DescribeVersion(const std::string& database_path,
                            const std::string& label,
                            const std::string& query) {
  if (!FileExists(database_path)) return label + ": no such file\n";
  try {
    const Rows rows = QueryDatabase(database_path, query);
    if (rows.empty()) return label + ": no version row\n";
    return label + ": " + rows[0][0] + "\n";
  } catch (const std::exception& error) {
    const std::string reason = error.what();
    // Prepare puts SQLite's own message into the exception it throws, so this phrase tells a
    // database without the version table from one that cannot be read.
    if (reason.find("no such table") != std::string::npos) {
      return label + ": no version table\n";
    }
    return label + ": not readable (" + reason + ")\n";
  }
}

// Rows of tables whose rows the upgrade never reads; GBK text among them.
constexpr char kMainRows[] = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)
INSERT INTO INSTRUMENT SELECT printf('IF%06d', i), 'CFFEX', '股指期货' || i,
  'IF', 300, 0.2, printf('2027%04d', i % 1231) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO INSTRUMENTMARGIN SELECT printf('IF%06d', i), printf('%08d', i % 500),
  1, 0.12, 0, 0.12, 0 FROM n;
CREATE INDEX INSTRUMENTMARGIN_BY_INSTRUMENT ON INSTRUMENTMARGIN(InstrumentID);
)sql";
// ArLegOrder pairs its legs by integer division: i = 2 gives arid 101, leg 1, and i = 3 gives arid
// 101, leg 2. At the ends, arid 100 gets only leg 2 (i = 1) and arid 10100 only leg 1 (i = 20000).
constexpr char kArbitrageRows[] = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)
INSERT INTO arorder SELECT 100 + i, printf('cu%04d', 2700 + i % 12),
  printf('cu%04d', 2701 + i % 12), i % 2, i % 9 + 1, -120.0 + i % 50, i % 3,
  20260000 + i % 1231 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO ArLegOrder SELECT 100 + i / 2, i % 2 + 1, printf('cu%04d', 2700 + i % 12),
  i % 2, 68500.0 + i % 300, i % 9 + 1, i % 3 FROM n;
CREATE INDEX ArLegOrder_by_arid ON ArLegOrder(arid);
)sql";

}  // namespace

void CreateSampleClient(const std::string& script_folder,
                        const std::string& client_folder) {
  CreateDatabaseFromScript(client_folder + "/orvexdb.dat",
                           ReadFileBytes(script_folder + "/" + kMainScript));
  CreateDatabaseFromScript(
      client_folder + "/NewArbitrage.dat",
      ReadFileBytes(script_folder + "/" + kArbitrageScript));
}

void CreateDamageableClient(const std::string& script_folder,
                            const std::string& client_folder) {
  CreateSampleClient(script_folder, client_folder);
  ExecuteOnDatabase(client_folder + "/orvexdb.dat", kMainRows);
  ExecuteOnDatabase(client_folder + "/NewArbitrage.dat", kArbitrageRows);
}

void UseRelease134MainDatabase(const std::string& testdata_folder,
                               const std::string& client_folder) {
  const std::string main = client_folder + "/orvexdb.dat";
  // CreateDatabaseFromScript throws on a file that is there, so the old one goes first; remove
  // does not throw when there is none. NewArbitrage.dat stays as it was.
  std::filesystem::remove(main);
  CreateDatabaseFromScript(main,
                           ReadFileBytes(testdata_folder + "/orvexdb.134.sql"));
}

void UseRelease134WithUnplacedColumns(const std::string& testdata_folder,
                                      const std::string& client_folder) {
  UseRelease134MainDatabase(testdata_folder, client_folder);
  ExecuteOnDatabase(client_folder + "/orvexdb.dat",
                    "insert into listcolumns "
                    "values(NULL,117,'用户',0,0,'',20,100,NULL,1,0,0,0);"
                    "insert into listcolumns "
                    "values(NULL,109,'用户',0,0,'',20,100,NULL,1,0,0,0);");
}

std::string DescribeVersions(const std::string& client_folder) {
  return DescribeVersion(client_folder + "/orvexdb.dat",
                         "orvexdb.dat dbversion",
                         "select dbversion from verinfo") +
         DescribeVersion(client_folder + "/NewArbitrage.dat",
                         "NewArbitrage.dat ver",
                         "select ver from verInfo where idx=0");
}

}  // namespace dbupgrade::testing
