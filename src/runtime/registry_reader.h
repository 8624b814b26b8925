// The one reader of registry keys for the runtime discovery and the wider search: the
// registered runtimes' own key (the registry on Windows, the runtime catalog elsewhere) or
// any key in a hive and view, each open key closed by its owner, with one set of limits.
#pragma once

#include <cstdint>

#include "platform/runtime_catalog.h"

namespace carrier {

constexpr uint32_t kRegistryTextSize = 1024;  // a value or subkey name that is read, NUL included
constexpr uint32_t kMaxRegistrySubkeys = 1000;

// One tree of version subkeys.
struct KeyTree {
    const char* path = nullptr;  // nullptr: the registered runtimes
    plat::Hive hive = plat::Hive::LocalMachine;
    plat::RegistryView view = plat::RegistryView::Own;

    static KeyTree registered() { return KeyTree{}; }
    static KeyTree inRegistry(plat::Hive hive, plat::RegistryView view, const char* path) {
        return KeyTree{path, hive, view};
    }
};

// A key of a tree, open for its scope.
class OpenKey {
public:
    // The tree's root, or the subkey of that name (a path of names below the root).
    OpenKey(const KeyTree& tree, const char* subkeyOrNull);

    bool isOpen() const { return static_cast<bool>(key_); }
    // A string value as a new tracked text; nullptr when the name is nullptr, or the value is
    // absent, no string, or longer than kRegistryTextSize.
    const char* read(const char* valueName) const;
    // The name of the subkey at index into name (kRegistryTextSize bytes); false past the last.
    bool subkey(uint32_t index, char* name) const;

private:
    KeyTree tree_;
    plat::OwnedKey key_;
};

// Calls visit with the name of each subkey of key, in the order the tree gives them.
template <typename Visit>
void forEachSubkey(const OpenKey& key, Visit&& visit) {
    for (uint32_t index = 0; index < kMaxRegistrySubkeys; ++index) {
        char name[kRegistryTextSize];
        if (!key.subkey(index, name)) break;
        visit(static_cast<const char*>(name));
    }
}

}  // namespace carrier
