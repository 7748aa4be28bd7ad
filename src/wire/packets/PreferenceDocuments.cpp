/*
 * Turns the three preference values into compact JSON text and back through vyjson. Writing runs
 * write_value, then ZeroNonFiniteNumbers, then dump; reading parses the text and fills a
 * value-initialized T. Any parse or read failure is left to propagate to the caller.
 */
#include "wire/packets/PreferenceDocuments.h"

#include <cmath>

#include "wire/Vyjson.h"

namespace vek::packets::career {

namespace {

using vyjson::json;

// Walks arrays and objects depth-first and replaces each NaN or infinite float with 0.0, leaving
// integers, strings and booleans alone; for example [1.5, inf] becomes [1.5, 0.0].
void ZeroNonFiniteNumbers(json& j) {
  if (j.is_number_float()) {
    if (!std::isfinite(j.get<double>())) j = 0.0;
  } else if (j.is_structured()) {
    for (auto& element : j) ZeroNonFiniteNumbers(element);
  }
}

template <class T>
std::string WriteDocument(const T& value) {
  json j;
  vyjson::write_value(j, value);
  // Must run after write_value and before dump, because dump is the step that would turn a
  // non-finite float into null.
  ZeroNonFiniteNumbers(j);
  return vyjson::dump(j, -1, json::error_handler_t::replace);
}

template <class T>
T ReadDocument(std::string_view text) {
  T value{};
  vyjson::read_value(vyjson::parse(text), value);
  return value;
}

}  // namespace

std::string WriteProfilePreferencesDocument(const vek::OnlineProfilePreferences& preferences) {
  return WriteDocument(preferences);
}

std::string WriteMelovoxDocument(const std::vector<vek::OnlineProfileMelovoxRecord>& tracks) {
  return WriteDocument(tracks);
}

std::string WriteControllerConfigDocument(const std::vector<ControllerKeyBinding>& keybinds) {
  return WriteDocument(keybinds);
}

vek::OnlineProfilePreferences ReadProfilePreferencesDocument(std::string_view text) {
  return ReadDocument<vek::OnlineProfilePreferences>(text);
}

std::vector<vek::OnlineProfileMelovoxRecord> ReadMelovoxDocument(std::string_view text) {
  return ReadDocument<std::vector<vek::OnlineProfileMelovoxRecord>>(text);
}

std::vector<ControllerKeyBinding> ReadControllerConfigDocument(std::string_view text) {
  return ReadDocument<std::vector<ControllerKeyBinding>>(text);
}

}  // namespace vek::packets::career
