/*
 * Builds JSON for expected rows, tables, columns and position clashes. Their names and key values
 * all end in JsonText, because nlohmann's dump by default throws on invalid UTF-8.
 */
#include "check/inspect/json_items.h"

#include "check/inspect/readable_text.h"

namespace dbupgrade::check {

Json JsonText(std::string_view text) { return ValidUtf8(text); }

Json JsonReadable(std::string_view bytes) {
  return JsonText(ReadableText(bytes));
}

Json JsonOptional(const std::optional<std::int32_t>& number) {
  // An absent number becomes null, which keeps it distinct from 0.
  return number ? Json(*number) : Json(nullptr);
}

Json JsonRow(const ExpectedRow& row) {
  // nlohmann makes a braced list an object when every element is a pair starting with a string.
  return {{"table", JsonText(row.table)},
          {"key", JsonArray(row.key,
                            [](const KeyPart& part) {
                              return JsonReadable(part.value.AsSql());
                            })},
          {"step", row.step}};
}

Json JsonTable(const ExpectedTable& table) {
  return {{"table", JsonText(table.table)}, {"step", table.step}};
}

Json JsonColumn(const ExpectedColumn& column) {
  return {{"table", JsonText(column.table)},
          {"column", JsonText(column.column)},
          {"step", column.step}};
}

Json JsonClash(const PositionClash& clash) {
  return {{"list", clash.list},
          {"position", clash.position},
          {"names", JsonArray(clash.names, [](const std::string& name) {
             // Unlike the table and column names above, these pass through ReadableText first.
             return JsonReadable(name);
           })}};
}

}  // namespace dbupgrade::check
