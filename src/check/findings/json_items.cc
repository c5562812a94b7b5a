/*
 * Turns expected rows, tables and columns into small JSON objects, their texts passed through
 * JsonText because nlohmann's dump throws by default on invalid UTF-8.
 */
#include "check/findings/json_items.h"

#include "check/inspect/readable_text.h"

namespace dbupgrade::check {

Json JsonText(std::string_view text) { return ValidUtf8(text); }

Json JsonReadable(std::string_view bytes) {
  return JsonText(ReadableText(bytes));
}

Json JsonOptional(const std::optional<std::int32_t>& number) {
  // Both arms are spelled as Json because a number and nullptr have no common type; an absent
  // number becomes JSON null.
  return number ? Json(*number) : Json(nullptr);
}

Json JsonRow(const ExpectedRow& row, const ExpectedState& expected) {
  // nlohmann makes an object of a braced list only while each element is a pair that starts with a
  // string.
  return {{"table", JsonText(row.table)},
          {"key", JsonArray(row.key,
                            [](const KeyPart& part) {
                              return JsonReadable(part.value.AsSql());
                            })},
          {"step", expected.StepAt(row.at)}};
}

Json JsonTable(const ExpectedTable& table, const ExpectedState& expected) {
  return {{"table", JsonText(table.table)}, {"step", expected.StepAt(table.at)}};
}

Json JsonColumn(const ExpectedColumn& column, const ExpectedState& expected) {
  return {{"table", JsonText(column.table)},
          {"column", JsonText(column.column)},
          {"step", expected.StepAt(column.at)}};
}

}  // namespace dbupgrade::check
