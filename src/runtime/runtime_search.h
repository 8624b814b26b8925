// The wider runtime search: modern registry keys, vendor installs, JAVA_HOME,
// the java command on PATH and the usual install folders, each runtime checked
// for its version and for the machine type of its VM library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/vars.h"

namespace carrier {

// Package variables that switch the wider search and the package's own download
// page on (names from kVarSchema). carrier-pack writes them; a package without them
// is searched and reported on exactly as before.
constexpr const char* kWideSearchKey = varName(VarKey::kRuntimeSearch);
constexpr const char* kDownloadUrlKey = varName(VarKey::kDownloadUrl);

bool wideSearchWanted(const PackageVars& vars);
// The package's download page with "%3D" and "%25" turned back into "=" and
// "%" (carrier-pack writes the address so, since "=" would make it look like
// another variable to varLookup); nullptr without one, or when it is no http or
// https address, which the shell would otherwise run as a program.
const char* packageDownloadUrl(const PackageVars& vars);

// The machine a library is built for, from its first bytes: the PE Machine
// value, or the ELF class times 0x10000 plus e_machine; 0 when it is neither.
uint32_t libraryMachine(const uint8_t* head, size_t size);
// The JAVA_VERSION of a runtime folder's release file as a new tracked text, or nullptr.
const char* releaseVersion(const char* folder);

// Every source in turn, the registered runtimes first: a library path in the
// range, or nullptr. With debugFlag each source and candidate is logged.
const char* searchRuntimesWidely(VersionKey minimum, VersionKey maximum);
// After a search that found nothing: one line with the range the package needs
// and the runtime that came closest, with why it was not used.
const char* runtimeSearchNote(const PackageVars& vars);

}  // namespace carrier
