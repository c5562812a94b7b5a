// Developer tool: the tests' damageable client folder and their kinds of
// damage, for scripts that measure what the check, the run and the salvage
// make of each (scripts/damage_figures.py).  Not part of the test suite.
//
//   damaged_client create SCRIPT_FOLDER CLIENT_FOLDER [upgraded]
//                         the sample with tens of thousands of rows in its
//                         large tables (testing/damaged_client.h), as
//                         release 92 left it or upgraded (the folder is
//                         made when it is not there)
//   damaged_client kinds  the kinds of damage, one name a line
//   damaged_client damage KIND DATABASE
//                         that kind done to the file (and, for a journal,
//                         beside it)
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "testing/damage.h"
#include "testing/damaged_client.h"

namespace dbupgrade::testing {
namespace {

constexpr char kUsage[] =
    "usage: damaged_client create SCRIPT_FOLDER CLIENT_FOLDER [upgraded]\n"
    "       damaged_client kinds\n"
    "       damaged_client damage KIND DATABASE\n";

int Damage(const std::string& kind_name, const std::string& database) {
  for (const DamageKind& kind : kDamageKinds) {
    if (kind_name == kind.name) {
      kind.damage(database);
      return 0;
    }
  }
  std::fprintf(stderr, "damaged_client: no kind of damage named %s\n",
               kind_name.c_str());
  return 2;
}

int Run(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "create" && (argc == 4 || argc == 5)) {
    const bool upgraded = argc == 5 && std::string(argv[4]) == "upgraded";
    if (argc == 5 && !upgraded) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    std::filesystem::create_directories(argv[3]);
    CreateDamageableClient(argv[2], argv[3], upgraded);
    return 0;
  }
  if (command == "kinds" && argc == 2) {
    for (const DamageKind& kind : kDamageKinds) std::puts(kind.name);
    return 0;
  }
  if (command == "damage" && argc == 4) return Damage(argv[2], argv[3]);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace
}  // namespace dbupgrade::testing

int main(int argc, char** argv) {
  try {
    return dbupgrade::testing::Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "damaged_client: %s\n", error.what());
    return 1;
  }
}
