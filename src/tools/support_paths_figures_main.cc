// Developer tool: how support's three paths end, and what dbupgrade-check
// advises, over the sweeps from every release
// (src/check/advice/support_paths_releases_test.cc), counted for the figures of a
// change to the check.  Not part of the test suite.
//
//   support_paths_figures [OPTION]...
//     --bases B,...       sample, users, historic (default: all three)
//     --releases N,...    only these releases (default: each base's all)
//     --sweeps S,...      stopped, written, twice (default: all three)
//     --stride N          every N-th case of each sweep (default: the
//                         suite's strides, testing::SuiteStride)
//     --quietest          also run from each starting version, to compare
//                         the statements refused to the run the check
//                         advises with the fewest that any run ending as
//                         one run does is refused, case by case and summed
//                         by where the check says the run stopped
//     --cases FILE        write one line per case to FILE: base, release,
//                         sweep, case, the three paths' ends (1 exact),
//                         advice, suggested version, where the run stopped,
//                         the statements refused to the advised run, the
//                         fewest of any run that ends so ("-": no run
//                         advised, or none ends so; "?": not asked),
//                         tab-separated
//     --folders DIR       instead of following the paths, leave each case's
//                         disturbed folder in DIR, named base-release-
//                         sweep-number, and list them in DIR/cases.tsv with
//                         their cases: the states the sweeps make, to compare
//                         two builds' answers on (scripts/compare_answers.py)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "check/advice/advice_states.h"
#include "check/inspect/databases.h"
#include "testing/support_paths.h"

