/*
 * Builds JSON objects from a folder's check and from a repair, and turns them into single lines of
 * output. Folder makes the check's object: for a readable folder it calls Database on each
 * database in the report, then AddAdvice for what concerns the folder as a whole. JsonReport
 * returns that object as a line, JsonCheck hands it over as an object, and JsonRepair nests it
 * under "after", beside one row for each database of the repair. No state is kept between calls,
 * but the inputs belong together: report.databases and advice.tried are read with the same index,
 * which also picks the plan.
 */
#include "check/answer/json_answer.h"

#include <vector>

#include "check/advice/advice_states.h"
#include "check/findings/findings.h"
#include "check/findings/write_obstacles.h"
#include "check/inspect/copies_beside.h"
#include "check/inspect/readable_text.h"

namespace dbupgrade::check {
namespace {

// Also passed by name to JsonArray as the function for each element, so an overload of Text would
// make those calls ambiguous.
Json Text(std::string_view text) { return JsonText(text); }
Json Readable(std::string_view bytes) { return JsonReadable(bytes); }

// All the findings of one kind.
Json FindingsOf(const FindingKind& kind, const DatabaseReport& report) {
  Json array = Json::array();
  for (Finding& finding : kind.find(report)) {
    // Moves the JSON out of the list that find returned, so that list's findings have no usable
    // json after the loop.
    array.push_back(std::move(finding.json));
  }
  return array;
}

Json Plan(const DatabasePlan& plan) {
  Json json = {{"runs", plan.runs}};
  // The problem is reported only for a plan that runs. The keys after it are written either way,
  // so a reader of the JSON has to look at "runs" and "problem" before relying on them.
  if (const Status read = plan.ReadAfter(); plan.runs && !read.ok()) {
    json["problem"] = Readable(read.why());
  }
  json["refused"] = JsonArray(plan.refused, [](const Refusal& refusal) {
    return Json{{"step", JsonOptional(refusal.step)},
                {"statement", Readable(refusal.statement)}};
  });
  json["stops_at_step"] = JsonOptional(plan.stops_at_step);
  json["would_duplicate"] =
      JsonArray(plan.would_duplicate, [&](const WouldDuplicate& duplicate) {
        // The row comes from the state after the run, so it is rendered with what plan.after
        // expects, not with the report made before the run.
        Json row = JsonRow(duplicate.row, plan.after.expected());
        row["count_before"] = duplicate.copies_before;
        row["count_after"] = duplicate.copies_after;
        return row;
      });
  json["would_clash"] =
      FindingsOf(KindOf(FindingKindId::kPositionClashes), plan.after);
  json["version_before"] = JsonOptional(plan.version_before);
  json["version_after"] = JsonOptional(plan.version_after);
  json["version_stored"] = plan.version_stored;
  json["lowers_version"] = plan.LowersVersion();
  // What is still missing, by the kind's key without its "missing_".
  json["still_missing"] = Json::object();
  // The object is created before the loop so that it shows as {} even if no kind is in the missing
  // bucket.
  for (const FindingKind& kind : FindingKinds()) {
    if (kind.bucket != Bucket::kMissing) continue;
    const std::string key = kind.json_key;
    // Cuts after the first underscore only: a key like missing_a_b has it at index 7, so substr(8)
    // leaves a_b. A key without an underscore would stay whole, because npos + 1 wraps to 0.
    json["still_missing"][key.substr(key.find('_') + 1)] =
        FindingsOf(kind, plan.after);
  }
  json["clean"] = plan.Clean();
  return json;
}

// Each kind of finding, how many.
Json Counts(const DatabaseReport& db) {
  Json counts = Json::object();
  for (const FindingKind& kind : FindingKinds()) {
    counts[kind.json_key] = CountOf(kind, db);
  }
  return counts;
}

// The keys depend on the state: file, state, verdict and both lists of copies are there for any
// state, the problem keys only for some, and the rest only for a readable database. A null plan
// leaves the "plan" key out.
Json Database(const DatabaseReport& db, const DatabasePlan* plan,
              const TriedRepair& tried) {
  Json json = {{"file", Text(db.file())},
               {"state", NameOf(db.state)},
               {"verdict", NameOf(VerdictOf(db, tried))}};
  if (db.state == FileState::kUnreadable || db.state == FileState::kInUse ||
      db.state == FileState::kDamaged) {
    json["problem"] = Readable(db.problem.why());
  }
  if (db.state == FileState::kDamaged) {
    const auto readable = [](const std::string& text) {
      return Readable(text);
    };
    json["damage"] = {{"problems", JsonArray(db.damage.problems, readable)},
                      {"tables", JsonArray(db.damage.tables, readable)}};
  }
  if (db.state == FileState::kUnreadable) {
    json["foreign_journal"] = db.foreign_journal;
  }
  // Written before the return for databases that are not readable, because copies beside the file
  // matter there too.
  json["leftover_copies"] =
      JsonArray(db.leftover_copies, [](const LeftoverCopy& copy) {
        return Json{{"file", Text(copy.path)},
                    {"bytes", copy.bytes},
                    {"whole", copy.whole}};
      });
  json["copies"] = JsonArray(db.copies, [](const CopyBeside& copy) {
    Json rows = Json::object();
    for (const TableRows& table : copy.rows) {
      // An object key must be a std::string, so the readable JSON text is taken out again with
      // get. A table without a row count gives null, which stays distinct from a count of 0.
      rows[JsonReadable(table.table).get<std::string>()] =
          table.rows ? Json(*table.rows) : Json(nullptr);
    }
    // "sound" has three values: true, false, and null when it is not known. An empty optional
    // compares unequal to true, so "byte_copy" is null both for an unsound copy and for an unknown
    // one, and a plain true or false only for a sound copy.
    return Json{{"file", Text(copy.path)},
                {"bytes", copy.bytes},
                {"written", LocalTimeText(copy.written_seconds)},
                {"stored_version", JsonOptional(copy.stored_version)},
                {"sound", copy.sound ? Json(*copy.sound) : Json(nullptr)},
                {"byte_copy",
                 copy.sound == true ? Json(copy.same_pages) : Json(nullptr)},
                {"rows", rows}};
  });
  if (!db.leftover_copies_looked_for.ok()) {
    json["leftover_copies_problem"] = Text(db.leftover_copies_looked_for.why());
  }
  // From here on the values describe the database's content, so a database in any other state ends
  // here without counts, findings or plan.
  if (db.state != FileState::kReadable) return json;
  json["journal"] = NameOf(db.journal);
  json["log_bytes"] = db.log_bytes ? Json(*db.log_bytes) : Json(nullptr);
  json["stored_version"] = JsonOptional(db.stored_version);
  if (db.product_version) {
    json["product_version"] = Readable(*db.product_version);
  }
  json["target_version"] = db.target_version();
  json["pending_steps"] = db.pending_steps;
  json["empty_file"] = db.empty_file;
  json["counts"] = Counts(db);
  // The findings go straight into the database's object, while "counts" holds their numbers under
  // the same keys. A kind's json_key must therefore differ from the other keys used here, such as
  // "copies" or "journal", or it would overwrite them.
  for (const FindingKind& kind : FindingKinds()) {
    json[kind.json_key] = FindingsOf(kind, db);
  }
  if (plan != nullptr) json["plan"] = Plan(*plan);
  return json;
}

// Where a run stopped, as numbers: the step and its entry, or a statement
// of the version table.
Json StopPointJson(const DatabaseDescription& database, const ResumePoint& at) {
  const StopPoint point = StopPointOf(database, at);
  // Step, entry and "of" are given only for a stop inside a step; for other points "at" stands
  // alone.
  if (point.at != StopPoint::At::kStep) return {{"at", NameOf(point.at)}};
  return {{"at", NameOf(point.at)},
          {"step", point.step},
          {"entry", point.entry},
          {"of", point.of}};
}

Json Tried(const TriedRepair& tried, const DatabaseDescription& database) {
  // Guards both uses of tried.run below, which is dereferenced only when the run stopped.
  const bool stopped = tried.RunStopped();
  // A database that the repair leaves to a run is no part of it.
  const bool repairs = tried.needed && !tried.left_to_run;
  // "needed" is false and "would" is empty when the database is left to a run, even if
  // tried.needed is true. "left" is filled in regardless.
  return {{"finish_from",
           stopped ? Text(DescribeResumePoint(database, tried.run->resume))
                   : Json(nullptr)},
          {"stop_point",
           stopped ? StopPointJson(database, tried.run->resume) : Json(nullptr)},
          {"needed", repairs},
          {"would", repairs ? JsonArray(tried.outcome.mends,
                                        [](const Mend& mend) {
                                          return Text(mend.description);
                                        })
                            : Json::array()},
          {"left", Text(LeftInWords(tried.outcome.left))}};
}


// What the repair's answer details for a database: why it was left, what
// is left, what was refused, or the run to make.
std::string RepairDetail(const DatabaseRepair& db) {
  // There is no default case, so a compiler that warns about unhandled enum values points here
  // when a RepairState is added. The states that break out give an empty detail.
  switch (db.state) {
    case RepairState::kRunInstead:
      return kRunToMakeInstead;
    case RepairState::kRolledBack:
      return db.left;
    case RepairState::kCannotBeTaken:
    case RepairState::kRefused:
      return db.problem.why();
    case RepairState::kNotThere:
    case RepairState::kNothingToMend:
    case RepairState::kRepaired:
      break;
  }
  return "";
}

// None where no command helps, or where its program cannot be named so
// that it runs (next_command_problem says why).
Json Command(const std::optional<NextCommand>& next) {
  // The has_value test must come first, since next is dereferenced right after it. The nullptr
  // becomes a JSON null.
  if (!next.has_value() || !next->program_found.ok()) return nullptr;
  Json command = {{"arguments", JsonArray(next->arguments, Text)},
                  {"working_directory", next->working_directory.empty()
                                            ? Json(nullptr)
                                            : Text(next->working_directory)}};
  // A list of further commands, each a list of arguments of its own. The key is absent when
  // nothing follows.
  if (!next->and_then.empty()) {
    command["and_then"] =
        JsonArray(next->and_then, [](const std::vector<std::string>& then) {
          return JsonArray(then, Text);
        });
  }
  return command;
}

// The advice and what the repair would do to each database, into the
// folder's object.
void AddAdvice(const FolderReport& report, const FolderPlan& plan,
               const FolderAdvice& advice, Json* json) {
  const AdviceState& state = StateOf(advice.advice);
  (*json)["advice"] = state.json_name;
  const std::optional<NextCommand> next = NextCommandOf(report.folder, advice);
  (*json)["next_command"] = Command(next);
  // Tells the two reasons for a null next_command apart: with this key the program could not be
  // named, without it no command helps.
  if (next.has_value() && !next->program_found.ok()) {
    (*json)["next_command_problem"] = Text(next->program_found.why());
  }
  const std::string why = state.why({report, plan, advice});
  (*json)["why"] = why.empty() ? Json(nullptr) : Text(why);
  if (!advice.unwritable.empty()) {
    (*json)["then_advice"] = StateOf(advice.then).json_name;
    (*json)["unwritable"] =
        JsonArray(advice.unwritable, [](const Unwritable& unwritable) {
          return Json{{"path", Text(unwritable.path)},
                      {"why", Text(WhyNotWritable(unwritable))}};
        });
  }
  if (!advice.foreign_journal.empty()) {
    (*json)["foreign_journal"] = Text(advice.foreign_journal);
  }
  (*json)["suggested_starting_version"] =
      JsonOptional(advice.suggested_starting_version);
  // The failures that the suggested run prints: the fewest of any run that
  // leaves the folder as one uninterrupted run does.
  (*json)["suggested_run_refusals"] =
      advice.suggested_starting_version.has_value()
          ? Json(advice.suggested_run_refused.size())
          : Json(nullptr);
  Json finish = Json::object();
  // tried is read by the database's index, so it needs an entry for each database in the report,
  // in the same order.
  for (std::size_t i = 0; i < report.databases.size(); ++i) {
    const DatabaseReport& db = report.databases[i];
    // The file name is used as a key without passing through Text, so bytes in it that are not
    // UTF-8 are replaced only when JsonLine writes the object.
    finish[db.file()] = Tried(advice.tried[i], db.description());
  }
  (*json)["finish"] = std::move(finish);
}


Json Folder(const FolderReport& report, const FolderPlan& plan,
            const FolderAdvice& advice) {
  Json json = {{"folder", Text(report.folder)},
               {"folder_readable", report.folder_readable}};
  if (report.folder_readable) {
    Json databases = Json::array();
    for (std::size_t i = 0; i < report.databases.size(); ++i) {
      const DatabaseReport& db = report.databases[i];
      // JsonRepair comes through here with an empty FolderPlan, so ToShow is also asked for
      // indexes that have no plan behind them.
      databases.push_back(Database(db, plan.ToShow(db, i), advice.tried[i]));
    }
    json["databases"] = std::move(databases);
    AddAdvice(report, plan, advice, &json);
  } else {
    // An unreadable folder has no databases to list, so only the advice's name is given, without
    // AddAdvice. "next_command" is still set to null, so the key exists in both branches.
    if (!report.folder_looked_at.ok()) {
      json["folder_problem"] = Text(report.folder_looked_at.why());
    }
    json["advice"] = StateOf(advice.advice).json_name;
    json["next_command"] = nullptr;
  }
  json["status"] = ExitStatus(report);
  return json;
}

}  // namespace

std::string JsonLine(const Json& json) {
  // An indent of -1 keeps the output on one line, and line breaks inside strings are escaped, so
  // the only raw newline is the one added at the end. Non-ASCII text stays as UTF-8, and the
  // replace handler puts U+FFFD for invalid bytes where the default handler would throw.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string JsonReport(const FolderReport& report, const FolderPlan& plan,
                       const FolderAdvice& advice) {
  return JsonLine(Folder(report, plan, advice));
}

Json JsonCheck(const FolderReport& report, const FolderPlan& plan,
               const FolderAdvice& advice) {
  return Folder(report, plan, advice);
}

std::string JsonRepair(const FolderRepair& repair) {
  Json databases = Json::array();
  for (const DatabaseRepair& db : repair.databases) {
    // databases is an array, so the braced pairs become one object appended to it, which back()
    // below then extends.
    databases.push_back(
        {{"file", Text(db.file)},
         {"outcome", NameOf(db.state)},
         {"detail", Text(RepairDetail(db))},
         {"changed", db.changed},
         {"journal_rolled_back", db.journal_rolled_back},
         {"backups", JsonArray(db.backups, Text)},
         {"mends", JsonArray(db.mends, [](const Mend& mend) {
            return Json{{"kind", NameOf(mend.kind)},
                        {"description", Text(mend.description)},
                        {"done", mend.done}};
          })},
         {"leftover_copies",
          JsonArray(db.leftover_copies, [](const LeftoverCopyRemoval& copy) {
            Json json = {{"file", Text(copy.path)},
                         {"bytes", copy.bytes},
                         {"removed", copy.removed.ok()}};
            if (!copy.removed.ok()) json["problem"] = Text(copy.removed.why());
            return json;
          })}});
    if (!db.leftover_copies_looked_for.ok()) {
      databases.back()["leftover_copies_problem"] =
          Text(db.leftover_copies_looked_for.why());
    }
  }
  // The check nested under "after" carries no plan and takes its advice from NoAdvice. It has a
  // "status" of its own, computed from the report, while the outer "status" is the repair's.
  return JsonLine({{"folder", Text(repair.folder)},
                   {"repair", databases},
                   {"after", Folder(repair.after, FolderPlan{},
                                    NoAdvice(repair.after))},
                   {"status", repair.ExitStatus()}});
}

}  // namespace dbupgrade::check
