/*
 * Turns the program's arguments into one check, repair or salvage of a folder, and the result into
 * written text and an exit status. Main reads the arguments into Options, answers help, version
 * and a wrong command line at once, and derives the expectations before it starts one of the three
 * runs. Each run hands its JSON or text to Answer, which changes the status to 2 if the writing
 * fails. Text about a folder that could not be read goes to standard error, while JSON goes to
 * standard output whatever it says. The repair and the salvage also report their waits while they
 * run and give Answer the names of the files they kept.
 */
#include "check/command_line.h"

#include <optional>
#include <string>
#include <vector>

#include "check/advice/advice.h"
#include "check/answer/json_answer.h"
#include "check/answer/salvage_answer.h"
#include "check/answer/text_answer.h"
#include "check/inspect/folder_check.h"
#include "check/inspect/readable_text.h"
#include "check/repair/repair.h"
#include "check/salvage/salvage_folder.h"
#include "platform/platform.h"

namespace dbupgrade::check {
namespace {

constexpr char kUsage[] =
    "usage: dbupgrade-check [--json] [--verbose] [--repair] [--] [FOLDER]\n"
    "       dbupgrade-check [--json] [--verbose] --salvage [--] [FOLDER]\n"
    "       dbupgrade-check --help | --version\n"
    "Checks the databases of the trading client's folder FOLDER (by default\n"
    "the working directory) against what dbupgrade brings them to, plans a\n"
    "run of dbupgrade there and says which run to make, without writing.\n"
    "  --json    the same as JSON\n"
    "  --verbose every row of the findings, instead of their counts\n"
    "  --repair  mend what interrupted or repeated runs left, after a copy\n"
    "            of each database as found is on the disk beside it\n"
    "  --salvage build a sound database from each damaged one and put it in\n"
    "            its place, after the damaged file is kept beside it\n"
    "  --        the next argument is the folder, even if it begins with -\n"
    "Exit status: 0 all there, 1 something missing or to mend, 2 a database\n"
    "cannot be read or is in use, or the repair or salvage was refused.\n";

// What the command line asks for.
struct Options {
  // kCheck stands for the repair and the salvage too; the two flags below tell the three runs
  // apart.
  enum class Kind : std::uint8_t { kCheck, kHelp, kVersion, kWrong };
  Kind kind = Kind::kCheck;
  bool json = false;
  bool repair = false;
  bool salvage = false;
  bool verbose = false;
  std::string folder = ".";
  std::string wrong;  // why the command line is wrong
};

// Reads on after a mistake instead of stopping there, so that a later --help or --version still
// wins: "--bogus --help" gives kHelp, not kWrong.
Options ReadOptions(const std::vector<std::string>& arguments) {
  Options options;
  bool options_ended = false;
  std::vector<std::string> folders;
  for (const std::string& argument : arguments) {
    // The test for an empty argument must come before argument[0] is read. An empty argument and a
    // lone "-" both count as folders, and after "--" so does everything: "-- --json" names the
    // folder "--json" and leaves json false.
    if (options_ended || argument.empty() || argument[0] != '-' ||
        argument == "-") {
      folders.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help" || argument == "-h") {
      // Returning here skips the checks below the loop, so neither two folders nor an earlier
      // unknown option turns this into kWrong.
      options.kind = Options::Kind::kHelp;
      return options;
    } else if (argument == "--version") {
      options.kind = Options::Kind::kVersion;
      return options;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--repair") {
      options.repair = true;
    } else if (argument == "--salvage") {
      options.salvage = true;
    } else if (argument == "--verbose" || argument == "-v") {
      // With a reason already in options.wrong, a further unknown option matches no branch and is
      // passed over, so the first one is the one named.
      options.verbose = true;
    } else if (options.wrong.empty()) {
      options.wrong = "unknown option " + ValidUtf8(argument);
    }
  }
  // This check and the next hold back once a reason is set: an unknown option is reported ahead of
  // a second folder, and that ahead of --repair with --salvage.
  if (options.wrong.empty() && folders.size() > 1) {
    options.wrong = "more than one folder";
  }
  if (options.wrong.empty() && options.repair && options.salvage) {
    options.wrong =
        "--repair and --salvage are two runs: make one, then the other";
  }
  if (!options.wrong.empty()) options.kind = Options::Kind::kWrong;
  if (!folders.empty()) options.folder = folders[0];
  return options;
}

// Writes the answer.  An answer that is lost (standard output on a full
// disk, a reader that went away) is no success, whatever it said: status
// 2, and one line on standard error, with what must not be lost with it.
int Answer(const std::string& answer, platform::Stream stream, int status,
           const std::string& what_it_held = "") {
  const Status written = platform::WriteConsoleText(answer, stream);
  if (written.ok()) return status;
  // Standard error is the last place to say it; the status tells the rest.
  static_cast<void>(platform::WriteConsoleText(
      WithControlsEscaped("dbupgrade-check: the answer could not be written "
                          "(" + written.why() + ")" + what_it_held) + "\n",
      platform::Stream::kError));
  return 2;
}

// A statement of the catalogues that the reader cannot take apart: the
// check would not know what to expect.
int CannotTellWhatToExpect(const Options& options,
                           const std::string& not_understood) {
  const std::string message = ReadableText(not_understood);
  // The status stands in the JSON and again as the exit status; the two must be changed together.
  return Answer(
      options.json
          ? JsonLine({{"folder", ValidUtf8(options.folder)},
                      {"not_understood", ValidUtf8(message)},
                      {"status", 2}})
          : "dbupgrade-check: cannot tell what this statement of its own "
            "does, " + WithControlsEscaped(message) + "\n",
      options.json ? platform::Stream::kOutput : platform::Stream::kError, 2);
}

// The copies the repair left, for the one line that survives a lost answer.
std::string CopiesLeft(const FolderRepair& repaired) {
  // The text begins with "; " because Answer puts it straight after the bracketed reason. Two
  // copies a and b end it with "a, b".
  std::string copies;
  for (const DatabaseRepair& db : repaired.databases) {
    for (const std::string& copy : db.backups) {
      copies += (copies.empty() ? "" : ", ") + ValidUtf8(copy);
    }
  }
  return copies.empty() ? "; the repair left no copy of a file"
                        : "; the repair's copies of the files as found: " +
                              copies;
}

// A repair's or salvage's waits for another program, each said on standard
// error as it begins and as it ends, so that a run that seems to hang says
// why.
class WaitsOnStandardError final : public RepairWaits {
 public:
  // work: what goes on or leaves the folder, "the repair" or "the salvage".
  explicit WaitsOnStandardError(std::string work) : work_(std::move(work)) {}
  void Begins(const std::string& file, int limit_milliseconds) override {
    Say(file + " is held by another program; waiting up to " +
        Seconds(limit_milliseconds) + " for it to let go");
    // Ends is not told the limit, so it is kept here for the message that the file is still held.
    limit_milliseconds_ = limit_milliseconds;
  }
  void Ends(const std::string& file, bool taken) override {
    Say(taken ? file + ": the other program let go; " + work_ + " goes on"
              : file + ": still held after " + Seconds(limit_milliseconds_) +
                    "; " + work_ + " leaves the folder as it is");
  }

