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

// The stages up to the VM start; each fills its part of the launch and runs
// only while the slot is empty, unless it says otherwise.
void prepare(Launch& l, int argc, char** argv) {
    Identity& id = l.identity;
    l.fail(identityStage(&id, argc, argv));
    // A bundled runtime's section is large and, once its runtime is cached, not read at all:
    // its check runs beside the stages that follow and is waited for before its bytes are
    // unpacked, before the boot class, and before anything is reported.
    if (l.ok()) l.fail(checkContainer(id.moduleFileName, id.exeNameNow, &l.ownFile, &l.table, kRuntimeImageKind));
    if (l.ok() && carriesKind(l.table, kRuntimeImageKind)) l.runtimeCheck.start(&l.table, kRuntimeImageKind);
    if (l.ok()) l.fail(readVars(l.table, &l.vars, &l.heapSizeText));
    if (l.ok()) l.fail(createTempFolder(&l.tempFolder));
    stopIfAsked();
    const char* moduleDirEntry = l.ok() ? moduleDirOnPaths(id.moduleDir) : id.moduleDir;
    if (l.ok()) l.fail(classPathStage(l.tempFolder.path, id.moduleDir, moduleDirEntry, l.vars, &l.classPath));
    if (l.ok() && prepareAppCache(l.table, l.vars, l.tempFolder.path, id.moduleDir, moduleDirEntry, &l.appCache))
        l.classPath = l.appCache.classPath;
    clearClasspathVariable();
    if (l.ok()) l.fail(preparePath(l.tempFolder.path, moduleDirEntry, &l.libraryPath));
    if (l.ok()) changeWorkingFolder(l.vars, id.moduleDir);
    logWorkingFolder();
    // Embedded jars in the cache are files of the class path, which the VM's own loader serves.
    l.zOffsetList = buildZOffsetList(l.ok() && l.appCache.folder == nullptr, &l.table);
    l.installer.appName = id.appName;
    l.installer.dialogCaption = id.dialogCaption;
    if (l.ok() && l.table.found > 0) {
        // Extraction goes on past a failed file, and each failure replaces the
        // one before, so the slot is set directly rather than through fail().
        // The files may be written while the runtime is found and the VM
        // starts, when the VM reads none of them before the boot call and no
        // runtime installer may run meanwhile; their error is then taken up
        // before anything else is reported.
        const bool overlap = !carriesKind(l.table, kInstallerKind) &&
                             filesMayFollowVmStart(l.vars.value(VarKey::kJop)) &&
                             l.files.start(&l.table, l.tempFolder.path);
        const char allKinds[] = {kFileKind, kBootKind, kInstallerKind, '\0'};
        const char ownKinds[] = {kBootKind, kInstallerKind, '\0'};
        const Error extractError =
            extractSections(l.table, l.tempFolder.path, overlap ? ownKinds : allKinds, &l.installer.path, &l.bootClass);
        if (extractError.failed()) l.error = extractError;
        debugLog("extract.overlap=%d", overlap ? 1 : 0);
    }
    stopIfAsked();
    l.downloadUrl = packageDownloadUrl(l.vars);
    // A runtime the package carries comes ahead of every other source.
    if (l.ok())
        l.fail(prepareBundledRuntime(l.table, l.tempFolder.path, &l.runtimeLibrary, ImageGate{runtimeChecked, &l}));
    if (l.ok() && l.runtimeLibrary == nullptr) {
        DiscoveryRequest request;
        request.vars = l.vars;
        request.moduleDir = id.moduleDir;
        request.exeNameNow = id.exeNameNow;
        request.jvmOverride = l.jvmOverride;
        request.installer = &l.installer;
        l.fail(discoverRuntime(request, &l.runtimeLibrary, &l.searchNote));
    }
    if (l.ok() && l.appCache.folder != nullptr)
        planAppArchive(l.appCache, l.runtimeLibrary, l.vars.value(VarKey::kJop), l.heapSizeText);
    stopIfAsked();
}

// Once the runtime's section is checked and the files are written: their errors, if any,
// replace a later stage's, as they would have ended the run before that stage (the check
// first of all); then the mapping of the executable goes.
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

Error startJava(Launch& l, const char* jop, int argc, char** argv, bool argvUtf8) {
    VmRequest vm;
    vm.runtimeLibrary = l.runtimeLibrary;
    vm.classPath = l.classPath;
    vm.shownClassPath = l.appCache.folder != nullptr ? l.appCache.shownClassPath : nullptr;
    vm.libraryPath = l.libraryPath;
    vm.heapSizeText = l.heapSizeText;
    vm.argc = argc;
    vm.argv = argv;
    vm.argvUtf8 = argvUtf8;
    vm.jop = jop;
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
    return launchJava(vm);
}

void report(Launch& l) {
    reportError(l);
    runRecovery(&l);
}

}  // namespace

void runLaunchSequence(Launch* launch, int argc, char** argv) {
    Launch& l = *launch;
    plat::catchStopSignals();
    prepare(l, argc, argv);
    const char* jop = l.vars.value(VarKey::kJop);
    // Files still being written keep the mapping until the VM has started.
    if (!l.ok()) finishFiles(l);

    // Started without arguments, main gets those the package names, if any ("defaultargs",
    // UTF-8 like every package text).
    char* defaults[kArgSlots];
    bool argvUtf8 = false;
    const char* defaultArgs = argc == 0 && l.ok() ? l.vars.value(VarKey::kDefaultArgs) : nullptr;
    if (defaultArgs != nullptr) {
        argc = tokenizeArgs(nullptr, trackedDup(defaultArgs), defaults);
        argv = defaults;
        argvUtf8 = true;
    }

    if (l.ok()) {
        const Error vm = startJava(l, jop, argc, argv, argvUtf8);
        // A VM that could not start from a damaged cached runtime gets one more start.
        if (vm.failed()) repeatIfRuntimeRepaired(vm.code);
        plat::releaseStopSignals();
        finishFiles(l);
        stopIfAsked();
        l.fail(vm);
        if (!l.ok()) report(l);
    } else {
        stopIfAsked();
        report(l);
    }
    exitLauncher(l.error.code);
}

}  // namespace carrier
