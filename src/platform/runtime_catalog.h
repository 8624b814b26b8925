// What the system knows of installed Java runtimes: the registered ones (the registry on
// Windows, a runtime catalog elsewhere), the registry keys of the wider search, and what a
// VM library must be to load into this process.
#pragma once

#include <cstdint>

#include "platform/owner.h"

namespace plat {

// Registered Java runtimes: the registry on Windows, a runtime catalog elsewhere.
// openRuntimeKey(nullptr) opens the root that holds "CurrentVersion" and one
// subkey per runtime; openRuntimeKey(name) opens the subkey of that name.
// A value is read into buf and counts only when it is a string that fits.
// Above this layer a key is taken straight into an OwnedKey, which closes it
// (runtime/registry_reader does so for every key the launcher reads).
struct RuntimeKey;
void closeRuntimeKey(RuntimeKey* key);  // the owner's to call
using OwnedKey = Owner<RuntimeKey, closeRuntimeKey>;
RuntimeKey* openRuntimeKey(const char* subkeyOrNull);
bool readRuntimeString(RuntimeKey* key, const char* valueName, char* buf, uint32_t size);
bool enumRuntimeSubkey(RuntimeKey* key, uint32_t index, char* name, uint32_t size);

// The wider runtime search. Registry keys of either hive in either view (the
// launcher's own or the other bitness'), opened read only; names, values and
// paths are UTF-8 at this seam. Where there is no registry every open fails.
// Keys opened here come in their owner and are read with the two functions below.
bool hasRegistry();
enum class Hive { LocalMachine, CurrentUser };
enum class RegistryView { Own, Other };
OwnedKey openRegistryKey(Hive hive, RegistryView view, const char* path);
bool readRegistryString(RuntimeKey* key, const char* valueName, char* buf, uint32_t size);
bool enumRegistrySubkey(RuntimeKey* key, uint32_t index, char* name, uint32_t size);

// What a VM library must be built for to load into this launcher: the PE
// Machine value on Windows; the ELF class times 0x10000 plus e_machine elsewhere.
uint32_t ownLibraryMachine();
// Folders whose subfolders are runtimes by custom (per-user tool folders, optional
// install folders), ended by nullptr; valid until the next call.
const char* const* runtimeFolderRoots();

}  // namespace plat
