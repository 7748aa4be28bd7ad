/*
 * Walks two JSON objects side by side, building a JSON pointer as it descends. It goes deeper only
 * where both sides hold objects, so differences are found at the deepest level both share. Unknown
 * members are kept as pointer and value, so AddUnknownMembers can put them back under the same
 * parent. Changes are reported through DottedName as "name = value" lines.
 */
#include "core/ConfigDocumentKeys.h"
#include "wire/Vyjson.h"

namespace vek {

namespace {

using nlohmann::json;
using Pointer = json::json_pointer;

void CollectUnknown(const json& file, const json& known, const Pointer& where,
                    std::vector<UnknownMember>& out) {
  for (const auto& [key, value] : file.items()) {
    const auto match = known.find(key);
    if (match == known.end()) {
      // An unknown object is recorded whole, not member by member.
      out.push_back({where / key, value});
    } else if (value.is_object() && match->is_object()) {
      CollectUnknown(value, *match, where / key, out);
    }
  }
}

bool SameValue(const json& a, const json& b) {
  // A null and [] are the same value, but {} is not: it is an object, so it falls through to ==
  // and differs from null.
  const auto empty = [](const json& v) { return v.is_null() || (v.is_array() && v.empty()); };
  if (empty(a) && empty(b)) return true;
  return a == b;
}

void CollectChanges(const json& before, const json& after, const Pointer& where,
                    std::vector<std::string>& out) {
  for (const auto& [key, value] : after.items()) {
    // When before is not an object, for example a file that failed to parse, every key of after
    // counts as changed.
    const auto old = before.is_object() ? before.find(key) : before.end();
    // Recursing here lists only the leaves that changed, such as "multiplayer.gamePort = 27579",
    // not the whole object.
    if (old != before.end() && value.is_object() && old->is_object()) {
      CollectChanges(*old, value, where / key, out);
    } else if (old == before.end() || !SameValue(*old, value)) {
      out.push_back(DottedName(where / key) + " = " + vyjson::dump(value));
    }
  }
}

}  // namespace

std::vector<UnknownMember> UnknownMembers(const json& file, const json& known) {
  std::vector<UnknownMember> out;
  if (file.is_object() && known.is_object()) CollectUnknown(file, known, Pointer{}, out);
  return out;
}

void AddUnknownMembers(json& document, const std::vector<UnknownMember>& members) {
  for (const UnknownMember& member : members) {
    const Pointer parent = member.where.parent_pointer();
    if (!document.contains(parent)) continue;
    json& object = document[parent];
    // A member that the document already holds wins, and a parent that is no longer an object is
    // left alone.
    if (object.is_object() && !object.contains(member.where.back()))
      object[member.where.back()] = member.value;
  }
}

std::string DottedName(const Pointer& where) {
  std::string name;
  Pointer rest = where;
  std::vector<std::string> parts;
  while (!rest.empty()) {
    // Tokens are taken from the back, so each one is inserted at the front to keep the order:
    // /multiplayer/gamePort gives "multiplayer.gamePort".
    parts.insert(parts.begin(), rest.back());
    rest.pop_back();
  }
  for (const std::string& part : parts) name += (name.empty() ? "" : ".") + part;
  return name;
}

std::vector<std::string> ChangedValues(const json& before, const json& after) {
  std::vector<std::string> out;
  // An after that is not an object yields no changes.
  if (after.is_object()) CollectChanges(before, after, Pointer{}, out);
  return out;
}

}  // namespace vek
