#include "launcher/sequence.h"

#include "launcher/exit.h"
#include "launcher/identity.h"
#include "launcher/recovery.h"
#include "launcher/report.h"
#include "launcher/vm_hooks.h"
#include "package/container.h"
#include "package/extract.h"
#include "package/launcher_stamp.h"
#include "package/temp_folder.h"
#include "package/vars.h"
#include "runtime/bundled_runtime.h"
#include "runtime/class_path.h"
#include "runtime/discovery.h"
#include "runtime/runtime_search.h"
#include "runtime/launch_java.h"
#include "runtime/z_offset_list.h"
#include "support/tracked.h"

namespace carrier {

namespace {

// The stages up to the VM start; each fills its part of the launch and runs
// only while the slot is empty, unless it says otherwise.
void prepare(Launch& l, int argc, char** argv) {
    Identity& id = l.identity;
    l.fail(identityStage(&id, argc, argv));
    if (l.ok()) l.fail(checkContainer(id.moduleFileName, id.exeNameNow, &l.ownFile, &l.table));
    if (l.ok()) {
        char* text = nullptr;
        l.fail(readVars(l.table, &text, &l.heapSizeText));
        l.vars = text;
    }
    if (l.ok()) l.fail(createTempFolder(&l.tempFolder));
    if (l.ok()) l.classPath = buildClassPath(l.tempFolder.path, id.moduleDir, l.vars);
    clearClasspathVariable();
    if (l.ok()) l.fail(preparePath(l.tempFolder.path, id.moduleDir, &l.libraryPath));
    if (l.ok()) changeWorkingFolder(l.vars, id.moduleDir);
    logWorkingFolder();
    l.zOffsetList = buildZOffsetList(l.ok(), &l.table);
    l.installer.appName = id.appName;
    l.installer.dialogCaption = id.dialogCaption;
    if (l.ok() && l.table.found > 0) {
        // Extraction goes on past a failed file, and each failure replaces the
        // one before, so the slot is set directly rather than through fail().
        const Error extractError = extractSections(l.table, l.tempFolder.path, &l.installer.path, &l.bootClass);
        if (extractError.failed()) l.error = extractError;
    }
    l.downloadUrl = packageDownloadUrl(l.vars);
    // A runtime the package carries comes ahead of every other source.
    if (l.ok()) l.fail(prepareBundledRuntime(l.table, l.tempFolder.path, &l.runtimeLibrary));
    if (l.ok() && l.runtimeLibrary == nullptr) {
        DiscoveryRequest request;
        request.vars = l.vars;
        request.moduleDir = id.moduleDir;
        request.exeNameNow = id.exeNameNow;
        request.jvmOverride = l.jvmOverride;
        request.installer = &l.installer;
        l.fail(discoverRuntime(request, &l.runtimeLibrary, &l.searchNote));
    }
}

Error startJava(const Launch& l, const char* jop, int argc, char** argv) {
    VmRequest vm;
    vm.runtimeLibrary = l.runtimeLibrary;
    vm.classPath = l.classPath;
    vm.libraryPath = l.libraryPath;
    vm.heapSizeText = l.heapSizeText;
    vm.argc = argc;
    vm.argv = argv;
    vm.jop = jop;
    vm.varsText = l.vars;
    vm.zOffsetList = l.zOffsetList;
    vm.moduleFileName = l.identity.moduleFileName;
    vm.tempFolder = l.tempFolder.path;
    vm.bootClass = l.bootClass.data;
    vm.bootClassSize = l.bootClass.size;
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
    prepare(l, argc, argv);
    const char* jop = varLookup(l.vars, "jop", nullptr);
    l.ownFile.close();
    trackedFree(l.table.entries, kFreeSectionTable);
    l.table.entries = nullptr;

    if (l.ok()) {
        l.fail(startJava(l, jop, argc, argv));
        if (!l.ok()) report(l);
    } else {
        report(l);
    }
    exitLauncher(l.error.code);
}

}  // namespace carrier
