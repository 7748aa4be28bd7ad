#pragma once
// A container of at most one shared object per type, guarded by its own mutex. Every connection
// is one: it carries its player's components by type. It knows nothing of what it holds; each
// stored type names itself for the error texts.
#include <concepts>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vek {

// A component gives the type-name text that error texts show for it as
// `static constexpr std::string_view component_name`: the keyword the type is declared with, a
// space and the fully qualified name, e.g. "class vek::server::components::SignedPlayer".
template <class T>
concept NamedComponent = requires {
  { T::component_name } -> std::convertible_to<std::string_view>;
};

namespace detail {
[[noreturn]] void ThrowComponentNotFound(std::string_view type_name);
}  // namespace detail

class Componentable {
 public:
  Componentable() = default;
  Componentable(const Componentable&) = delete;
  Componentable& operator=(const Componentable&) = delete;

  // Builds a new T from the arguments and stores it, replacing any entry of T.
  template <NamedComponent T, class... Args>
  void AddComponent(Args&&... args) {
    std::shared_ptr<void> object = std::make_shared<T>(std::forward<Args>(args)...);
    Store(typeid(T), T::component_name, std::move(object));
  }

  // Stores the given reference (which may be empty), replacing any entry of T.
  template <NamedComponent T>
  void SetComponent(std::shared_ptr<T> object) {
    Store(typeid(T), T::component_name, std::shared_ptr<void>(std::move(object)));
  }

  // The stored T, held for as long as the caller keeps the reference: another thread may replace
  // or remove the entry meanwhile, and the object must outlive every reader. Throws
  // "Componentable: Component <name> not found" when there is none or the entry is empty.
  template <NamedComponent T>
  std::shared_ptr<T> GetComponent() const {
    std::shared_ptr<T> found = FindComponent<T>();
    if (!found) detail::ThrowComponentNotFound(T::component_name);
    return found;
  }

  // The stored T, held like GetComponent's, or null when there is none or the entry is empty.
  template <NamedComponent T>
  std::shared_ptr<T> FindComponent() const {
    return std::static_pointer_cast<T>(Lookup(typeid(T)));
  }

  template <NamedComponent T>
  bool HasComponent() const {
    return Contains(typeid(T));
  }

  // Erases T's entry; true when there was one.
  template <NamedComponent T>
  bool RemoveComponent() {
    // Released outside the lock, like a replaced entry.
    decltype(components_)::node_type removed;
    {
      std::lock_guard lock(mutex_);
      removed = components_.extract(typeid(T));
    }
    return !removed.empty();
  }

  // The type-name texts of every stored entry, in the container's order, copied under the lock.
  std::vector<std::string_view> ComponentNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string_view> names;
    names.reserve(components_.size());
    for (const auto& [key, entry] : components_) names.push_back(entry.name);
    return names;
  }

 private:
  struct Entry {
    std::shared_ptr<void> object;
    std::string_view name;
  };

  void Store(std::type_index key, std::string_view name, std::shared_ptr<void> object) {
    std::shared_ptr<void> previous;
    {
      std::lock_guard lock(mutex_);
      Entry& entry = components_[key];
      entry.name = name;
      previous = std::exchange(entry.object, std::move(object));
    }
    // The replaced object is released outside the lock: its destructor may be long.
  }

  bool Contains(std::type_index key) const {
    std::lock_guard lock(mutex_);
    const auto it = components_.find(key);
    return it != components_.end() && it->second.object != nullptr;
  }

  // A copy of the entry: the caller shares ownership of what it found.
  std::shared_ptr<void> Lookup(std::type_index key) const {
    std::lock_guard lock(mutex_);
    const auto it = components_.find(key);
    return it == components_.end() ? nullptr : it->second.object;
  }

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, Entry> components_;
};

}  // namespace vek
