#include "runtime/registry_reader.h"

#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

plat::OwnedKey openKey(const KeyTree& tree, const char* subkeyOrNull) {
    if (tree.path == nullptr) return plat::OwnedKey(plat::openRuntimeKey(subkeyOrNull));
    const char* path = subkeyOrNull != nullptr ? formatText("%s\\%s", tree.path, subkeyOrNull) : tree.path;
    return plat::openRegistryKey(tree.hive, tree.view, path);
}

}  // namespace

OpenKey::OpenKey(const KeyTree& tree, const char* subkeyOrNull) : tree_(tree), key_(openKey(tree, subkeyOrNull)) {}

const char* OpenKey::read(const char* valueName) const {
    if (valueName == nullptr || !key_) return nullptr;
    char buf[kRegistryTextSize];
    const bool found = tree_.path == nullptr ? plat::readRuntimeString(key_.get(), valueName, buf, sizeof buf)
                                             : plat::readRegistryString(key_.get(), valueName, buf, sizeof buf);
    return found ? trackedDup(buf) : nullptr;
}

bool OpenKey::subkey(uint32_t index, char* name) const {
    if (!key_) return false;
    return tree_.path == nullptr ? plat::enumRuntimeSubkey(key_.get(), index, name, kRegistryTextSize)
                                 : plat::enumRegistrySubkey(key_.get(), index, name, kRegistryTextSize);
}

}  // namespace carrier
