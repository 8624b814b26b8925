// Where things lie inside a Java runtime's folder on this system.
#pragma once

namespace carrier {

// The java command's file name.
const char* javaCommandName();
// The places of the VM library inside a runtime's folder, most wanted first, ended by nullptr.
const char* const* runtimeLibraryPlaces();
// The VM library inside a Java runtime image, relative, with '/' between names.
const char* runtimeVmLibrary();

}  // namespace carrier
