#include "runtime/app_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
// Archives whose classes are loaded and linked ahead of time, lambdas and dynamic call sites
// resolved (what the VM's AOT cache holds), made from the same class list, from this one on.
constexpr int kAotLinkingFeature = 24;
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
    std::string request;   // what the detached run needs (see ArchiveFiles::request)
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

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The archive is in place and still the file that was written. The stamp's first line is the
// archive's size and time; the lines behind it name what the archive was made for (the VM
// library and the class path), as the request did.
bool archiveInPlace(const ArchiveFiles& files) {
    const std::string stamp = firstLine(readSmallFile(files.stamp));
    return !stamp.empty() && stamp == stampText(files.archive);
}

// The VM writes its archives read-only: Windows removes or replaces such a file only once that
// attribute is off.
void removeFile(const std::string& path) {
    plat::makeWritable(path.c_str());
    plat::deleteFile(path.c_str());
}

void removeArchive(const ArchiveFiles& files) {
    plat::deleteFile(files.stamp.c_str());
    removeFile(files.archive);
}

// No archive for this key until the VM or the jars change (which gives another key): the mark
// says why and, as the stamp does, what the key was made for.
void switchOff(const ArchiveFiles& files, const std::string& why, const std::string& request) {
    writeText(files.off, why + "\n" + request);
}

// The names in the folder that start with prefix.
struct NamesCtx {
    const char* prefix;
    std::vector<std::string> names;
};

void collectName(const plat::DirEntry& entry, void* ctx) {
    auto* names = static_cast<NamesCtx*>(ctx);
    if (!entry.isFolder && std::strncmp(entry.name, names->prefix, std::strlen(names->prefix)) == 0)
        names->names.emplace_back(entry.name);
}

std::vector<std::string> namesStartingWith(const char* folder, const std::string& prefix) {
    NamesCtx ctx{prefix.c_str(), {}};
    plat::listFolder(folder, collectName, &ctx);
    return ctx.names;
}

// Removes every file of one key but its lock.
void removeKey(const char* folder, const std::string& key) {
    for (const std::string& name : namesStartingWith(folder, "cds-" + key + "."))
        if (name != "cds-" + key + ".lock") removeFile(inFolder(folder, name));
}

// What a key of the folder was made for: the VM library and the class path, from its stamp, its
// off mark (both behind the first line) or its request (the first two lines).
bool identityOf(const char* folder, const std::string& key, std::string* library, std::string* classPath) {
    const std::string base = inFolder(folder, "cds-" + key);
    std::string text = readSmallFile(base + ".ok");
    if (text.empty()) text = readSmallFile(base + ".off");
    if (!text.empty()) {
        const size_t first = text.find('\n');
        text = first == std::string::npos ? std::string() : text.substr(first + 1);
    } else {
        text = readSmallFile(base + ".req");
    }
    const size_t first = text.find('\n');
    const size_t second = first != std::string::npos ? text.find('\n', first + 1) : std::string::npos;
    if (second == std::string::npos) return false;
    *library = text.substr(0, first);
    *classPath = text.substr(first + 1, second - first - 1);
    return true;
}

// The archives of keys that can no longer match go, with their marks, lists and requests: one
// made for the same VM library and class path (so the library or a jar has changed since), or
// for a VM library that is gone. Archives of another runtime that is still there are kept (a
// package started with either of two runtimes keeps both).
void removeStaleKeys(const char* folder, const std::string& key, const std::string& library,
                     const std::string& classPath) {
    std::vector<std::string> keys;
    for (const std::string& name : namesStartingWith(folder, "cds-")) {
        if (name.size() < 21 || name[20] != '.') continue;
        const std::string other = name.substr(4, 16);
        if (other != key && std::find(keys.begin(), keys.end(), other) == keys.end()) keys.push_back(other);
    }
    for (const std::string& other : keys) {
        std::string otherLibrary, otherClassPath;
        if (!identityOf(folder, other, &otherLibrary, &otherClassPath)) continue;
        if ((otherLibrary == library && otherClassPath == classPath) || !plat::pathExists(otherLibrary.c_str())) {
            debugLog("appcache.archive.stale=%s", other.c_str());
            removeKey(folder, other);
        }
    }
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
    // The dump's own option, if any, ends the key and the request alike. Classes linked ahead of
    // time need the archived module graph, which module options (--add-opens and the like) leave
    // out: with them the archive is a plain one, which the VM still maps.
    const bool moduleOptions = jop != nullptr && std::strstr(jop, "--") != nullptr;
    const char* linking =
        cache.aotLinking && feature >= kAotLinkingFeature && !moduleOptions ? "-XX:+AOTClassLinking\n" : "";
    identity += linking;
    state().vmKey = hex64(sectionHash(reinterpret_cast<const uint8_t*>(identity.data()),
                                     static_cast<int32_t>(identity.size())));
    state().appKey = cache.key;
    state().files = filesFor(cache.folder, state().vmKey);
    state().request = library + "\n" + archivePath + "\n" + (heapSizeText ? heapSizeText : "") + "\n" + linking;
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
    // A new key: what older keys left that can never be used again goes first.
    removeStaleKeys(cache.folder, state().vmKey, library, archivePath);
    // Recorded per process: two first starts at once each write their own list.
    state().classList = state().files.archive + formatText(".lst-%u", static_cast<unsigned>(plat::processId()));
    const std::string classList = jvmPathOf(state().classList);
    if (classList.empty() || !writeText(state().files.request, state().request)) return;
    state().plan = Plan::Record;
    setOptions({"-XX:DumpLoadedClassList=" + classList});
    debugLog("appcache.archive=record %s", classList.c_str());
}

