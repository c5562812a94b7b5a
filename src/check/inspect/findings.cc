#include "check/inspect/findings.h"

#include "check/inspect/readable_text.h"

namespace dbupgrade::check {
namespace {

std::string StepOf(std::int32_t step) {
  return " (step " + std::to_string(step) + ")";
}

// The lines, phrases or JSON items of a report's findings of one kind.
template <typename Item, typename Describe>
std::vector<std::string> Each(const std::vector<Item>& items,
                              Describe describe) {
  std::vector<std::string> texts;
  for (const Item& item : items) texts.push_back(describe(item));
  return texts;
}

// The columns with no place in their list, with the list of each.
std::vector<std::pair<std::int32_t, const ListColumn*>> Unplaced(
    const DatabaseReport& report) {
  std::vector<std::pair<std::int32_t, const ListColumn*>> unplaced;
  for (const ListLayout& list : report.lists) {
    for (const ListColumn* column : list.Unplaced()) {
      unplaced.emplace_back(list.list, column);
    }
  }
  return unplaced;
}

Json Undone(const std::pair<RowsStatement, std::size_t>& item) {
  return Json{{"step", item.first.step},
              {"table", JsonText(item.first.table)},
              {"statement", JsonReadable(item.first.statement)},
              {"rows", item.second}};
}

constexpr FindingKind kMissingTables{
    "missing_tables", Bucket::kMissing, Remedy::kMakeWithItsStatement,
    [](const DatabaseReport& r) { return r.missing_tables.size(); },
    [](const DatabaseReport& r) {
      return Each(r.missing_tables, [](const ExpectedTable& table) {
        return "missing table " + table.table + StepOf(table.step);
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.missing_tables, [](const ExpectedTable& table) {
        return "table " + table.table + " is missing";
      });
    },
    [](const DatabaseReport& r) { return JsonArray(r.missing_tables, JsonTable); },
};

constexpr FindingKind kMissingColumns{
    "missing_columns", Bucket::kMissing, Remedy::kMakeWithItsStatement,
    [](const DatabaseReport& r) { return r.missing_columns.size(); },
    [](const DatabaseReport& r) {
      return Each(r.missing_columns, [](const ExpectedColumn& column) {
        return "missing column " + column.table + "." + column.column +
               StepOf(column.step);
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.missing_columns, [](const ExpectedColumn& column) {
        return "column " + column.table + "." + column.column + " is missing";
      });
    },
    [](const DatabaseReport& r) {
      return JsonArray(r.missing_columns, JsonColumn);
    },
};

constexpr FindingKind kMisorderedTables{
    "misordered_tables", Bucket::kNotAsOneRun, Remedy::kPutColumnsInOrder,
    [](const DatabaseReport& r) { return r.misordered_tables.size(); },
    [](const DatabaseReport& r) {
      return Each(r.misordered_tables, [](const std::string& table) {
        return "the columns the steps add to " + table +
               " do not stand in the order one run adds them";
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.misordered_tables, [](const std::string& table) {
        return "the columns of " + table + " are out of order";
      });
    },
    [](const DatabaseReport& r) {
      return JsonArray(r.misordered_tables, JsonText);
    },
};

constexpr FindingKind kMissingRows{
    "missing_rows", Bucket::kMissing, Remedy::kInsertWithItsStatement,
    [](const DatabaseReport& r) { return r.missing_rows.size(); },
    [](const DatabaseReport& r) {
      return Each(r.missing_rows, [](const ExpectedRow& row) {
        return "missing row " + DescribeRow(row) + StepOf(row.step);
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.missing_rows, [](const ExpectedRow& row) {
        return "row " + DescribeRow(row) + " is missing";
      });
    },
    [](const DatabaseReport& r) { return JsonArray(r.missing_rows, JsonRow); },
};

constexpr FindingKind kDuplicatedRows{
    "duplicated_rows", Bucket::kDuplicated, Remedy::kDeleteLaterCopies,
    [](const DatabaseReport& r) { return r.duplicated_rows.size(); },
    [](const DatabaseReport& r) {
      return Each(r.duplicated_rows, [](const DuplicatedRow& duplicate) {
        return "row held " + std::to_string(duplicate.rowids.size()) +
               " times: " + DescribeRow(duplicate.row) +
               StepOf(duplicate.row.step);
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.duplicated_rows, [](const DuplicatedRow& duplicate) {
        return "row " + DescribeRow(duplicate.row) + " is held " +
               std::to_string(duplicate.rowids.size()) + " times";
      });
    },
    [](const DatabaseReport& r) {
      return JsonArray(r.duplicated_rows, [](const DuplicatedRow& duplicate) {
        Json row = JsonRow(duplicate.row);
        row["count"] = duplicate.rowids.size();
        return row;
      });
    },
};

constexpr FindingKind kPositionClashes{
    "position_clashes", Bucket::kClashes, Remedy::kSeparatePositions,
    [](const DatabaseReport& r) { return r.position_clashes.size(); },
    [](const DatabaseReport& r) {
      return Each(r.position_clashes, DescribeClash);
    },
    [](const DatabaseReport& r) {
      return Each(r.position_clashes, [](const PositionClash& clash) {
        return "list " + std::to_string(clash.list) + " has position " +
               std::to_string(clash.position) + " more than once";
      });
    },
    [](const DatabaseReport& r) {
      return JsonArray(r.position_clashes, JsonClash);
    },
};

constexpr FindingKind kUnplacedColumns{
    "unplaced_columns", Bucket::kNote, Remedy::kNone,
    [](const DatabaseReport& r) { return Unplaced(r).size(); },
    [](const DatabaseReport& r) {
      return Each(Unplaced(r), [](const auto& unplaced) {
        const ListColumn& column = *unplaced.second;
        return "list " + std::to_string(unplaced.first) + ": column '" +
               ReadableText(column.name) + "' has " +
               (column.position ? "position " + std::to_string(*column.position)
                                : std::string("no position")) +
               ", no place in the list; left as it is";
      });
    },
    [](const DatabaseReport&) { return std::vector<std::string>{}; },
    [](const DatabaseReport& r) {
      return JsonArray(Unplaced(r), [](const auto& unplaced) {
        const ListColumn& column = *unplaced.second;
        return Json{{"list", unplaced.first},
                    {"name", JsonReadable(column.name)},
                    {"position", column.position ? Json(*column.position)
                                                 : Json(nullptr)}};
      });
    },
};

constexpr FindingKind kUndoneRenames{
    "undone_renames", Bucket::kNotAsOneRun, Remedy::kSendItsStatementAgain,
    [](const DatabaseReport& r) { return r.undone_renames.size(); },
    [](const DatabaseReport& r) {
      return Each(r.undone_renames, [](const auto& undone) {
        const auto& [rename, rows] = undone;
        return std::to_string(rows) + " row(s) of " + rename.table +
               " still have the name that step " + std::to_string(rename.step) +
               " changes: " + ReadableText(rename.statement);
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.undone_renames, [](const auto& undone) {
        return "the rename of step " + std::to_string(undone.first.step) +
               " is undone";
      });
    },
    [](const DatabaseReport& r) { return JsonArray(r.undone_renames, Undone); },
};

constexpr FindingKind kUndoneDeletions{
    "undone_deletions", Bucket::kNotAsOneRun, Remedy::kSendItsStatementAgain,
    [](const DatabaseReport& r) { return r.undone_deletions.size(); },
    [](const DatabaseReport& r) {
      return Each(r.undone_deletions, [](const auto& undone) {
        const auto& [deletion, rows] = undone;
        return std::to_string(rows) + " row(s) of " + deletion.table +
               " are still there that step " + std::to_string(deletion.step) +
               " deletes: " + ReadableText(deletion.statement);
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.undone_deletions, [](const auto& undone) {
        return "the deletion of step " + std::to_string(undone.first.step) +
               " is undone";
      });
    },
    [](const DatabaseReport& r) {
      return JsonArray(r.undone_deletions, Undone);
    },
};

constexpr FindingKind kMisplacedLists{
    "misplaced_lists", Bucket::kNotAsOneRun, Remedy::kLayOutAsOneRun,
    [](const DatabaseReport& r) { return r.MisplacedLists().size(); },
    [](const DatabaseReport& r) {
      return Each(r.MisplacedLists(), [](const RenumberedList* list) {
        return "list " + std::to_string(list->list) + " was renumbered " +
               std::to_string(list->history->renumberings) +
               " times (once is right): " +
               std::to_string(list->Elsewhere().size()) +
               " of its columns are not where one run puts them";
      });
    },
    [](const DatabaseReport& r) {
      return Each(r.MisplacedLists(), [](const RenumberedList* list) {
        return "list " + std::to_string(list->list) +
               " is not laid out as one run lays it out";
      });
    },
    [](const DatabaseReport& r) {
      return JsonArray(r.MisplacedLists(), [](const RenumberedList* list) {
        return Json{{"list", list->list},
                    {"renumberings", list->history->renumberings},
                    {"columns_elsewhere", list->Elsewhere().size()}};
      });
    },
};

constexpr FindingKind kUserTriggers{
    "user_triggers", Bucket::kNote, Remedy::kNone,
    [](const DatabaseReport& r) { return r.user_triggers.size(); },
    [](const DatabaseReport& r) {
      return Each(r.user_triggers, [](const UserTrigger& trigger) {
        return "trigger '" + ReadableText(trigger.name) + "' on " +
               ReadableText(trigger.table) +
               " is the user's own: a run of dbupgrade fires it as it "
               "writes that table; the repair does not";
      });
    },
    [](const DatabaseReport&) { return std::vector<std::string>{}; },
    [](const DatabaseReport& r) {
      return JsonArray(r.user_triggers, [](const UserTrigger& trigger) {
        return Json{{"name", JsonReadable(trigger.name)},
                    {"table", JsonReadable(trigger.table)}};
      });
    },
};

constexpr FindingKind kFindingKinds[] = {
    kMissingTables,    kMissingColumns,   kMisorderedTables, kMissingRows,
    kDuplicatedRows,   kPositionClashes,  kUnplacedColumns,  kUndoneRenames,
    kUndoneDeletions,  kMisplacedLists,   kUserTriggers,
};

}  // namespace

std::span<const FindingKind> FindingKinds() { return kFindingKinds; }

std::string DescribeClash(const PositionClash& clash) {
  std::string text = "list " + std::to_string(clash.list) + ": position " +
                     std::to_string(clash.position) + " held by";
  for (const std::string& name : clash.names) {
    text += " '";
    text += ReadableText(name);
    text += '\'';
  }
  return text;
}

}  // namespace dbupgrade::check
