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
//     --lowest            also find, by running from each starting version,
//                         the lowest whose run ends as one run does
//     --lowest-from FILE  take those from the case lines of a run with
//                         --lowest over the same cases
//     --cases FILE        write one line per case to FILE: base, release,
//                         sweep, case, the three paths' ends (1 exact),
//                         advice, suggested version, lowest ("-": none,
//                         "?": not asked), tab-separated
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
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "check/advice/advice_states.h"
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
  bool lowest = false;
  std::string lowest_from;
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
    if (option == "--lowest") {
      options->lowest = true;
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
    } else if (option == "--lowest-from" && has_value) {
      options->lowest_from = argv[++i];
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

// The lowest starting versions a run with --lowest found, by case.
std::map<std::string, std::string> ReadLowest(const std::string& file) {
  std::map<std::string, std::string> lowest;
  std::ifstream lines(file);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) {
      fields.push_back(field);
    }
    if (fields.size() != 8) continue;
    lowest[fields[0] + "\t" + fields[1] + "\t" + fields[2] + "\t" + fields[3]] =
        fields[7];
  }
  return lowest;
}

struct Tally {
  long cases = 0;
  long exact[kSupportPaths.size()] = {};
  long named = 0;
  long lowest_known = 0;
  long some_run_ends_so = 0;
  long named_the_lowest = 0;
  long named_another = 0;
  long missed = 0;  // none named, the repair or nothing advised, one exists
  long plain_run = 0;

  void Add(const CaseEnds& ends, const UserView& single,
           const std::string& lowest) {
    ++cases;
    for (std::size_t path = 0; path < kSupportPaths.size(); ++path) {
      exact[path] += ends.Exact(path, single) ? 1 : 0;
    }
    using check::Advice;
    const Advice advice = ends.advice.advice;
    const bool names = advice == Advice::kStartingVersion;
    named += names ? 1 : 0;
    if (lowest == "?") return;
    ++lowest_known;
    if (lowest == "-") return;
    ++some_run_ends_so;
    if (names) {
      (VersionText(ends.advice.suggested_starting_version) == lowest
           ? named_the_lowest
           : named_another) += 1;
    } else if (advice == Advice::kRepair || advice == Advice::kNothingCompletes) {
      ++missed;
    } else {
      ++plain_run;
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
    if (lowest_known == 0) return;
    std::printf(
        "a run from some starting version ends as one run does: %ld of %ld\n"
        "  the check names the lowest of them: %ld\n"
        "  the check names another: %ld\n"
        "  the check names none (repair, or nothing completes): %ld\n"
        "  the check advises a plain run: %ld\n",
        some_run_ends_so, lowest_known, named_the_lowest, named_another,
        missed, plain_run);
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
               "N,...] [--sweeps S,...] [--stride N] [--lowest | "
               "--lowest-from FILE] [--cases FILE] [--folders DIR]\n",
               stderr);
    return 2;
  }
  std::optional<FolderWriter> writer;
  if (!options.folders.empty()) writer.emplace(options.folders);
  const std::map<std::string, std::string> known_lowest =
      options.lowest_from.empty() ? std::map<std::string, std::string>{}
                                  : ReadLowest(options.lowest_from);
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
              options.lowest ? FindLowestStart::kYes : FindLowestStart::kNo);
          const std::string key = std::string(BaseName(base)) + "\t" +
                                  std::to_string(releases[index]) + "\t" +
                                  SweepName(sweep) + "\t" + sweep_case.what;
          std::string lowest = "?";
          if (options.lowest) {
            lowest = VersionText(ends.lowest_exact_start);
          } else if (const auto found = known_lowest.find(key);
                     found != known_lowest.end()) {
            lowest = found->second;
          }
          tally.Add(ends, start.single, lowest);
          if (case_lines.is_open()) {
            case_lines << key << "\t";
            for (std::size_t path = 0; path < kSupportPaths.size(); ++path) {
              case_lines << (ends.Exact(path, start.single) ? '1' : '0');
            }
            case_lines << "\t" << AdviceName(ends.advice) << "\t"
                       << VersionText(ends.advice.suggested_starting_version)
                       << "\t" << lowest << "\n";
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
