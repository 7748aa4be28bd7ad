/*
 * Converts progression data to and from JSON text through vyjson. Writing converts the data and
 * then dumps the text; reading parses the text and then converts it. An exception from either step
 * goes to the caller.
 */
#include "career/ProgressionDocument.h"

#include "wire/Vyjson.h"

namespace vek::career {

std::string WriteProgressionDocument(const server::CareerProgressionExtendedData& progression) {
  return vyjson::dump(vyjson::to_json(progression));
}

server::CareerProgressionExtendedData ReadProgressionDocument(std::string_view text) {
  return vyjson::from_json<server::CareerProgressionExtendedData>(vyjson::parse(text));
}

}  // namespace vek::career
