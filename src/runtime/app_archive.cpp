#include "runtime/app_archive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "package/format.h"
#include "package/vars.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "platform/texts.h"
#include "runtime/user_cache.h"
#include "support/args.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

// Static archives of an application's classes from a class list, and the VM's check that
// passes over class path items that do not exist, as used here, from this feature version on.
constexpr int kArchiveFeature = 17;
constexpr int kMaxArchiveOptions = 4;

enum class Plan { None, Use, Record, Remake };

// Files of one VM build in the package's folder: cds-<vm key>.<what>.
struct ArchiveFiles {
    std::string archive;  // the archive
    std::string stamp;    // its size and time, written once it is in place
    std::string request;  // what the detached run needs: the VM library, class path, heap
    std::string off;      // the VM made no usable archive: none is tried again
    std::string retry;    // an archive of this key was passed over once already
    std::string lock;     // held by the run that makes the archive
};

struct State {
    Plan plan = Plan::None;
    ArchiveFiles files;
    std::string classList;
    std::string appKey;
    std::string vmKey;
    bool vmStarted = false;
    const char* options[kMaxArchiveOptions + 1] = {nullptr};
};

// Made on first use: no static initialiser runs at a start.
State& state() {
    static State s;
    return s;
}

std::string hex64(uint64_t value) {
    return formatText("%08X%08X", static_cast<unsigned>(value >> 32), static_cast<unsigned>(value & 0xFFFFFFFFu));
}

std::string inFolder(const char* folder, const std::string& name) {
    return std::string(folder) + plat::pathSeparator() + name;
}

ArchiveFiles filesFor(const char* folder, const std::string& vmKey) {
    const std::string base = inFolder(folder, "cds-" + vmKey);
    return {base + ".jsa", base + ".ok", base + ".req", base + ".off", base + ".retry", base + ".lock"};
}

