#include "runtime/bundled_runtime.h"

#include <cstring>
#include <string>
#include <utility>

#include "package/extract.h"
#include "package/format.h"
#include "package/runtime_image.h"
#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "platform/runtime_catalog.h"
#include "platform/texts.h"
#include "runtime/java_layout.h"
#include "runtime/user_cache.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

constexpr const char* kMarkerName = "carrier-runtime.marker";

// What the package says the image holds, read before anything is written.
struct ImageSummary {
    int32_t files = 0;
    int64_t vmSize = -1;  // size of the VM library, -1 when the image has none
};

bool countFile(const ImageFile& file, void* ctx) {
    auto* summary = static_cast<ImageSummary*>(ctx);
    ++summary->files;
    if (sameRelativePath(file.path, std::strlen(file.path), runtimeVmLibrary())) summary->vmSize = file.size;
    return true;
}

// ---- Folders ----

struct CountCtx {
    plat::HeldFolder* folder;
    int32_t files;
};

void countEntry(const plat::DirEntry& entry, void* ctx) {
    auto* tree = static_cast<CountCtx*>(ctx);
    if (entry.isFolder) {
        const plat::OwnedFolder sub = plat::holdSubfolder(tree->folder, entry);
        if (!sub) return;
        CountCtx inner{sub.get(), 0};
        plat::listHeldFolder(sub.get(), countEntry, &inner);
        tree->files += inner.files;
    } else if (std::strcmp(entry.name, kMarkerName) != 0) {
        ++tree->files;
    }
}

int32_t countFiles(const char* folder) {
    const plat::OwnedFolder held = plat::holdFolder(folder);
    if (!held) return -1;
    CountCtx ctx{held.get(), 0};
    const bool listed = plat::listHeldFolder(held.get(), countEntry, &ctx);
    return listed ? ctx.files : -1;
}

// ---- Extraction ----

struct WriteCtx {
    const char* folder;
};

bool writeImageFile(const ImageFile& file, void* ctx) {
    if (writingStopped()) return false;
    const char* folder = static_cast<WriteCtx*>(ctx)->folder;
    const char* path = nativePath(folder, file.path);
    bool ok = plat::writeWholeFile(path, file.data, file.size);
    if (!ok) {
        makeParentFolders(folder, file.path);
        ok = plat::writeWholeFile(path, file.data, file.size);
    }
    if (ok && file.executable) plat::markExecutable(path);
    if (!ok) debugLog("runtime.write.failed=%s", path);
    return ok;
}

bool extractImage(const RuntimeImage& image, const char* folder) {
    WriteCtx ctx{folder};
    return forEachImageFile(image, writeImageFile, &ctx);
}

// ---- The cache ----

// The marker names the image and records every file's size and hash, one line each in the
// image's order: "SIZE HASH PATH" (version 3). A start compares the names and sizes with the
// image and the folder's files with those sizes, which costs a look at each file's size and
// no read; the hashes are read only when a VM failed to start from the copy (healCachedRuntime).
// A version 2 marker (sizes only, "SIZE PATH") is still taken by the same cheap check; it
// cannot be verified in full, so a failed start unpacks such a copy again.
constexpr int kMarkerVersion = 3;

const char* markerHeader(int version, const RuntimeImage& image, const ImageSummary& summary) {
    // The VM library is one entry of the image, which is smaller than 2 GiB, so its size fits
    // an int (%lld is not known to every Windows C runtime).
    return formatText("carrier-runtime %d\nkey=%08X%08X\nfiles=%d\nvm=%d\n", version,
                      static_cast<unsigned>(image.key >> 32), static_cast<unsigned>(image.key & 0xFFFFFFFFu),
                      static_cast<int>(summary.files), static_cast<int>(summary.vmSize));
}

const char* hashText(uint64_t hash) {
    return formatText("%08X%08X", static_cast<unsigned>(hash >> 32), static_cast<unsigned>(hash & 0xFFFFFFFFu));
}

bool appendFileLine(const ImageFile& file, void* ctx) {
    auto* text = static_cast<TextBuilder*>(ctx);
    appendText(text, formatText("%u %s %s\n", static_cast<unsigned>(file.size),
                                hashText(sectionHash(file.data, static_cast<int32_t>(file.size))), file.path));
    return true;
}

const char* markerText(const RuntimeImage& image, const ImageSummary& summary) {
    TextBuilder text;
    appendText(&text, markerHeader(kMarkerVersion, image, summary));
    forEachImageFile(image, appendFileLine, &text);
    return text.text;
}

