#include "career/ProgressionDocument.h"

#include "wire/Vyjson.h"

namespace vek::career {

std::string WriteProgressionDocument(const server::CareerProgressionExtendedData& progression) {
  return vyjson::to_json(progression).dump();
}

server::CareerProgressionExtendedData ReadProgressionDocument(std::string_view text) {
  return vyjson::from_json<server::CareerProgressionExtendedData>(vyjson::json::parse(text));
}

}  // namespace vek::career
