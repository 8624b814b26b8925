// The launch context: what the switches set and what each stage of the launch
// sequence produces, passed down from stage to stage. The VM's hooks and the
// way out reach the running launch through activeLaunch().
#pragma once

#include <cstdint>

#include "package/container.h"
#include "package/extract.h"
#include "package/format.h"
#include "package/temp_folder.h"
#include "package/vars.h"
#include "platform/files.h"
#include "platform/limits.h"
#include "runtime/app_cache.h"
#include "runtime/installer.h"
#include "support/args.h"
#include "support/error.h"

namespace carrier {

struct Identity {
    char appName[kStampNameSize] = "";
    char originalExeName[kStampNameSize] = "";
    const char* dialogCaption = "";
    char moduleFileName[plat::kMaxPath] = "";
    const char* exeNameNow = "";
    char moduleDir[plat::kMaxPath] = ".";
};

struct Launch {
    // Switches.
    bool quiet = false;
    const char* heapSizeText = nullptr;  // none until a switch or the Vars stage sets it
    const char* jvmOverride = nullptr;   // none unless -jvm: was given
    // "-deltree*" makes this process the clean-up child; the folder and the pattern
    // are set only when exactly those two follow it.
    bool cleanUpChild = false;
    const char* cleanUpFolder = nullptr;
    const char* cleanUpPattern = nullptr;
    // "-archive*" makes it the run that makes the application's class archive, with the
    // switch and what follows it.
    bool archiveChild = false;
    int archiveArgc = 0;
    char** archiveArgv = nullptr;

    // The application's arguments: those after the switches, or the package's
    // "defaultargs" when there are none (UTF-8, like every package text).
    int argc = 0;
    char** argv = nullptr;
    bool argvUtf8 = false;
    char* defaultArgs[kArgSlots] = {};
    // Windows: the command text behind the program name, as the system gave it, and how many of
    // its leading arguments were the launcher's switches; none where the system splits it.
    const char* commandText = nullptr;
    int switchCount = 0;
    char* splitArgs[kArgSlots] = {};

    Identity identity;

    // Stages, in the order that fills them.
    plat::MappedFile ownFile;  // the launcher's own file, mapped until the VM starts
    SectionTable table;
    PackageVars vars;  // read once; every stage takes its keys from here
    TempFolder tempFolder;
    const char* moduleDirEntry = nullptr;  // the executable's folder as the class and library paths name it
    const char* classPath = nullptr;
    AppCache appCache;  // the package's jars from the user's cache, when it is in use
    const char* libraryPath = nullptr;
    const char* zOffsetList = nullptr;
    Installer installer;
    ClassBytes bootClass;       // as extracted
    FileExtraction files;       // the F sections, when they are written while the VM starts
    PayloadCheck runtimeCheck;  // the bundled runtime's section, checked while the launch goes on
    const char* runtimeLibrary = nullptr;
    const char* downloadUrl = nullptr;  // the package's own download page, if it names one
    const char* searchNote = nullptr;   // error 10 of the wider search: what was needed and what came closest

    // The error slot: the first failure of the run.
    Error error;
    bool ok() const { return !error.failed(); }
    void fail(const Error& e) {
        if (!error.failed()) error = e;
    }
};

// The launch that owns the process, for the VM's hooks and the way out; none
// in the clean-up child.
Launch* activeLaunch();
void setActiveLaunch(Launch* launch);

}  // namespace carrier