std::string parent(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string stampText(const std::string& path) {
    int64_t size = -1;
    int64_t modified = 0;
    if (!plat::fileStamp(path.c_str(), &size, &modified)) return "-";
    return hex64(static_cast<uint64_t>(size)) + hex64(static_cast<uint64_t>(modified));
}

std::string readSmallFile(const std::string& path) {
    char buf[16384];
    const int32_t n = plat::readFileHead(path.c_str(), reinterpret_cast<uint8_t*>(buf), sizeof buf - 1);
    return n > 0 && n < static_cast<int32_t>(sizeof buf - 1) ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool writeText(const std::string& path, const std::string& text) {
    return plat::writeWholeFile(path.c_str(), text.data(), static_cast<uint32_t>(text.size()));
}

// The feature version of the runtime whose VM library this is, from the runtime's "release"
// file (three folders up: lib/server/libjvm.so, bin/server/jvm.dll); 0 when it cannot be told,
// as for a Java 8 runtime, whose layout has one more level.
int runtimeFeature(const std::string& home) {
    const std::string release = readSmallFile(inFolder(home.c_str(), "release"));
    const size_t at = release.find("JAVA_VERSION=\"");
    if (at == std::string::npos) return 0;
    int feature = 0;
    for (size_t i = at + 14; i < release.size() && release[i] >= '0' && release[i] <= '9'; ++i)
        feature = feature * 10 + (release[i] - '0');
    return feature == 1 ? 8 : feature;
}

// Options that decide how classes are found or that make archives of their own: with any of
// them the VM is given no archive of the launcher's.
bool optionsLeaveArchiveAlone(const char* jop) {
    if (jop == nullptr) return true;
    char* copy = trackedDup(jop);
    char* tokens[kArgSlots];
    const int n = tokenizeArgs(nullptr, copy, tokens);
    static const char* const kOwn[] = {"-Xshare",
                                       "-XX:SharedArchiveFile",
                                       "-XX:SharedClassListFile",
                                       "-XX:ArchiveClassesAtExit",
                                       "-XX:DumpLoadedClassList",
                                       "-XX:+AutoCreateSharedArchive",
                                       "-XX:AOT",
                                       "-javaagent",
                                       "-agent",
                                       "-Xbootclasspath",
                                       "--patch-module",
                                       "-Djava.system.class.loader",
                                       "-Djava.class.path"};
    bool alone = true;
    for (int i = 0; i < n && alone; ++i)
        for (const char* prefix : kOwn) alone = alone && std::strncmp(tokens[i], prefix, std::strlen(prefix)) != 0;
    return alone;
}

bool environmentLeavesArchiveAlone() {
    return !plat::envSet("JAVA_TOOL_OPTIONS") && !plat::envSet("_JAVA_OPTIONS");
}

// The archive is in place and still the file that was written.
bool archiveInPlace(const ArchiveFiles& files) {
    const std::string stamp = readSmallFile(files.stamp);
    return !stamp.empty() && stamp == stampText(files.archive);
}

void removeArchive(const ArchiveFiles& files) {
    plat::deleteFile(files.stamp.c_str());
    plat::deleteFile(files.archive.c_str());
}

void setOptions(std::initializer_list<std::string> texts) {
    int i = 0;
    for (const std::string& text : texts) state().options[i++] = trackedDup(text.c_str());
    state().options[i] = nullptr;
}

std::string jvmPathOf(const std::string& path) {
    std::string readable;
    return plat::jvmPath(path.c_str(), &readable) ? readable : std::string();
}

}  // namespace

void planAppArchive(const AppCache& cache, const char* vmLibrary, const char* jop, const char* heapSizeText) {
    state().plan = Plan::None;
    state().options[0] = nullptr;
    if (cache.folder == nullptr || vmLibrary == nullptr) return;
    if (!optionsLeaveArchiveAlone(jop) || !environmentLeavesArchiveAlone()) {
        debugLog("appcache.archive=options");
        return;
    }
    const std::string library = vmLibrary;
    const std::string home = parent(parent(parent(library)));
    const int feature = runtimeFeature(home);
    if (feature < kArchiveFeature) {
        debugLog("appcache.archive=none (feature %d)", feature);
        return;
    }
    // The key: the VM build (its library and the runtime's class image, by name, size and
    // time), the class path the archive is made of (each jar by size and time) and the options
    // that change the layout of the VM's memory.
    std::string identity = "carrier-cds 1\n" + library + "\n" + stampText(library) + "\n" +
                           stampText(inFolder(home.c_str(), "lib") + plat::pathSeparator() + "modules") + "\n";
    const char list = plat::listSeparator();
    const std::string archivePath = cache.archiveClassPath != nullptr ? cache.archiveClassPath : "";
    for (size_t start = 0; start < archivePath.size();) {
        size_t end = archivePath.find(list, start);
        if (end == std::string::npos) end = archivePath.size();
        const std::string item = archivePath.substr(start, end - start);
        identity += item + " " + stampText(item) + "\n";
        start = end + 1;
    }
    identity += std::string("mx=") + (heapSizeText != nullptr ? heapSizeText : "") + "\njop=" + (jop ? jop : "") + "\n";
    state().vmKey = hex64(sectionHash(reinterpret_cast<const uint8_t*>(identity.data()),
                                     static_cast<int32_t>(identity.size())));
    state().appKey = cache.key;
    state().files = filesFor(cache.folder, state().vmKey);
    if (plat::pathExists(state().files.off.c_str())) {
        debugLog("appcache.archive=off");
        return;
    }
    const std::string archive = jvmPathOf(state().files.archive);
    if (archive.empty()) return;
    if (archiveInPlace(state().files)) {
        state().plan = Plan::Use;
        // The VM's own messages about the archive (one it passes over) stay out of the
        // application's output.
        setOptions({"-XX:SharedArchiveFile=" + archive, "-Xshare:auto", "-Xlog:cds*=off"});
        debugLog("appcache.archive=use %s", archive.c_str());
        return;
    }
    // An archive whose stamp no longer matches was changed after it was made: made again.
    if (plat::pathExists(state().files.stamp.c_str())) {
        debugLog("appcache.archive=altered");
        removeArchive(state().files);
    }
    // Recorded per process: two first starts at once each write their own list.
    state().classList = state().files.archive + formatText(".lst-%u", static_cast<unsigned>(plat::processId()));
    const std::string classList = jvmPathOf(state().classList);
    const std::string request = library + "\n" + archivePath + "\n" + (heapSizeText ? heapSizeText : "") + "\n";
    if (classList.empty() || !writeText(state().files.request, request)) return;
    state().plan = Plan::Record;
    setOptions({"-XX:DumpLoadedClassList=" + classList});
    debugLog("appcache.archive=record %s", classList.c_str());
}

const char* const* appArchiveOptions() { return state().options; }

void appArchiveVmStarted(JNIEnv* env) {
    state().vmStarted = true;
    if (state().plan != Plan::Use) return;
    // The VM maps an archive whole or not at all; one it passed over (another build, a class
    // path or jar it does not match, a damaged file) leaves sharing off.
    jclass cds = env->FindClass("jdk/internal/misc/CDS");
    const jmethodID enabled = cds != nullptr ? env->GetStaticMethodID(cds, "isSharingEnabled", "()Z") : nullptr;
    const bool shared = enabled != nullptr && env->CallStaticBooleanMethod(cds, enabled) == JNI_TRUE;
    env->ExceptionClear();
    if (cds != nullptr) env->DeleteLocalRef(cds);
    if (shared) {
        debugLog("appcache.archive=mapped");
        return;
    }
    // Made again once; an archive of the same key passed over twice means this VM cannot use
    // one made this way, and later starts go without.
    debugLog("appcache.archive=rejected");
    removeArchive(state().files);
    if (plat::pathExists(state().files.retry.c_str())) {
        writeText(state().files.off, "rejected\n");
    } else {
        // Made again on the way out from the class list kept from the first start.
        writeText(state().files.retry, "1\n");
        state().plan = Plan::Remake;
    }
}

void appArchiveOnExit(const char* moduleFileName) {
    if ((state().plan != Plan::Record && state().plan != Plan::Remake) || !state().vmStarted) return;
    // "0" names the kept list of an earlier start.
    const char* pid = state().plan == Plan::Remake ? "0" : formatText("%u", static_cast<unsigned>(plat::processId()));
    state().plan = Plan::None;
    const char* const argv[] = {moduleFileName, "-archive*", state().appKey.c_str(), state().vmKey.c_str(), pid,
                                nullptr};
    plat::Process child;
    debugLog("appcache.archive.child=%d", child.start(argv, plat::kDetached) ? 1 : 0);
}

namespace {

bool isHexKey(const char* text) {
    if (std::strlen(text) != 16) return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return false;
    return true;
}

bool isNumber(const char* text) {
    if (*text == '\0' || std::strlen(text) > 10) return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Set while the VM makes the archive: it ends the process once it is written, so the archive is
// put in place by an exit handler.
struct Making {
    std::string temporary;
    std::string classList;
    std::string keptList;
    ArchiveFiles files;
    int exitCode = -1;
};

// Made on first use, in the archive run alone: no static initialiser runs at a start.
Making& making() {
    static Making m;
    return m;
}

void JNICALL recordExit(jint code) { making().exitCode = static_cast<int>(code); }

void finishArchive() {
    const std::string& tmp = making().temporary;
    if (tmp.empty()) return;
    const bool made = making().exitCode <= 0 && plat::fileSize(tmp.c_str()) > 0;
    if (made) {
        plat::deleteFile(making().files.archive.c_str());
        if (plat::renameFolder(tmp.c_str(), making().files.archive.c_str()))
            writeText(making().files.stamp, stampText(making().files.archive));
    } else {
        writeText(making().files.off, "not made\n");
    }
    plat::deleteFile(tmp.c_str());
    // The list is kept, for an archive that has to be made again without a start recording it.
    if (making().classList != making().keptList) {
        plat::deleteFile(making().keptList.c_str());
        if (!plat::renameFolder(making().classList.c_str(), making().keptList.c_str()))
            plat::deleteFile(making().classList.c_str());
    }
    making().temporary.clear();
}

using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

}  // namespace

void makeAppArchive(int argc, char** argv) {
    // argv: "-archive*" KEY VMKEY PID
    if (argc != 4 || !isHexKey(argv[1]) || !isHexKey(argv[2]) || !isNumber(argv[3])) std::exit(0);
    // The folder is found as every start finds it, with the same checks, never taken from the
    // command line.
    const char* root = userCacheRoot("apps");
    if (root == nullptr) std::exit(0);
    const std::string folder = inFolder(root, argv[1]);
    if (!plat::folderPrivateToUser(folder.c_str())) std::exit(0);
    const ArchiveFiles files = filesFor(folder.c_str(), argv[2]);
    const std::string keptList = files.archive + ".lst";
    const std::string classList = std::strcmp(argv[3], "0") == 0 ? keptList : files.archive + ".lst-" + argv[3];
    const plat::OwnedLock lock = plat::lockFile(files.lock.c_str(), true, false);
    if (!lock || archiveInPlace(files) || plat::fileSize(classList.c_str()) <= 0) {
        if (classList != keptList) plat::deleteFile(classList.c_str());
        std::exit(0);
    }
    const std::string request = readSmallFile(files.request);
    const size_t first = request.find('\n');
    const size_t second = first != std::string::npos ? request.find('\n', first + 1) : std::string::npos;
    const size_t third = second != std::string::npos ? request.find('\n', second + 1) : std::string::npos;
    if (third == std::string::npos) std::exit(0);
    std::string library = request.substr(0, first);
    const std::string classPath = request.substr(first + 1, second - first - 1);
    const std::string heap = request.substr(second + 1, third - second - 1);
    // Elevated, the VM library is loaded by the path that was checked, as for a start.
    char checked[plat::kMaxPath];
    if (plat::processElevated()) {
        if (!plat::trustedForElevated(library.c_str(), checked, sizeof checked)) std::exit(0);
        library = checked;
    }
    making().temporary = files.archive + formatText(".tmp-%u", static_cast<unsigned>(plat::processId()));
    making().classList = classList;
    making().keptList = keptList;
    making().files = files;
    const std::string options[] = {
        "-Xshare:dump",
        "-XX:SharedClassListFile=" + jvmPathOf(classList),
        "-XX:SharedArchiveFile=" + jvmPathOf(making().temporary),
        "-Djava.class.path=" + classPath,
        "-Xlog:cds*=off",
        isNumber(heap.c_str()) ? "-Xmx" + heap + "m" : std::string("-Dcarrier.archive=1"),
    };
    JavaVMOption vmOptions[7];
    int n = 0;
    for (const std::string& text : options) vmOptions[n++] = {const_cast<char*>(text.c_str()), nullptr};
    vmOptions[n++] = {const_cast<char*>("exit"), reinterpret_cast<void*>(recordExit)};
    JavaVMInitArgs initArgs;
    initArgs.version = JNI_VERSION_1_2;
    initArgs.nOptions = n;
    initArgs.options = vmOptions;
    initArgs.ignoreUnrecognized = JNI_FALSE;
    std::atexit(finishArchive);
    plat::Library vm;
    void* symbol = vm.load(library.c_str()) ? vm.symbol("JNI_CreateJavaVM") : nullptr;
    if (symbol != nullptr) {
        vm.keep();
        JavaVM* created = nullptr;
        JNIEnv* env = nullptr;
        // The VM writes the archive and ends the process here.
        const jint result = reinterpret_cast<CreateJavaVM>(symbol)(&created, reinterpret_cast<void**>(&env), &initArgs);
        if (result < 0) making().exitCode = 1;
    } else {
        making().exitCode = 1;
    }
    finishArchive();
    std::exit(0);
}

}  // namespace carrier