// The folder's marker, whole, or none.
char* readMarker(const char* folder) {
    const char* path = nativePath(folder, kMarkerName);
    const int64_t size = plat::fileSize(path);
    if (size <= 0 || size > (64 << 20)) return nullptr;
    auto* text = static_cast<char*>(trackedAlloc(static_cast<int32_t>(size + 1)));
    const int32_t n = plat::readFileHead(path, reinterpret_cast<uint8_t*>(text), static_cast<uint32_t>(size));
    if (n != static_cast<int32_t>(size)) {
        trackedFree(text, kFreePayload);
        return nullptr;
    }
    text[n] = '\0';
    return text;
}

// Compares the marker's file lines with the image, one per file in order; the hashes of a
// version 3 marker are passed over.
struct LineCheck {
    const char* at;  // the next line of the marker
    int version;
    const char* folder;  // the files' sizes are compared too, when set
    bool same = true;
};

bool lineMatches(const ImageFile& file, void* ctx) {
    auto* check = static_cast<LineCheck*>(ctx);
    const char* size = formatText("%u ", static_cast<unsigned>(file.size));
    const size_t sizeLength = std::strlen(size);
    const char* p = check->at;
    if (std::strncmp(p, size, sizeLength) != 0) return check->same = false;
    p += sizeLength;
    if (check->version >= 3) {
        for (int i = 0; i < 16; ++i, ++p)
            if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return check->same = false;
        if (*p++ != ' ') return check->same = false;
    }
    const size_t pathLength = std::strlen(file.path);
    if (std::strncmp(p, file.path, pathLength) != 0 || p[pathLength] != '\n') return check->same = false;
    check->at = p + pathLength + 1;
    if (check->folder != nullptr && plat::fileSize(nativePath(check->folder, file.path)) != static_cast<int64_t>(file.size)) {
        debugLog("runtime.cache.altered=%s", file.path);
        return check->same = false;
    }
    return true;
}

// The marker's version when it describes this image (names and sizes), else 0.
int markerVersion(const char* marker, const RuntimeImage& image, const ImageSummary& summary, const char* folder) {
    if (marker == nullptr) return 0;
    for (int version = kMarkerVersion; version >= 2; --version) {
        const char* header = markerHeader(version, image, summary);
        const size_t length = std::strlen(header);
        if (std::strncmp(marker, header, length) != 0) continue;
        LineCheck check{marker + length, version, folder};
        forEachImageFile(image, lineMatches, &check);
        return check.same && *check.at == '\0' ? version : 0;
    }
    return 0;
}

// A runtime in the cache is whole when its marker matches the image and the folder holds
// every file of the image at its size, and no other. Nothing but the marker is read.
bool runtimeWhole(const char* folder, const RuntimeImage& image, const ImageSummary& summary) {
    char* marker = readMarker(folder);
    const int version = markerVersion(marker, image, summary, folder);
    if (marker != nullptr) trackedFree(marker, kFreePayload);
    return version != 0 && countFiles(folder) == summary.files;
}

// Every file the marker names, read and hashed; true when each has the recorded hash. A
// marker without hashes (version 2) cannot tell, and answers false.
bool runtimeIntact(const char* folder) {
    const char* marker = readMarker(folder);
    const char kVersion3[] = "carrier-runtime 3\n";
    if (marker == nullptr || std::strncmp(marker, kVersion3, sizeof kVersion3 - 1) != 0) return false;
    const char* p = marker;
    for (int header = 0; header < 4 && p != nullptr; ++header) {
        p = std::strchr(p, '\n');
        if (p != nullptr) ++p;
    }
    const uint8_t none = 0;
    bool intact = p != nullptr;
    while (intact && *p != '\0') {
        const char* hash = std::strchr(p, ' ');
        const char* end = std::strchr(p, '\n');
        if (hash == nullptr || end == nullptr || end - hash < 19) return false;
        const char* path = nativePath(folder, std::string(hash + 18, static_cast<size_t>(end - hash - 18)).c_str());
        const int64_t size = plat::fileSize(path);
        uint64_t actual = 0;
        if (size == 0) {
            actual = sectionHash(&none, 0);
        } else {
            plat::MappedFile file;
            if (!file.open(path)) return false;
            actual = sectionHash(file.data(), file.length());
        }
        if (std::strncmp(hashText(actual), hash + 1, 16) != 0) {
            debugLog("runtime.cache.altered=%s", path);
            intact = false;
        }
        p = end + 1;
    }
    return intact;
}

// The cached runtime this start uses, if any.
const char* gCachedFolder = nullptr;

// The hold on the cached runtime this start uses. It is given up when the copy is found
// altered: Windows keeps the name of a file deleted while a handle to it is open, and the
// marker must be gone for the next start, which may begin before this one ends.
plat::OwnedLock* gRuntimeHold = nullptr;

