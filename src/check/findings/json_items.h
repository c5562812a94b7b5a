// The support tool's values as JSON, written with nlohmann's library: the
// rows, tables and columns that the catalogues make, and texts that are
// always valid UTF-8.
#ifndef DBUPGRADE_CHECK_FINDINGS_JSON_ITEMS_H_
#define DBUPGRADE_CHECK_FINDINGS_JSON_ITEMS_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/inspect/expected_state.h"

namespace dbupgrade::check {

// Keys stay in the order they are given, for people reading them.
using Json = nlohmann::ordered_json;

// Text that should be UTF-8, with bytes that are not shown as \xNN, so
// that any JSON reader takes it.
Json JsonText(std::string_view text);
// Bytes of a database (GBK, or what a user typed) as readable text.
Json JsonReadable(std::string_view bytes);
Json JsonOptional(const std::optional<std::int32_t>& number);

template <typename Item, typename ToJson>
Json JsonArray(const std::vector<Item>& items, ToJson to_json) {
  Json array = Json::array();
  for (const Item& item : items) array.push_back(to_json(item));
  return array;
}

// Each with the step of the statement that makes it.
Json JsonRow(const ExpectedRow& row, const ExpectedState& expected);
Json JsonTable(const ExpectedTable& table, const ExpectedState& expected);
Json JsonColumn(const ExpectedColumn& column, const ExpectedState& expected);

}  // namespace dbupgrade::check

#endif  // DBUPGRADE_CHECK_FINDINGS_JSON_ITEMS_H_