namespace dbupgrade::testing {
namespace {

struct Options {
  std::vector<Base> bases = {Base::kSample, Base::kUsersOwn,
                             Base::kHistoric134};
  std::vector<std::int32_t> releases;  // empty: all
  std::vector<Sweep> sweeps = {Sweep::kStoppedRun, Sweep::kRefusedWrite,
                               Sweep::kTwiceStopped};
  long stride = 0;  // 0: the suite's
  bool quietest = false;
  std::string cases;
  std::string folders;
};

std::vector<std::string> Items(const std::string& list) {
  std::vector<std::string> items;
  std::istringstream stream(list);
  for (std::string item; std::getline(stream, item, ',');) items.push_back(item);
  return items;
}

const char* SweepName(Sweep sweep) {
  switch (sweep) {
    case Sweep::kStoppedRun:
      return "stopped";
    case Sweep::kRefusedWrite:
      return "written";
    case Sweep::kTwiceStopped:
      return "twice";
  }
  return "";
}

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--quietest") {
      options->quietest = true;
    } else if (option == "--bases" && has_value) {
      options->bases.clear();
      for (const std::string& name : Items(argv[++i])) {
        if (name == "sample") options->bases.push_back(Base::kSample);
        else if (name == "users") options->bases.push_back(Base::kUsersOwn);
        else if (name == "historic") options->bases.push_back(Base::kHistoric134);
        else return false;
      }
    } else if (option == "--releases" && has_value) {
      for (const std::string& number : Items(argv[++i])) {
        options->releases.push_back(std::atoi(number.c_str()));
      }
    } else if (option == "--sweeps" && has_value) {
      options->sweeps.clear();
      for (const std::string& name : Items(argv[++i])) {
        bool known = false;
        for (const Sweep sweep : {Sweep::kStoppedRun, Sweep::kRefusedWrite,
                                  Sweep::kTwiceStopped}) {
          if (name == SweepName(sweep)) {
            options->sweeps.push_back(sweep);
            known = true;
          }
        }
        if (!known) return false;
      }
    } else if (option == "--stride" && has_value) {
      options->stride = std::atol(argv[++i]);
    } else if (option == "--cases" && has_value) {
      options->cases = argv[++i];
    } else if (option == "--folders" && has_value) {
      options->folders = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

std::string AdviceName(const check::FolderAdvice& plan) {
  return check::StateOf(plan.advice).json_name;
}

std::string VersionText(const std::optional<std::int32_t>& version) {
  return version.has_value() ? std::to_string(*version) : "-";
}

std::string CountText(const std::optional<std::size_t>& count) {
  return count.has_value() ? std::to_string(*count) : "-";
}

// Where the check says a run stopped in the folder, as its verdict does;
// "no run stopped" where none did.
std::string StopPointText(const check::FolderAdvice& advice) {
  const auto databases = check::FolderDatabases();
  for (std::size_t i = 0; i < advice.tried.size(); ++i) {
    const check::TriedRepair& tried = advice.tried[i];
    if (!tried.RunStopped()) continue;
    const DatabaseDescription& description = databases[i].description();
    return std::string(description.file) +
           check::WhereItStopped(description, tried.run->resume);
  }
  return "no run stopped";
}

// The fewest statements that a run ending as one run does is refused: the
// quieter start's, or else the advised run's own; none when no run ends so.
std::optional<std::size_t> Fewest(const CaseEnds& ends) {
  if (ends.quieter_exact_start.has_value()) {
    return ends.quieter_exact_start->refused;
  }
  return ends.followed_run_refused;
}

// The advised runs of the cases of one stop point, against the quietest.
struct StopPointSums {
  long cases = 0;
  long advised_runs = 0;
  long quietest = 0;  // the advised run is refused the fewest
  std::size_t refused = 0;
  std::size_t fewest = 0;
  std::vector<std::string> starts;  // the advised commands' versions

  void Add(const CaseEnds& ends) {
    ++cases;
    if (!ends.followed_run_refused.has_value()) return;
    ++advised_runs;
    refused += *ends.followed_run_refused;
    const std::size_t least = Fewest(ends).value_or(0);
    fewest += least;
    quietest += *ends.followed_run_refused == least ? 1 : 0;
    const std::optional<std::int32_t>& version =
        ends.advice.suggested_starting_version;
    const std::string start =
        version.has_value() ? std::to_string(*version) : "plain";
    if (std::find(starts.begin(), starts.end(), start) == starts.end()) {
      starts.push_back(start);
    }
  }
};

struct Tally {
  long cases = 0;
  long exact[kSupportPaths.size()] = {};
  long named = 0;
  bool quietest_asked = false;
  long advised_runs = 0;      // the check advises a run of dbupgrade
  long advised_quietest = 0;  // that run is refused the fewest
  std::size_t advised_refused = 0;
  std::size_t fewest_refused = 0;
  long no_run = 0;  // the check advises the repair, or nothing
  long missed = 0;  // and a run from some version ends so
  // In the order the stop points first come.
  std::vector<std::pair<std::string, StopPointSums>> stop_points;

  void Add(const CaseEnds& ends, const UserView& single, bool quietest) {
    ++cases;
    for (std::size_t path = 0; path < kSupportPaths.size(); ++path) {
      exact[path] += ends.Exact(path, single) ? 1 : 0;
    }
    using check::Advice;
    const Advice advice = ends.advice.advice;
    named += advice == Advice::kStartingVersion ? 1 : 0;
    if (!quietest) return;
    quietest_asked = true;
    const std::string where = StopPointText(ends.advice);
    auto point = std::find_if(stop_points.begin(), stop_points.end(),
                              [&](const auto& p) { return p.first == where; });
    if (point == stop_points.end()) {
      point = stop_points.insert(stop_points.end(), {where, {}});
    }
    point->second.Add(ends);
    if (ends.followed_run_refused.has_value()) {
      ++advised_runs;
      advised_refused += *ends.followed_run_refused;
      fewest_refused += Fewest(ends).value_or(0);
      advised_quietest += ends.quieter_exact_start.has_value() ? 0 : 1;
    } else if (advice == Advice::kRepair ||
               advice == Advice::kNothingCompletes) {
      ++no_run;
      missed += ends.quieter_exact_start.has_value() ? 1 : 0;
    }
  }

  void Print() const {
    const auto share = [](long part, long whole) {
      return whole > 0 ? 100.0 * static_cast<double>(part) /
                             static_cast<double>(whole)
                       : 0.0;
    };
    std::printf("cases: %ld\n", cases);
    for (std::size_t path = 0; path < kSupportPaths.size(); ++path) {
      std::printf("%s: %ld exact (%.1f%%)\n", PathName(kSupportPaths[path]),
                  exact[path], share(exact[path], cases));
    }
    std::printf("the check names a starting version: %ld (%.1f%%)\n", named,
                share(named, cases));
    if (!quietest_asked) return;
    std::printf(
        "the check advises a run of dbupgrade: %ld\n"
        "  refused the fewest statements of any run that ends as one run "
        "does: %ld\n"
        "  statements refused, summed: %zu to the advised runs, %zu to the "
        "quietest\n"
        "the check advises the repair, or nothing: %ld\n"
        "  and a run from some starting version ends as one run does: %ld\n"
        "by where the check says the run stopped: cases, advised runs "
        "(starts), refused the fewest, refused to the advised runs, to the "
        "quietest\n",
        advised_runs, advised_quietest, advised_refused, fewest_refused, no_run,
        missed);
    for (const auto& [where, sums] : stop_points) {
      std::string starts;
      for (const std::string& start : sums.starts) {
        starts += (starts.empty() ? "" : ",") + start;
      }
      std::printf("  %s\t%ld\t%ld (%s)\t%ld\t%zu\t%zu\n", where.c_str(),
                  sums.cases, sums.advised_runs,
                  starts.empty() ? "-" : starts.c_str(), sums.quietest,
                  sums.refused, sums.fewest);
    }
  }
};

// Leaves a case's disturbed folder in the folder of folders, under a name
// of its own, and lists it there with its case.
class FolderWriter {
 public:
  explicit FolderWriter(const std::string& folders) : folders_(folders) {
    std::filesystem::create_directories(folders_);
    list_.open(folders_ + "/cases.tsv");
  }

  void Write(const StartingFolder& start, Sweep sweep,
             const SweepCase& sweep_case) {
    const std::string name = std::string(BaseName(start.base)) + "-" +
                             std::to_string(start.release) + "-" +
                             SweepName(sweep) + "-" + std::to_string(++written_);
    const std::string folder = folders_ + "/" + name;
    std::filesystem::create_directories(folder);
    CopyFolderFiles(start.folder.path(), folder);
    const bool disturbed = sweep_case.disturb(folder);
    list_ << name << "\t" << sweep_case.what
          << (disturbed ? "" : " (did not happen)") << "\n";
    list_.flush();
  }

  long written() const { return written_; }

 private:
  std::string folders_;
  std::ofstream list_;
  long written_ = 0;
};

int Main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fputs("usage: support_paths_figures [--bases B,...] [--releases "
               "N,...] [--sweeps S,...] [--stride N] [--quietest] "
               "[--cases FILE] [--folders DIR]\n",
               stderr);
    return 2;
  }
  std::optional<FolderWriter> writer;
  if (!options.folders.empty()) writer.emplace(options.folders);
  std::ofstream case_lines;
  if (!options.cases.empty()) case_lines.open(options.cases);
  Tally tally;
  for (const Base base : options.bases) {
    const std::vector<std::int32_t> releases = ReleasesOf(base);
    for (std::size_t index = 0; index < releases.size(); ++index) {
      if (!options.releases.empty() &&
          std::find(options.releases.begin(), options.releases.end(),
                    releases[index]) == options.releases.end()) {
        continue;
      }
      const StartingFolder start(base, releases[index]);
      for (const Sweep sweep : options.sweeps) {
        const long stride =
            options.stride > 0 ? options.stride : SuiteStride(sweep);
        for (const SweepCase& sweep_case :
             SweepCases(start, sweep, stride, index, releases.size())) {
          if (writer.has_value()) {
            writer->Write(start, sweep, sweep_case);
            continue;
          }
          const CaseEnds ends = FollowEveryPath(
              start, sweep_case.disturb,
              options.quietest ? TryStarts::kEvery : TryStarts::kNo);
          tally.Add(ends, start.single, options.quietest);
          if (case_lines.is_open()) {
            case_lines << BaseName(base) << "\t" << releases[index] << "\t"
                       << SweepName(sweep) << "\t" << sweep_case.what << "\t";
            for (std::size_t path = 0; path < kSupportPaths.size(); ++path) {
              case_lines << (ends.Exact(path, start.single) ? '1' : '0');
            }
            case_lines << "\t" << AdviceName(ends.advice) << "\t"
                       << VersionText(ends.advice.suggested_starting_version)
                       << "\t" << StopPointText(ends.advice) << "\t"
                       << CountText(ends.followed_run_refused) << "\t"
                       << (options.quietest ? CountText(Fewest(ends)) : "?")
                       << "\n";
            case_lines.flush();
          }
        }
      }
    }
  }
  if (writer.has_value()) {
    std::printf("folders: %ld\n", writer->written());
    return 0;
  }
  tally.Print();
  return 0;
}

}  // namespace
}  // namespace dbupgrade::testing

int main(int argc, char** argv) { return dbupgrade::testing::Main(argc, argv); }