const char* cacheName(const RuntimeImage& image) {
    return formatText("%08X%08X", static_cast<unsigned>(image.key >> 32),
                      static_cast<unsigned>(image.key & 0xFFFFFFFFu));
}

// Whether the user's cache may already hold this runtime; looked up without creating anything.
bool maybeCached(const RuntimeImage& image) {
    char base[plat::kMaxPath];
    if (plat::userCacheFolder(base, sizeof base) == 0) return false;
    const char* runtimes = nativePath(nativePath(base, "carrier"), "runtimes");
    return plat::pathExists(nativePath(nativePath(runtimes, cacheName(image)), kMarkerName));
}

// What the cache's rules need to know of this runtime.
struct RuntimeEntry {
    const RuntimeImage& image;
    const ImageSummary& summary;
    const ImageGate& gate;
};

bool runtimeEntryWhole(const char* folder, const void* ctx) {
    const auto* entry = static_cast<const RuntimeEntry*>(ctx);
    return runtimeWhole(folder, entry->image, entry->summary);
}

bool writeRuntimeEntry(const char* staging, const void* ctx) {
    const auto* entry = static_cast<const RuntimeEntry*>(ctx);
    const char* marker = markerText(entry->image, entry->summary);
    return extractImage(entry->image, staging) &&
           plat::writeWholeFile(nativePath(staging, kMarkerName), marker, static_cast<uint32_t>(std::strlen(marker)));
}

// The image is unpacked only once its bytes have passed their check.
bool imagePassed(const void* ctx) { return !static_cast<const RuntimeEntry*>(ctx)->gate.pass().failed(); }

const char* useCachedRuntime(const char* root, const RuntimeImage& image, const ImageSummary& summary,
                             const ImageGate& gate) {
    const RuntimeEntry runtime{image, summary, gate};
    CacheEntry entry{cacheName(image), kMarkerName, "runtime.cache", "extracted", runtimeEntryWhole, writeRuntimeEntry};
    entry.mayWrite = imagePassed;
    entry.ctx = &runtime;
    plat::OwnedLock hold;
    const char* folder = useCacheEntry(root, entry, &hold);
    if (folder != nullptr) gRuntimeHold = new plat::OwnedLock(std::move(hold));
    return folder;
}

}  // namespace

Error prepareBundledRuntime(const SectionTable& table, const char* tempFolder, const char** vmLibrary,
                            const ImageGate& gate) {
    *vmLibrary = nullptr;
    RuntimeImage image;
    if (!findRuntimeImage(table, &image)) return Error{};
    ImageSummary summary;
    if (!forEachImageFile(image, countFile, &summary)) {
        // Damaged bytes are reported as such.
        const Error checked = gate.pass();
        if (checked.failed()) return checked;
        debugLog("extract.refused");
        return makeError(msg::kFileWrite, 0);
    }
    if (summary.vmSize < 0) {
        debugLog("bundled.jvm=%s (NOT FOUND)", runtimeVmLibrary());
        return Error{};
    }

    // Nothing is written to the cache for a runtime that is not there yet until the image's
    // bytes have passed their check.
    if (!maybeCached(image)) {
        const Error checked = gate.pass();
        if (checked.failed()) return checked;
    }
    const char* root = userCacheRoot("runtimes");
    const char* folder = nullptr;
    if (root != nullptr) {
        sweepUserCache(root, kMarkerName);
        folder = useCachedRuntime(root, image, summary, gate);
    }
    const char* how = "cached";
    gCachedFolder = folder;
    if (folder == nullptr) {
        how = "per run";
        const Error checked = gate.pass();
        if (checked.failed()) return checked;
        folder = nativePath(tempFolder, "runtime");
        if (!plat::createFolder(folder, true) || !extractImage(image, folder))
            return makeError(msg::kFileWrite, static_cast<int>(plat::lastError()));
    }
    *vmLibrary = nativePath(folder, runtimeVmLibrary());
    debugLog("bundled.jvm=%s (%s)", *vmLibrary, how);
    return Error{};
}

bool cachedRuntimeInUse() { return gCachedFolder != nullptr; }

bool healCachedRuntime() {
    if (gCachedFolder == nullptr) return false;
    const char* folder = gCachedFolder;
    gCachedFolder = nullptr;
    if (runtimeIntact(folder)) {
        debugLog("runtime.cache.verified=intact");
        return false;
    }
    // Without its marker the copy is unpacked again by the next start, which moves it aside.
    if (gRuntimeHold != nullptr) gRuntimeHold->reset();
    plat::deleteFile(nativePath(folder, kMarkerName));
    debugLog("runtime.cache.verified=altered");
    return true;
}

}  // namespace carrier
