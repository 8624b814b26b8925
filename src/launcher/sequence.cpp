#include "launcher/launcher.h"
#include "launcher/settings.h"
#include "package/container.h"
#include "package/temp_folder.h"
#include "package/vars.h"
#include "runtime/runtime.h"
#include "support/report.h"
#include "support/tracked.h"

namespace carrier {

int32_t errorCode(const char* text) {
    if (text == nullptr) return 0;
    uint32_t code = 0;  // unsigned, so long numbers wrap instead of overflowing
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) code = code * 10u + static_cast<uint32_t>(*p - '0');
    return static_cast<int32_t>(code);
}

namespace {

// The error slot keeps the first failure; only extraction replaces its own 41s.
struct Slot {
    const char* error = nullptr;
    bool empty() const { return error == nullptr; }
    void put(const char* e) {
        if (error == nullptr) error = e;
    }
};

}  // namespace

void runLaunchSequence(int argc, char** argv) {
    Slot slot;
    SectionTable table;
    const char* vars = nullptr;
    const char* classPath = nullptr;
    const char* libraryPath = nullptr;
    const char* runtimeLibrary = nullptr;

    slot.put(identityStage(argc, argv));
    if (slot.empty()) slot.put(checkContainer(moduleFileName, exeNameNow, &table));
    if (slot.empty()) {
        char* text = nullptr;
        slot.put(readVars(table, &text));
        vars = text;
    }
    if (slot.empty()) slot.put(createTempFolder());
    if (slot.empty()) classPath = buildClassPath(tempFolderPath, moduleDir, vars);
    clearClasspathVariable();
    if (slot.empty()) slot.put(preparePath(tempFolderPath, moduleDir, &libraryPath));
    if (slot.empty()) changeWorkingFolder(vars, moduleDir);
    logWorkingFolder();
    const char* zOffsetList = buildZOffsetList(slot.empty(), &table);
    if (slot.empty() && table.found > 0) {
        // Every failed file replaces the previous 41, so the last one is reported.
        const char* extractError = extractSections(table);
        if (extractError != nullptr) slot.error = extractError;
    }
    if (slot.empty()) slot.put(discoverRuntime(vars, &runtimeLibrary));
    const char* jop = varLookup(vars, "jop", nullptr);
    releaseOwnFile();
    trackedFree(table.entries, kFreeSectionTable);
    table.entries = nullptr;

    if (slot.empty()) {
        slot.put(launchJava(runtimeLibrary, classPath, libraryPath, argc, argv, jop, vars, zOffsetList));
        if (!slot.empty()) reportError(slot.error);
    } else {
        reportError(slot.error);
    }
    exitLauncher(errorCode(slot.error));
}

}  // namespace carrier