const char* const* appArchiveOptions() { return state().options; }

bool appArchivePlanned() { return state().plan == Plan::Use || state().plan == Plan::Record; }

void appArchiveVmStarted(JNIEnv* env) {
    state().vmStarted = true;
    if (state().plan != Plan::Use) return;
    // The VM maps an archive whole or not at all; one it passed over (another build, a class
    // path or jar it does not match, a damaged file) leaves sharing off.
    // Java 24 renamed the question.
    jclass cds = env->FindClass("jdk/internal/misc/CDS");
    jmethodID enabled = cds != nullptr ? env->GetStaticMethodID(cds, "isSharingEnabled", "()Z") : nullptr;
    env->ExceptionClear();
    if (cds != nullptr && enabled == nullptr) enabled = env->GetStaticMethodID(cds, "isUsingArchive", "()Z");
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
        switchOff(state().files, "rejected", state().request);
    } else {
        // Made again on the way out from the class list kept from the first start.
        writeText(state().files.retry, "1\n");
        if (writeText(state().files.request, state().request)) state().plan = Plan::Remake;
    }
}

void appArchiveVmFailed() {
    if (state().plan != Plan::Use) return;
    // The VM checks an archive's header, not its every byte: a damaged one can end the VM at each
    // start. Whatever ended it, the archive goes and this key gets none again.
    state().plan = Plan::None;
    debugLog("appcache.archive=failed");
    removeArchive(state().files);
    switchOff(state().files, "failed", state().request);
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

using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

struct Request {
    std::string library;
    std::string classPath;
    std::string heap;
    std::string option;  // a fourth line: the dump's own VM option, or none
    std::string text;    // the whole request: what the archive is made for
};

bool readRequest(const ArchiveFiles& files, Request* request) {
    const std::string text = readSmallFile(files.request);
    const size_t first = text.find('\n');
    const size_t second = first != std::string::npos ? text.find('\n', first + 1) : std::string::npos;
    const size_t third = second != std::string::npos ? text.find('\n', second + 1) : std::string::npos;
    if (third == std::string::npos) return false;
    *request = {text.substr(0, first), text.substr(first + 1, second - first - 1),
                text.substr(second + 1, third - second - 1),
                text.substr(third + 1, text.find('\n', third + 1) - third - 1), text};
    return true;
}

// The VM's own run: it writes the archive into the temporary file and ends the process, with
// its status, once it has (or fails); nothing of the launcher runs after it.
[[noreturn]] void dumpArchive(const ArchiveFiles& files, const std::string& classList, const std::string& temporary) {
    Request request;
    if (!readRequest(files, &request)) std::exit(1);
    // Elevated, the VM library is loaded by the path that was checked, as for a start.
    char checked[plat::kMaxPath];
    if (plat::processElevated()) {
        if (!plat::trustedForElevated(request.library.c_str(), checked, sizeof checked)) std::exit(1);
        request.library = checked;
    }
    const std::string options[] = {
        "-Xshare:dump",
        "-XX:SharedClassListFile=" + jvmPathOf(classList),
        "-XX:SharedArchiveFile=" + jvmPathOf(temporary),
        "-Djava.class.path=" + request.classPath,
        "-Xlog:cds*=off",
        isNumber(request.heap.c_str()) ? "-Xmx" + request.heap + "m" : std::string("-Dcarrier.archive=1"),
        request.option.empty() ? std::string("-Dcarrier.archive=1") : request.option,
    };
    JavaVMOption vmOptions[7];
    int n = 0;
    for (const std::string& text : options) vmOptions[n++] = {const_cast<char*>(text.c_str()), nullptr};
    JavaVMInitArgs initArgs;
    initArgs.version = JNI_VERSION_1_2;
    initArgs.nOptions = n;
    initArgs.options = vmOptions;
    initArgs.ignoreUnrecognized = JNI_FALSE;
    plat::Library vm;
    void* symbol = vm.load(request.library.c_str()) ? vm.symbol("JNI_CreateJavaVM") : nullptr;
    if (symbol == nullptr) std::exit(1);
    vm.keep();
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    const jint result = reinterpret_cast<CreateJavaVM>(symbol)(&created, reinterpret_cast<void**>(&env), &initArgs);
    std::exit(result < 0 ? 1 : 0);
}

}  // namespace

