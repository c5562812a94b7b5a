// Developer tool for the bundled sample:
//   sample_client create SCRIPT_FOLDER CLIENT_FOLDER
//   sample_client versions CLIENT_FOLDER
#include <cstdio>
#include <exception>
#include <string>

#include "testing/sample_client.h"

// Each command needs its exact argument count, argc 4 for create and 3 for versions; anything else
// falls through to the usage text and status 2. An exception from either command becomes a message
// and status 1.
int main(int argc, char** argv) {
  try {
    // Without arguments argv[1] is null, which std::string must not be built from.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "create" && argc == 4) {
      dbupgrade::testing::CreateSampleClient(argv[2], argv[3]);
      return 0;
    }
    if (command == "versions" && argc == 3) {
      std::fputs(dbupgrade::testing::DescribeVersions(argv[2]).c_str(),
                 stdout);
      return 0;
    }
    std::fputs(
        "usage: sample_client create SCRIPT_FOLDER CLIENT_FOLDER\n"
        "       sample_client versions CLIENT_FOLDER\n",
        stderr);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sample_client: %s\n", error.what());
    return 1;
  }
}
