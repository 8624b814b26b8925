#include "launcher/sequence.h"

#include "launcher/exit.h"
#include "launcher/identity.h"
#include "launcher/recovery.h"
#include "launcher/report.h"
#include "launcher/vm_hooks.h"
#include "package/container.h"
#include "package/extract.h"
#include "package/launcher_stamp.h"
#include "package/runtime_image.h"
#include "package/temp_folder.h"
#include "package/vars.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "runtime/app_archive.h"
#include "runtime/app_cache.h"
#include "runtime/bundled_runtime.h"
#include "runtime/class_path.h"
#include "runtime/discovery.h"
#include "runtime/runtime_search.h"
#include "runtime/launch_java.h"
#include "runtime/z_offset_list.h"
#include "support/args.h"
#include "support/debug_log.h"
#include "support/tracked.h"

#include <cstring>

namespace carrier {

namespace {

// True when the VM reads none of the package's files while it starts, so that they may still
// be being written: only options known to read no file qualify (an agent, a boot class path, a
// class loader or security manager of the application's, an options or archive file all read
// theirs while the VM starts), and none may come from the environment.
bool filesMayFollowVmStart(const char* jop) {
    if (plat::envSet("JAVA_TOOL_OPTIONS") || plat::envSet("_JAVA_OPTIONS")) return false;
    if (jop == nullptr) return true;
    char* copy = trackedDup(jop);
    char* tokens[kArgSlots];
    const int n = tokenizeArgs(nullptr, copy, tokens);
    static const char* const kPlain[] = {"-Xmx",  "-Xms",    "-Xss",    "-Xmn",     "-ea",     "-da",
                                         "-esa",  "-dsa",    "-enable", "-disable", "-XX:+",   "-XX:-",
                                         "-Xint", "-Xmixed", "-Xbatch", "-Xshare:", "-server", "-client"};
    static const char* const kStartProperties[] = {"-Djava.system.class.loader", "-Djava.security.", "-Djdk.module.",
                                                   "-Djava.class.path",          "-Djava.home",      "-Dsun.boot."};
    bool plain = true;
    for (int i = 0; i < n && plain; ++i) {
        const char* t = tokens[i];
        bool known = false;
        for (const char* prefix : kPlain) known = known || std::strncmp(t, prefix, std::strlen(prefix)) == 0;
        if (std::strncmp(t, "-D", 2) == 0) {
            known = true;
            for (const char* prefix : kStartProperties)
                known = known && std::strncmp(t, prefix, std::strlen(prefix)) != 0;
        }
        // -XX:Name=value with a number for its value
        const char* equals = std::strchr(t, '=');
        if (std::strncmp(t, "-XX:", 4) == 0 && equals != nullptr && equals[1] >= '0' && equals[1] <= '9') known = true;
        plain = known;
    }
    trackedFree(copy, kFreeJopCopy);
    return plain;
}

bool carriesKind(const SectionTable& table, char kind) {
    for (int32_t i = 0; i < table.found && i < table.capacity; ++i)
        if (table.entries[i].kind() == kind) return true;
    return false;
}

// A stop caught before the VM took the signals over ends the launch at its next step, with the
// status the java command gives for the signal.
void stopIfAsked() {
    const int signal = plat::stopSignal();
    if (signal == 0) return;
    debugLog("stop.signal=%d", signal);
    exitLauncher(plat::stopExitCode(signal));
}

Error runtimeChecked(void* launch) { return static_cast<Launch*>(launch)->runtimeCheck.finish(); }

// The stages, in the order runLaunchSequence calls them. Each fills its part of the launch
// and runs only while the error slot is empty, unless it says otherwise.

// The stamp's names, the executable's path and folder (error 20). The installer, if one
// comes, is shown under the application's name.
void identify(Launch& l) {
    Identity& id = l.identity;
    readStampNames(&id);
    l.installer.appName = id.appName;
    l.installer.dialogCaption = id.dialogCaption;
    l.fail(identityStage(&id, l.argc, l.argv));
}

// The section table of the launcher's own file. A bundled runtime's section is large and,
// once its runtime is cached, not read at all: its check runs beside the stages that follow
// and is waited for before its bytes are unpacked, before the boot class, and before
// anything is reported.
void openPackage(Launch& l) {
    if (l.ok()) l.fail(checkContainer(l.identity.moduleFileName, l.identity.exeNameNow, &l.ownFile, &l.table,
                                      kRuntimeImageKind));
    if (l.ok() && carriesKind(l.table, kRuntimeImageKind)) l.runtimeCheck.start(&l.table, kRuntimeImageKind);
}

void readPackageVars(Launch& l) {
    if (l.ok()) l.fail(readVars(l.table, &l.vars, &l.heapSizeText));
}

void makeTempFolder(Launch& l) {
    if (l.ok()) l.fail(createTempFolder(&l.tempFolder));
}

// The class path, or the application cache's when the package uses it. The CLASSPATH
// variable is cleared whatever the slot holds.
void setClassPath(Launch& l) {
    const Identity& id = l.identity;
    l.moduleDirEntry = l.ok() ? moduleDirOnPaths(id.moduleDir) : id.moduleDir;
    if (l.ok()) l.fail(classPathStage(l.tempFolder.path, id.moduleDir, l.moduleDirEntry, l.vars, &l.classPath));
    if (l.ok() && prepareAppCache(l.table, l.vars, l.tempFolder.path, id.moduleDir, l.moduleDirEntry, &l.appCache))
        l.classPath = l.appCache.classPath;
    clearClasspathVariable();
}

void setLibraryPath(Launch& l) {
    if (l.ok()) l.fail(preparePath(l.tempFolder.path, l.moduleDirEntry, &l.libraryPath));
}

// The working folder is logged whatever the slot holds.
void enterWorkingFolder(Launch& l) {
    if (l.ok()) changeWorkingFolder(l.vars, l.identity.moduleDir);
    logWorkingFolder();
}

// Always set: empty once the slot holds an error. Embedded jars in the cache are files of the
// class path, which the VM's own loader serves.
void listZOffsets(Launch& l) { l.zOffsetList = buildZOffsetList(l.ok() && l.appCache.folder == nullptr, &l.table); }

// The package's files, its boot class and its runtime installer.
void extractFiles(Launch& l) {
    if (!l.ok() || l.table.found <= 0) return;
    // Extraction goes on past a failed file, and each failure replaces the
    // one before, so the slot is set directly rather than through fail().
    // The files may be written while the runtime is found and the VM
    // starts, when the VM reads none of them before the boot call and no
    // runtime installer may run meanwhile; their error is then taken up
    // before anything else is reported.
    const bool overlap = !carriesKind(l.table, kInstallerKind) && filesMayFollowVmStart(l.vars.value(VarKey::kJop)) &&
                         l.files.start(&l.table, l.tempFolder.path);
    const char allKinds[] = {kFileKind, kBootKind, kInstallerKind, '\0'};
    const char ownKinds[] = {kBootKind, kInstallerKind, '\0'};
    const Error extractError =
        extractSections(l.table, l.tempFolder.path, overlap ? ownKinds : allKinds, &l.installer.path, &l.bootClass);
    if (extractError.failed()) l.error = extractError;
    debugLog("extract.overlap=%d", overlap ? 1 : 0);
}

// A runtime the package carries comes ahead of every other source. The package's own
// download page is read whatever the slot holds: the report names it.
void findRuntime(Launch& l) {
    l.downloadUrl = packageDownloadUrl(l.vars);
    if (l.ok())
        l.fail(prepareBundledRuntime(l.table, l.tempFolder.path, &l.runtimeLibrary, ImageGate{runtimeChecked, &l}));
    if (l.ok() && l.runtimeLibrary == nullptr) {
        DiscoveryRequest request;
        request.vars = l.vars;
        request.moduleDir = l.identity.moduleDir;
        request.exeNameNow = l.identity.exeNameNow;
        request.jvmOverride = l.jvmOverride;
        request.installer = &l.installer;
        l.fail(discoverRuntime(request, &l.runtimeLibrary, &l.searchNote));
    }
    if (l.ok() && l.appCache.folder != nullptr)
        planAppArchive(l.appCache, l.runtimeLibrary, l.vars.value(VarKey::kJop), l.heapSizeText);
}

// A package that asks for it gets its arguments split as the C runtime of Windows splits them
// (as java.exe does); the launcher's own switches ahead of them stay as they were read.
// Started without arguments, main gets those the package names, if any.
void chooseArguments(Launch& l) {
    if (l.ok() && l.commandText != nullptr && l.vars.has(VarKey::kCrtArgs)) {
        const int n = splitCommandLine(trackedDup(l.commandText), l.splitArgs);
        const int skip = l.switchCount < n ? l.switchCount : n;
        l.argc = n - skip;
        l.argv = l.splitArgs + skip;
        debugLog("args.split=crt");
        for (int i = 0; i < l.argc; ++i) debugLog("arg%d='%s'", i, l.argv[i]);
    }
    const char* defaultArgs = l.argc == 0 && l.ok() ? l.vars.value(VarKey::kDefaultArgs) : nullptr;
    if (defaultArgs == nullptr) return;
    l.argc = tokenizeArgs(nullptr, trackedDup(defaultArgs), l.defaultArgs);
    l.argv = l.defaultArgs;
    l.argvUtf8 = true;
}

// Once the runtime's section is checked and the files are written: their errors, if any,
// replace a later stage's, as they would have ended the run before that stage (the check
// first of all); then the mapping of the executable goes. Runs whatever the slot holds.
Error finishFiles(Launch& l) {
    const Error checked = l.runtimeCheck.finish();
    const Error files = l.files.finish();
    if (files.failed()) l.error = files;
    if (checked.failed()) l.error = checked;
    l.ownFile.close();
    if (l.table.entries != nullptr) trackedFree(l.table.entries, kFreeSectionTable);
    l.table.entries = nullptr;
    return checked.failed() ? checked : files;
}

// Called once the VM has been created: the VM holds the stop signals from here on.
Error filesReady(void* launch) {
    noteVmCreated();
    plat::releaseStopSignals();
    const Error error = finishFiles(*static_cast<Launch*>(launch));
    stopIfAsked();
    return error;
}

// Starts the VM and runs main; returns once main has returned, with the VM's error, if any,
// for the slot. Files still being written keep the mapping until the VM has started.
Error startVm(Launch& l) {
    if (!l.ok()) return Error{};
    VmRequest vm;
    vm.runtimeLibrary = l.runtimeLibrary;
    vm.classPath = l.classPath;
    vm.shownClassPath = l.appCache.folder != nullptr ? l.appCache.shownClassPath : nullptr;
    // The class path the VM is given is the archive's concern alone: without an archive the VM
    // gets the class path as it is, and its class loader searches it unchanged.
    if (l.appCache.folder != nullptr && l.appCache.loaderClassPath) {
        vm.loaderClassPath = appArchivePlanned();
        if (!vm.loaderClassPath) vm.classPath = l.appCache.shownClassPath;
    }
    vm.libraryPath = l.libraryPath;
    vm.heapSizeText = l.heapSizeText;
    vm.argc = l.argc;
    vm.argv = l.argv;
    vm.argvUtf8 = l.argvUtf8;
    vm.jop = l.vars.value(VarKey::kJop);
    vm.varsText = l.vars.text;
    vm.mainClass = l.vars.value(VarKey::kMain);
    vm.ownBoot = l.vars.has(VarKey::kOwnBoot);
    vm.javaCommand = l.vars.has(VarKey::kJavaCommand);
    vm.sysLoader = l.vars.has(VarKey::kSysLoader);
    vm.zOffsetList = l.zOffsetList;
    vm.moduleFileName = l.identity.moduleFileName;
    vm.tempFolder = l.tempFolder.path;
    vm.bootClass = l.bootClass.data;
    vm.bootClassSize = l.bootClass.size;
    vm.filesReady = filesReady;
    vm.filesContext = &l;
    vm.exitHook = vmExitHook();
    vm.abortHook = vmAbortHook();
    const Error error = launchJava(vm);
    // A VM that could not start from a damaged cached runtime gets one more start.
    if (error.failed()) repeatIfRuntimeRepaired(error.code);
    plat::releaseStopSignals();
    return error;
}

// The report of a failed run, then its recovery (an installer, or the download page).
void reportFailure(Launch& l) {
    if (l.ok()) return;
    reportError(l);
    runRecovery(&l);
}

}  // namespace

int32_t runLaunchSequence(Launch& l) {
    plat::catchStopSignals();
    identify(l);
    openPackage(l);
    readPackageVars(l);
    makeTempFolder(l);
    stopIfAsked();
    setClassPath(l);
    setLibraryPath(l);
    enterWorkingFolder(l);
    listZOffsets(l);
    extractFiles(l);
    stopIfAsked();
    findRuntime(l);
    stopIfAsked();
    chooseArguments(l);
    const Error vm = startVm(l);
    (void)finishFiles(l);  // into l.error: the files' errors come ahead of the VM's
    stopIfAsked();
    l.fail(vm);
    reportFailure(l);
    return l.error.code;
}

}  // namespace carrier
