/*
 * Turns the results of inspecting, planning, advising and repairing into nlohmann JSON values and
 * prints each answer as one line. A report goes from JsonReport to Folder, which nests a Database
 * object per file, which in turn nests its Plan when there is one. JsonRepair lists what was done
 * to the two files and then reuses Folder for the state afterwards. Some keys appear only in
 * certain states, so a reader of the output has to look at the state before relying on them.
 */
#include "check/json_report.h"

#include <vector>

#include "arbdb/arbitrage_upgrade.h"
#include "check/inspect/findings.h"
#include "check/inspect/json_items.h"
#include "check/inspect/readable_text.h"
#include "maindb/main_catalogue.h"

namespace dbupgrade::check {
namespace {

// Being a plain function of one string, this can also be handed to JsonArray as its converter, as
// JsonRepair does for the backups.
Json Text(std::string_view text) { return JsonText(text); }
Json Readable(std::string_view bytes) { return JsonReadable(bytes); }

Json Plan(const DatabasePlan& plan) {
  Json json = {{"runs", plan.Runs()}};
  // The reason is written only in this state, but the keys below follow in every state.
  if (plan.state == PlanState::kUnreadableAfter) {
    json["problem"] = Readable(plan.why);
  }
  json["refused"] = JsonArray(plan.refused, [](const Refusal& refusal) {
    return Json{{"step", JsonOptional(refusal.step)},
                {"statement", Readable(refusal.statement)}};
  });
  json["stops_at_step"] = JsonOptional(plan.stops_at_step);
  json["would_duplicate"] =
      JsonArray(plan.would_duplicate, [](const WouldDuplicate& duplicate) {
        // The row's own keys come from JsonRow; the two counts are added to the same object, not
        // nested beside it.
        Json row = JsonRow(duplicate.row);
        row["count_before"] = duplicate.copies_before;
        row["count_after"] = duplicate.copies_after;
        return row;
      });
  json["would_clash"] = JsonArray(plan.after.position_clashes, JsonClash);
  json["version_before"] = JsonOptional(plan.version_before);
  json["version_after"] = JsonOptional(plan.version_after);
  json["version_stored"] = plan.version_stored;
  json["lowers_version"] = plan.LowersVersion();
  // What is still missing, by the kind's key without its "missing_".
  json["still_missing"] = Json::object();
  for (const FindingKind& kind : FindingKinds()) {
    if (kind.bucket != Bucket::kMissing) continue;
    const std::string key = kind.json_key;
    // The key is cut after its first underscore: missing_rows has it at index 7, so substr(8)
    // gives rows. A key without an underscore would stay whole, since npos + 1 wraps to 0.
    json["still_missing"][key.substr(key.find('_') + 1)] = kind.json(plan.after);
  }
  json["clean"] = plan.Clean();
  return json;
}

// A null plan leaves the "plan" key out altogether. So does a database that is not readable,
// whatever plan is passed.
Json Database(const DatabaseReport& db, const DatabasePlan* plan) {
  Json json = {{"file", Text(db.file)},
               {"state", NameOf(db.state)}};
  if (db.state == FileState::kUnreadable || db.state == FileState::kInUse) {
    json["problem"] = Readable(db.why);
  }
  // Written before the return below, so copies left in the folder are listed even when the
  // database itself is missing or cannot be read.
  json["leftover_copies"] =
      JsonArray(db.leftover_copies, [](const LeftoverCopy& copy) {
        return Json{{"file", Text(copy.path)},
                    {"bytes", copy.bytes},
                    {"whole", copy.whole}};
      });
  if (!db.leftover_copies_problem.empty()) {
    json["leftover_copies_problem"] = Text(db.leftover_copies_problem);
  }
  // The keys from here on describe the content of the database and exist only when it could be
  // read.
  if (db.state != FileState::kReadable) return json;
  json["journal"] = NameOf(db.journal);
  // Both branches are spelled as Json because the conditional needs one common type; an absent
  // size becomes null.
  json["log_bytes"] = db.log_bytes ? Json(*db.log_bytes) : Json(nullptr);
  json["stored_version"] = JsonOptional(db.stored_version);
  // Unlike stored_version, which JsonOptional always gives a key, an absent product version has no
  // key at all.
  if (db.product_version) {
    json["product_version"] = Readable(*db.product_version);
  }
  json["target_version"] = db.target_version;
  json["pending_steps"] = db.pending_steps;
  for (const FindingKind& kind : FindingKinds()) {
    json[kind.json_key] = kind.json(db);
  }
  if (plan != nullptr) json["plan"] = Plan(*plan);
  return json;
}

// "finish_from" is null both when no run was found and when the run found is still untouched,
// since there is then no point to resume from.
Json Tried(const TriedRepair& tried, const DatabaseDescription& database) {
  return {{"finish_from",
           tried.run.has_value() && !tried.run->Untouched()
               ? Text(DescribeResumePoint(database, tried.run->resume))
               : Json(nullptr)},
          {"needed", tried.needed},
          {"would", JsonArray(tried.outcome.mends,
                          [](const Mend& mend) {
                            return Text(mend.description);
                          })},
          {"left", Text(tried.outcome.Left())}};
}

// The advice and what the repair would do to each database, into the
// folder's object.
void AddAdvice(const FolderAdvice& advice, Json* json) {
  (*json)["advice"] = NameOf(advice.advice);
  (*json)["suggested_starting_version"] =
      JsonOptional(advice.suggested_starting_version);
  (*json)["finish"] = {
      {"orvexdb.dat", Tried(advice.main, MainDatabase())},
      {"NewArbitrage.dat", Tried(advice.arbitrage, ArbitrageDatabase())}};
}


Json Folder(const FolderReport& report, const FolderPlan& plan,
            const FolderAdvice& advice) {
  Json json = {{"folder", Text(report.folder)},
               {"folder_readable", report.folder_readable}};
  if (report.folder_readable) {
    // The two elements are objects, not pairs starting with a string, so nlohmann's braces make an
    // array here. The main database comes first, and tools may index it by position.
    json["databases"] = {
        Database(report.main, plan.ToShow(report.main, plan.main)),
        Database(report.arbitrage,
                 plan.ToShow(report.arbitrage, plan.arbitrage))};
    AddAdvice(advice, &json);
  }
  // Set outside the condition, so an unreadable folder still gets its status.
  json["status"] = report.ExitStatus();
  return json;
}

}  // namespace

std::string JsonLine(const Json& json) {
  // Indent -1 keeps everything on one line, and line breaks inside strings are escaped. The
  // replace handler puts U+FFFD where bytes are not valid UTF-8; the default handler would throw
  // instead.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string JsonReport(const FolderReport& report, const FolderPlan& plan,
                       const FolderAdvice& advice) {
  return JsonLine(Folder(report, plan, advice));
}

std::string JsonRepair(const FolderRepair& repair) {
  Json databases = Json::array();
  for (const DatabaseRepair* db : {&repair.main, &repair.arbitrage}) {
    databases.push_back(
        {{"file", Text(db->file)},
         {"outcome", NameOf(db->state)},
         {"detail", Text(db->why)},
         {"changed", db->changed},
         {"journal_rolled_back", db->journal_rolled_back},
         {"backups", JsonArray(db->backups, Text)},
         {"mends", JsonArray(db->mends, [](const Mend& mend) {
            return Json{{"kind", NameOf(mend.kind)},
                        {"description", Text(mend.description)},
                        {"done", mend.done}};
          })},
         {"leftover_copies",
          JsonArray(db->leftover_copies, [](const LeftoverCopyRemoval& copy) {
            Json json = {{"file", Text(copy.path)},
                         {"bytes", copy.bytes},
                         {"removed", copy.removed}};
            // Only a copy that is still there has a reason to give.
            if (!copy.removed) json["problem"] = Text(copy.why);
            return json;
          })}});
    // back() is the object pushed just above, so this must stay inside the loop and after the
    // push.
    if (!db->leftover_copies_problem.empty()) {
      databases.back()["leftover_copies_problem"] =
          Text(db->leftover_copies_problem);
    }
  }
  // No plan or advice is worked out after a repair. Folder gets default ones, so the advice keys
  // inside "after" hold default values, not findings about the repaired folder.
  return JsonLine({{"folder", Text(repair.folder)},
               {"repair", databases},
               {"after", Folder(repair.after, FolderPlan{}, FolderAdvice{})},
               {"status", repair.ExitStatus()}});
}

}  // namespace dbupgrade::check
