// Everything the launcher asks of the operating system. One implementation per
// OS (win32/, posix/); the rest of the launcher sees only these headers, one a concern:
//
//   limits.h           path and argument limits, what the system allows
//   files.h            files and folders by path, the per-user cache folder, trust in a path
//   held_folder.h      folder walks relative to held folders, the run mark, file locks
//   process.h          this process, child processes, threads, libraries, stop signals
//   environment.h      environment variables and the current folder
//   ui.h               message boxes, the failure report, the browser
//   runtime_catalog.h  registered runtimes, registry keys, the VM library's machine type
//   texts.h            texts for the Java VM
//   owner.h            the owner that releases each held resource
//
// Sources include the headers they use; this one gathers them all, for tests.
//
// Every text that crosses this seam is UTF-8 on Windows (the implementation
// speaks UTF-16 to the system); on POSIX it is the bytes the system uses,
// which are UTF-8 in a UTF-8 locale.
#pragma once

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/limits.h"
#include "platform/owner.h"
#include "platform/process.h"
#include "platform/runtime_catalog.h"
#include "platform/texts.h"
#include "platform/ui.h"
