#include "maindb/main_catalogue.h"

#include <array>

#include "common/gbk.h"

namespace dbupgrade {
namespace {

constexpr std::array<MainCatalogueEntry, 0> kMainCatalogue{};

}  // namespace

std::string_view FailureFormat(FailureMessage message) {
  switch (message) {
    case FailureMessage::A:
      return "\n Execute Sql fail: [%s]";
    case FailureMessage::B:
      return "\n Execute sql fail: [%s]";
    case FailureMessage::C:
      return "Execute Sql fail -[%s].\n";
    case FailureMessage::D:
      return "\n Execute sql fail:[%s]";
    case FailureMessage::E:
      return "\n Execute Sql fail:[%s]";
  }
  return "\n Execute Sql fail: [%s]";
}

std::span<const MainCatalogueEntry> MainCatalogue() { return kMainCatalogue; }

}  // namespace dbupgrade