void makeAppArchive(int argc, char** argv) {
    // argv: "-archive*" KEY VMKEY PID, and for the VM's own run behind it the number of the
    // temporary file it writes.
    if ((argc != 4 && argc != 5) || !isHexKey(argv[1]) || !isHexKey(argv[2]) || !isNumber(argv[3]) ||
        (argc == 5 && !isNumber(argv[4])))
        std::exit(0);
    // The folder is found as every start finds it, with the same checks, never taken from the
    // command line.
    const char* root = userCacheRoot("apps");
    if (root == nullptr) std::exit(0);
    const std::string folder = inFolder(root, argv[1]);
    if (!plat::folderPrivateToUser(folder.c_str())) std::exit(0);
    const ArchiveFiles files = filesFor(folder.c_str(), argv[2]);
    const std::string keptList = files.archive + ".lst";
    const bool kept = std::strcmp(argv[3], "0") == 0;
    const std::string classList = kept ? keptList : files.archive + ".lst-" + argv[3];
    if (argc == 5) dumpArchive(files, classList, files.archive + ".tmp-" + argv[4]);

    // The start that recorded the list holds it open until it has ended, and Windows neither
    // moves nor removes an open file.
    if (!kept) plat::waitProcessEnd(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), 60000);
    const plat::OwnedLock lock = plat::lockFile(files.lock.c_str(), true, false);
    Request request;
    if (!lock || archiveInPlace(files) || plat::fileSize(classList.c_str()) <= 0 || !readRequest(files, &request)) {
        if (!kept) plat::deleteFile(classList.c_str());
        std::exit(0);
    }
    // The VM runs in a process of its own, which it ends once the archive is written: this one
    // waits for it, then puts the archive in place or remembers that none could be made.
    const std::string number = formatText("%u", static_cast<unsigned>(plat::processId()));
    const std::string temporary = files.archive + ".tmp-" + number;
    char self[plat::kMaxPath];
    const char* const childArgv[] = {self, "-archive*", argv[1], argv[2], argv[3], number.c_str(), nullptr};
    plat::Process vm;
    const int status = plat::moduleFileName(self, sizeof self) != 0 && vm.start(childArgv, plat::kNoWindow)
                           ? vm.wait()
                           : -1;
    const std::string& identity = request.text;
    if (status == 0 && plat::fileSize(temporary.c_str()) > 0) {
        removeFile(files.archive);
        plat::makeWritable(temporary.c_str());
        if (plat::renameFolder(temporary.c_str(), files.archive.c_str()))
            writeText(files.stamp, stampText(files.archive) + "\n" + identity);
    } else {
        // A dump that fails (a full disk, a VM that ends on it) fails again at the next start.
        switchOff(files, formatText("not made (%d)", status), identity);
    }
    removeFile(temporary);
    plat::deleteFile(files.request.c_str());
    // The list is kept, for an archive that has to be made again without a start recording it.
    if (!kept) {
        plat::deleteFile(keptList.c_str());
        if (!plat::renameFolder(classList.c_str(), keptList.c_str())) plat::deleteFile(classList.c_str());
    }
    // What runs of this key left that ended before their end (lists of starts that never got to
    // start a run, temporary files of runs that were stopped).
    const std::string prefix = std::string("cds-") + argv[2] + ".jsa.";
    for (const std::string& name : namesStartingWith(folder.c_str(), prefix))
        if (name.compare(prefix.size(), 4, "lst-") == 0 || name.compare(prefix.size(), 4, "tmp-") == 0)
            removeFile(inFolder(folder.c_str(), name));
    std::exit(0);
}

}  // namespace carrier