 private:
  static std::string Seconds(int milliseconds) {
    // Rounds to the nearest tenth of a second, halves upwards, and drops a zero tenth: 2550 gives
    // 26 tenths and "2.6 s", 3000 gives "3 s", and 40 gives "0 s".
    const int tenths = (milliseconds + 50) / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
      text += '.';
      text += std::to_string(tenths % 10);
    }
    text += " s";
    return text;
  }
  static void Say(const std::string& line) {
    // A wait nobody reads about changes nothing of the repair, whose
    // answer says how it ended.
    static_cast<void>(platform::WriteConsoleText(
        "dbupgrade-check: " + line + "\n", platform::Stream::kError));
  }
  std::string work_;
  int limit_milliseconds_ = 0;
};

// Runs the repair and answers with its own exit status. --verbose changes the text alone, since
// JsonRepair is not given it.
int Repair(const Options& options, const Expectations& expected,
           const Settings& settings) {
  WaitsOnStandardError waits("the repair");
  RepairSeams seams;
  seams.open_wait_milliseconds = settings.open_wait_milliseconds;
  // The seams hold a pointer to waits, which therefore has to outlive the call of RepairFolder.
  seams.waits = &waits;
  const FolderRepair repaired = RepairFolder(options.folder, expected, seams);
  return Answer(options.json ? JsonRepair(repaired)
                             : TextRepair(repaired, options.verbose
                                                        ? Detail::kEveryRow
                                                        : Detail::kGrouped),
                options.json || repaired.folder_readable
                    ? platform::Stream::kOutput
                    : platform::Stream::kError,
                repaired.ExitStatus(), CopiesLeft(repaired));
}

// The files the salvage kept, for the one line that survives a lost
// answer.
std::string FilesKept(const FolderSalvage& salvaged) {
  // Gathers the names first, for each database its damaged copy before the files moved aside, and
  // then joins them with commas. An empty damaged_copy adds no name.
  std::vector<std::string> kept;
  for (const DatabaseSalvage& db : salvaged.databases) {
    if (!db.damaged_copy.empty()) kept.push_back(ValidUtf8(db.damaged_copy));
    for (const std::string& aside : db.moved_aside) {
      kept.push_back(ValidUtf8(aside));
    }
  }
  std::string text;
  for (const std::string& file : kept) text += (text.empty() ? "" : ", ") + file;
  return text.empty() ? "; the salvage kept no file"
                      : "; the salvage kept the damaged files as found in " +
                            text;
}

// Takes the same steps as Repair, with the salvage's seams and answers; a change to how one of
// them waits or picks its stream most likely belongs in both.
int Salvage(const Options& options, const Expectations& expected,
            const Settings& settings) {
  WaitsOnStandardError waits("the salvage");
  SalvageSeams seams;
  seams.open_wait_milliseconds = settings.open_wait_milliseconds;
  seams.waits = &waits;
  const FolderSalvage salvaged = SalvageFolder(options.folder, expected, seams);
  return Answer(options.json ? JsonSalvage(salvaged)
                             : TextSalvage(salvaged, options.verbose
                                                         ? Detail::kEveryRow
                                                         : Detail::kGrouped),
                options.json || salvaged.folder_readable
                    ? platform::Stream::kOutput
                    : platform::Stream::kError,
                salvaged.ExitStatus(), FilesKept(salvaged));
}

// Each step needs the ones before it: the plan is made from the report, the advice from the report
// and the plan, and the advised plan from the report and the advice. The exit status comes from
// the report alone, so advice cannot change it.
int Check(const Options& options, const Expectations& expected) {
  const std::string& folder = options.folder;
  const FolderReport report = CheckClientFolder(folder, expected);
  const FolderPlan plan = PlanRun(folder, report);
  const FolderAdvice advice = AdviseFolder(folder, report, plan);
  // The plan shown is the advised run's.
  const std::optional<FolderPlan> advised_plan =
      PlanAdvisedRun(folder, report, advice);
  // Points into advised_plan, which lives until the answer is made, and is null when there is no
  // advised plan. The JSON answer takes the first plan and is not given this one.
  const FolderPlan* advised = advised_plan ? &*advised_plan : nullptr;
  return Answer(options.json
                    ? JsonReport(report, plan, advice)
                    : TextReport(report, plan, advice,
                                 options.verbose ? Detail::kEveryRow
                                                 : Detail::kGrouped,
                                 advised),
                options.json || report.folder_readable
                    ? platform::Stream::kOutput
                    : platform::Stream::kError,
                ExitStatus(report));
}

}  // namespace

