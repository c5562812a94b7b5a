// The check's answer: the short one first (each database's verdict, why the
// advice is what it is, and the next command), then the details.
#include <algorithm>
#include <vector>

#include "check/advice/advice_states.h"
#include "check/answer/details.h"
#include "check/answer/lines.h"
#include "check/answer/text_answer.h"
#include "check/findings/counted.h"
#include "check/findings/write_obstacles.h"
#include "check/inspect/inspection.h"

namespace dbupgrade::check {
namespace {

// How many findings of the kinds of these buckets a database holds, after
// a verdict.
std::string CountsText(const DatabaseReport& db,
                       const std::vector<Bucket>& buckets) {
  std::string text;
  for (const FindingKind& kind : FindingKinds()) {
    if (std::find(buckets.begin(), buckets.end(), kind.bucket) ==
        buckets.end()) {
      continue;
    }
    const std::size_t count = CountOf(kind, db);
    if (count == 0) continue;
    text += text.empty() ? ": " : ", ";
    text += CountedText(kind, count);
  }
  return text;
}

std::string VersionText(const std::optional<std::int32_t>& version) {
  return version ? std::to_string(*version) : std::string("none");
}

// The state of a database in a few words.
std::string VerdictText(const DatabaseReport& db, const TriedRepair& tried) {
  // Where steps are due, their missing tables, columns, rows and undone
  // statements follow from the verdict; what else is wrong is counted.
  const std::vector<Bucket> beside_due_steps = {Bucket::kDuplicated,
                                                Bucket::kClashes};
  switch (VerdictOf(db, tried)) {
    case Verdict::kNotThere:
      return "not there";
    case Verdict::kCannotBeRead:
      return "cannot be read";
    case Verdict::kInUse:
      return "in use by another program";
    case Verdict::kDamaged:
      return "damaged" + DamageText(db.damage);
    case Verdict::kAsTheTargetExpects:
      return "as the target version expects";
    case Verdict::kRunStopped:
      return "a run of dbupgrade stopped in it" +
             WhereItStopped(db.description(), tried.run->resume) +
             (db.version_state != VersionState::kNumber
                  ? ", and " + VersionTableText(db)
                  : std::string()) +
             CountsText(db, beside_due_steps);
    case Verdict::kNoVersion: {
      const std::int32_t at = *tried.run->version_to_restore;
      return VersionTableText(db) + "; its schema stands " +
             (at >= db.target_version()
                  ? std::string("at the target version")
                  : "before step " + std::to_string(at) + ": " +
                        Counted(PendingSteps(db.description().catalogue, at)
                                    .size(),
                                "step", "steps") +
                        " to take");
    }
    case Verdict::kEmptyFile:
      return "an empty file (0 bytes): none of the client's tables is in it";
    case Verdict::kNotYetUpgraded:
      return "not yet upgraded: " +
             Counted(db.pending_steps.size(), "step", "steps") + " to take" +
             CountsText(db, beside_due_steps);
    case Verdict::kNewerRelease:
      return "written by a newer client release: stored version " +
             VersionText(db.stored_version) + ", past this dbupgrade's target " +
             std::to_string(db.target_version());
    case Verdict::kOtherVersion:
      return "stored version " + VersionText(db.stored_version) +
             ", where the target is " + std::to_string(db.target_version());
    case Verdict::kNotAsOneRun:
      return "not as one uninterrupted run leaves it" +
             CountsText(db, {Bucket::kMissing, Bucket::kDuplicated,
                             Bucket::kClashes, Bucket::kNotAsOneRun});
  }
  return "";
}

// What a user of the trading screen sees of the findings, kind by kind,
// once each: the client shows the layout rows as they are.
std::string WhatTheScreenShows(const FolderReport& report) {
  std::string text;
  for (const FindingKind& kind : FindingKinds()) {
    if (kind.seen[0] == '\0') continue;
    for (const DatabaseReport& db : report.databases) {
      if (db.state != FileState::kReadable || CountOf(kind, db) == 0) continue;
      // Where steps are due, what they make is missing, and not news.
      if (kind.bucket == Bucket::kMissing && !db.pending_steps.empty()) continue;
      text += (text.empty() ? "" : "; ") + std::string(kind.seen);
      break;
    }
  }
  return text;
}

// The one thing to do next.
std::string NextStep(const AdviceScene& scene) {
  if (std::string command = CommandText(scene.report.folder, scene.advice);
      !command.empty()) {
    return command;
  }
  return StateOf(scene.advice.advice).next_words(scene);
}

}  // namespace

std::string TextShortAnswer(const FolderReport& report, const FolderPlan& plan,
                            const FolderAdvice& advice) {
  std::string text;
  const AdviceScene scene{report, plan, advice};
  AddLine(&text, "in short:");
  for (std::size_t i = 0; i < report.databases.size(); ++i) {
    const DatabaseReport& db = report.databases[i];
    AddLine(&text, "  " + std::string(db.file()) + ": " +
                       VerdictText(db, advice.tried[i]));
  }
  if (const std::string seen = WhatTheScreenShows(report); !seen.empty()) {
    AddLine(&text, "  on the trading screen: " + seen);
  }
  if (const std::string why = StateOf(advice.advice).why(scene); !why.empty()) {
    AddLine(&text, "  why: " + why);
  }
  AddLine(&text, "  next: " + NextStep(scene));
  return text;
}

std::string TextReport(const FolderReport& report, const FolderPlan& plan,
                       const FolderAdvice& advice, Detail detail,
                       const FolderPlan* advised_plan) {
  std::string text;
  if (!report.folder_readable) {
    AddLine(&text, "dbupgrade-check: " + ValidUtf8(report.folder) +
                       (report.folder_looked_at.ok()
                            ? ": not a folder"
                            : ": cannot be read: " +
                                  report.folder_looked_at.why()));
    return text;
  }
  text = TextShortAnswer(report, plan, advice);
  AddLine(&text, detail == Detail::kGrouped
                     ? "in detail (dbupgrade-check --verbose lists each row):"
                     : "in detail:");
  return text + Details(report, plan, advice, detail, advised_plan);
}

}  // namespace dbupgrade::check
