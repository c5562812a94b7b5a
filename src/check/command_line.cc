#include "check/command_line.h"

#include <optional>
#include <string>
#include <vector>

#include "check/advice/advice.h"
#include "check/inspect/readable_text.h"
#include "check/json_report.h"
#include "check/repair/repair.h"
#include "check/text_report.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

constexpr char kUsage[] =
    "usage: dbupgrade-check [--json] [--repair] [--] [FOLDER]\n"
    "       dbupgrade-check --help | --version\n"
    "Checks the databases of the trading client's folder FOLDER (by default\n"
    "the working directory) against what dbupgrade brings them to, plans a\n"
    "run of dbupgrade there and says which run to make, without writing.\n"
    "  --json    the same as JSON\n"
    "  --repair  mend what interrupted or repeated runs left, after a copy\n"
    "            of each database as found is on the disk beside it\n"
    "  --        the next argument is the folder, even if it begins with -\n"
    "Exit status: 0 all there, 1 something missing or to mend, 2 a database\n"
    "cannot be read or is in use, or the repair was refused.\n";

}  // namespace

int Main(int argc, char** argv) {
  bool json = false;
  bool repair = false;
  bool options_ended = false;
  std::vector<std::string> folders;
  std::string unknown;
  for (const std::string& argument : platform::ProgramArguments(argc, argv)) {
    if (options_ended || argument.empty() || argument[0] != '-' ||
        argument == "-") {
      folders.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help" || argument == "-h") {
      platform::WriteConsoleText(kUsage, platform::Stream::kOutput);
      return 0;
    } else if (argument == "--version") {
      platform::WriteConsoleText(
          std::string("dbupgrade-check ") + DBUPGRADE_VERSION + "\n",
          platform::Stream::kOutput);
      return 0;
    } else if (argument == "--json") {
      json = true;
    } else if (argument == "--repair") {
      repair = true;
    } else if (unknown.empty()) {
      unknown = argument;
    }
  }
  if (!unknown.empty() || folders.size() > 1) {
    platform::WriteConsoleText(
        "dbupgrade-check: " +
            (!unknown.empty() ? "unknown option " + ValidUtf8(unknown)
                              : std::string("more than one folder")) +
            "\n" + kUsage,
        platform::Stream::kError);
    return 2;
  }
  const std::string folder = folders.empty() ? "." : folders[0];
  std::string not_understood;
  const std::optional<Expectations> expected =
      DeriveExpectations(&not_understood);
  if (!expected.has_value()) {
    const std::string message = ReadableText(not_understood);
    platform::WriteConsoleText(
        json ? JsonLine({{"folder", ValidUtf8(folder)},
                         {"not_understood", ValidUtf8(message)},
                         {"status", 2}})
             : "dbupgrade-check: cannot tell what this statement of its own "
               "does, " + message + "\n",
        json ? platform::Stream::kOutput : platform::Stream::kError);
    return 2;
  }
  if (repair) {
    const FolderRepair repaired = RepairFolder(folder, *expected);
    platform::WriteConsoleText(
        json ? JsonRepair(repaired) : TextRepair(repaired),
        json || repaired.folder_readable ? platform::Stream::kOutput
                                         : platform::Stream::kError);
    return repaired.ExitStatus();
  }
  const FolderReport report = CheckClientFolder(folder, *expected);
  const FolderPlan plan = PlanRun(folder, *expected, report);
  const FolderAdvice advice = AdviseFolder(folder, *expected, report, plan);
  const std::string text = json ? JsonReport(report, plan, advice)
                                : TextReport(report, plan, advice);
  const bool report_written = json || report.folder_readable;
  platform::WriteConsoleText(text, report_written ? platform::Stream::kOutput
                                                  : platform::Stream::kError);
  return report.ExitStatus();
}

}  // namespace dbupgrade::check