int Main(int argc, char** argv, const Settings& settings) {
  // Comes before the first write, because Answer relies on a reader that went away showing up as a
  // failed write.
  platform::ReportWritesToClosedPipes();
  const Options options = ReadOptions(platform::ProgramArguments(argc, argv));
  switch (options.kind) {
    case Options::Kind::kHelp:
      return Answer(kUsage, platform::Stream::kOutput, 0);
    case Options::Kind::kVersion:
      return Answer(std::string("dbupgrade-check ") + DBUPGRADE_VERSION + "\n",
                    platform::Stream::kOutput, 0);
    case Options::Kind::kWrong:
      // Status 2 says it was refused, whether or not the words arrive.
      static_cast<void>(platform::WriteConsoleText(
          "dbupgrade-check: " + WithControlsEscaped(options.wrong) + "\n" +
              kUsage,
          platform::Stream::kError));
      return 2;
    case Options::Kind::kCheck:
      break;
  }
  const Result<Expectations> expected = DeriveExpectations();
  if (!expected.ok()) return CannotTellWhatToExpect(options, expected.why());
  // The order of these two tests decides nothing, since ReadOptions has already made the two flags
  // together a wrong command line.
  if (options.salvage) return Salvage(options, *expected, settings);
  return options.repair ? Repair(options, *expected, settings)
                        : Check(options, *expected);
}

}  // namespace dbupgrade::check
