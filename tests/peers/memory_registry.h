#pragma once
// MemoryRegistry: a registry held in memory, standing in for the system's in tests.
//
// Keys are named by root and path ("Software\\Valve\\Steam"); a key exists once a value or a
// sub-key was put under it, or it was created empty. Sub-keys are listed in the order they were
// created. `registry()` hands out the read-only view the launcher's code takes; the view refers
// to this object, which must outlive it.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace morvala::test {

class MemoryRegistry {
 public:
  // Creates `key` (and its parents) without values.
  void create(RegistryRoot root, const std::string& key) {
    std::string path;
    for (std::string_view rest = key; !rest.empty();) {
      const auto separator = rest.find('\\');
      const std::string part(rest.substr(0, separator));
      const std::string child = path.empty() ? part : path + "\\" + part;
      auto& parent = keys_[{root, path}].subkeys;
      if (!keys_.contains({root, child})) parent.push_back(part);
      keys_[{root, child}];
      path = child;
      rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    }
  }

  // Puts a string value (an empty name is the key's default value).
  void put(RegistryRoot root, const std::string& key, const std::string& name, std::string value) {
    create(root, key);
    keys_[{root, key}].values[name] = std::move(value);
  }

  Registry registry() const {
    return Registry{
        .read_string = [this](RegistryRoot root, std::string_view key,
                              std::string_view name) -> std::optional<std::string> {
          const auto found = keys_.find({root, std::string(key)});
          if (found == keys_.end()) return std::nullopt;
          const auto value = found->second.values.find(std::string(name));
          if (value == found->second.values.end()) return std::nullopt;
          return value->second;
        },
        .subkeys = [this](RegistryRoot root,
                          std::string_view key) -> std::optional<std::vector<std::string>> {
          const auto found = keys_.find({root, std::string(key)});
          if (found == keys_.end()) return std::nullopt;
          return found->second.subkeys;
        },
    };
  }

 private:
  struct Key {
    std::map<std::string, std::string> values;
    std::vector<std::string> subkeys;
  };
  std::map<std::pair<RegistryRoot, std::string>, Key> keys_;
};

}  // namespace morvala::test
