// A class-data sharing archive of the application, kept in its folder of the application cache:
// the first start on a VM records the classes it loads, and once it has ended a detached run of
// the launcher makes a static archive of them (no application code runs there); every later
// start on the same VM build with the same class path maps it. The VM checks the archive against
// its own build and the class path and passes over one that does not match; such an archive is
// noticed once the VM has started and made again. From Java 24 on, with "aotlinking", the
// archive holds the classes linked ahead of time, as the VM's AOT cache does. A VM older than
// the archive needs, or one that is no real runtime, starts exactly as without the cache.
#pragma once

#include <jni.h>

#include "runtime/app_cache.h"

namespace carrier {

// Decides what this start does about the archive (use it, record the classes for it, or
// nothing), from the cache, the VM library about to be loaded and the package's options.
void planAppArchive(const AppCache& cache, const char* vmLibrary, const char* jop, const char* heapSizeText);
// Whether this start gives the VM an archive or records the classes for one.
bool appArchivePlanned();
// The VM options the plan needs, ended by nullptr.
const char* const* appArchiveOptions();
// Once the VM has started: whether it took the archive it was given (one it passed over is
// removed, to be made again).
void appArchiveVmStarted(JNIEnv* env);
// The VM ended in a crash, or failed to start, while it had the archive: the archive is
// removed and none is tried again for this key.
void appArchiveVmFailed();
// On the way out: starts the detached run that makes the archive, when this start recorded the
// classes for it.
void appArchiveOnExit(const char* moduleFileName);
// The detached run itself (the switch "-archive*" KEY VMKEY PID): has the VM make the archive in
// a process of its own (the same switch with one more number), puts it in place and ends.
[[noreturn]] void makeAppArchive(int argc, char** argv);

}  // namespace carrier
