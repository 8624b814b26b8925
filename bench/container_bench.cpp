// Throughput of the launcher's start-up work on its own file: the section hash and
// the whole container scan, next to memchr over the same bytes as the memory
// bandwidth this machine can give at all.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "package/container.h"
#include "package/format.h"
#include "package/section_hash.h"
#include "support/tracked.h"

namespace {

using carrier::pack::Bytes;

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;

// splitmix64: cheap, and the same bytes on every run.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // Printable ASCII only, so that most byte values never occur in the package
    // and memchr has one to look for in vain.
    uint8_t printable() { return static_cast<uint8_t>(0x20 + next() % 0x5F); }

private:
    uint64_t state_;
};

Bytes randomBytes(size_t size, uint64_t seed) {
    Random random(seed);
    Bytes bytes(size);
    for (size_t i = 0; i < size; i += 8) {
        const uint64_t word = random.next();
        for (size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
    }
    return bytes;
}

// File data chosen so that its scrambled form in the F payload is printable too.
Bytes fileDataScrambledPrintable(const std::string& path, size_t size, Random& random) {
    const size_t dataOffset = path.size() + 1 + carrier::kEntryDataOffset;
    Bytes data(size);
    for (size_t j = 0; j < size; ++j) {
        const uint8_t wanted = random.printable();
        data[j] = carrier::descrambleByte(wanted, static_cast<uint32_t>(dataOffset + j));
    }
    return data;
}

// A stub of some KiB that holds the blank stamp and nothing resembling a section.
Bytes fakeStub(Random& random) {
    Bytes stub(64 * kKiB);
    for (uint8_t& b : stub) b = random.printable();
    const Bytes stamp = carrier::pack::blankStamp();
    std::memcpy(&stub[stub.size() / 2], stamp.data(), stamp.size());
    return stub;
}

struct Package {
    Bytes bytes;
    int32_t sectionCount = 0;
    int32_t minimumLength = 0;
    int absentByte = -1;  // a byte value that occurs nowhere in bytes
    std::string error;
};

Package buildBigPackage() {
    Package result;
    Random random(20240601);
    carrier::pack::PackageSpec spec;
    spec.stub = fakeStub(random);
    spec.appName = "Bench";
    spec.exeName = "bench";
    spec.varsText = "main=bench.Main\n";
    // 4 x 48 MiB of files to extract and 2 x 32 MiB of embedded jars: 256 MiB of payload.
    for (int i = 0; i < 4; ++i) {
        const std::string path = "lib/part-" + std::to_string(i) + ".bin";
        spec.files.push_back({path, fileDataScrambledPrintable(path, 48 * kMiB, random)});
    }
    for (int i = 0; i < 2; ++i) {
        Bytes jar(32 * kMiB);
        for (uint8_t& b : jar) b = random.printable();
        spec.zJars.push_back(std::move(jar));
    }

    carrier::pack::Result<carrier::pack::Bytes> built = carrier::pack::buildPackage(spec);
    if (!built.ok()) {
        result.error = "buildPackage: " + built.error();
        return result;
    }
    result.bytes = std::move(*built);

    const carrier::pack::Result<size_t> found = carrier::pack::findStamp(result.bytes);
    const auto stamp = found.ok() ? carrier::pack::readStamp(result.bytes, *found) : std::nullopt;
    if (!stamp) {
        result.error = "stamp: " + (found.ok() ? std::string("unreadable") : found.error());
        return result;
    }
    result.sectionCount = stamp->sectionCount;
    result.minimumLength = stamp->minimumLength;

    std::array<bool, 256> seen{};
    for (const uint8_t b : result.bytes) seen[b] = true;
    for (int v = 0; v < 256 && result.absentByte < 0; ++v) {
        if (!seen[static_cast<size_t>(v)]) result.absentByte = v;
    }
    if (result.absentByte < 0) result.error = "every byte value occurs in the package";
    return result;
}

// Built once, on first use, outside every timed loop.
const Package& bigPackage() {
    static const Package package = buildBigPackage();
    return package;
}

void BM_SectionHash(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const Bytes bytes = randomBytes(size, 42);
    for (auto _ : state) {
        uint64_t hash = carrier::sectionHash(bytes.data(), static_cast<int32_t>(size));
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.SetLabel(carrier::hashPathName(carrier::fastestHashPath()));
}
BENCHMARK(BM_SectionHash)->Arg(4 * kKiB)->Arg(1 * kMiB)->Arg(256 * kMiB)->Unit(benchmark::kMicrosecond);

// Each form of the hash over 256 MiB, the size a bundled runtime brings.
void BM_SectionHashPath(benchmark::State& state) {
    const auto path = static_cast<carrier::HashPath>(state.range(0));
    if (!carrier::hashPathAvailable(path)) {
        state.SkipWithError("this processor cannot run this form");
        return;
    }
    static const Bytes bytes = randomBytes(256 * kMiB, 43);
    for (auto _ : state) {
        uint64_t hash = carrier::sectionHashOn(path, bytes.data(), static_cast<int32_t>(bytes.size()));
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.SetLabel(carrier::hashPathName(path));
}
BENCHMARK(BM_SectionHashPath)->DenseRange(0, carrier::kHashPathCount - 1)->Unit(benchmark::kMillisecond);

void BM_ContainerScan(benchmark::State& state) {
    const Package& package = bigPackage();
    if (!package.error.empty()) {
        state.SkipWithError(package.error.c_str());
        return;
    }
    const int32_t length = static_cast<int32_t>(package.bytes.size());
    for (auto _ : state) {
        carrier::SectionTable table;
        const carrier::Error error = carrier::checkContainerView(package.bytes.data(), length, package.sectionCount,
                                                                 package.minimumLength, "bench", &table);
        benchmark::DoNotOptimize(table.found);
        const bool complete = !error.failed() && table.found == package.sectionCount;
        carrier::trackedFree(table.entries, carrier::kFreeTest);
        if (!complete) {
            state.SkipWithError("the container scan did not accept the package");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
    state.counters["sections"] = package.sectionCount;
}
BENCHMARK(BM_ContainerScan)->Unit(benchmark::kMillisecond);

// The search for section headers alone, over bytes that hold none: what a large
// launcher image or the filler between sections costs.
void BM_HeaderSearch(benchmark::State& state) {
    const Package& package = bigPackage();
    if (!package.error.empty()) {
        state.SkipWithError(package.error.c_str());
        return;
    }
    // Printable bytes never match the marker's first byte.
    static const Bytes bytes = [] {
        Random random(7);
        Bytes b(256 * kMiB);
        for (uint8_t& x : b) x = random.printable();
        return b;
    }();
    const int32_t length = static_cast<int32_t>(bytes.size());
    for (auto _ : state) {
        const int32_t found = carrier::findNextSection(bytes.data(), 0, length);
        benchmark::DoNotOptimize(found);
        if (found != 0) {
            state.SkipWithError("a section header was found in bytes without one");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_HeaderSearch)->Unit(benchmark::kMillisecond);

void BM_MemchrAbsent(benchmark::State& state) {
    const Package& package = bigPackage();
    if (!package.error.empty()) {
        state.SkipWithError(package.error.c_str());
        return;
    }
    const size_t length = package.bytes.size();
    for (auto _ : state) {
        const void* hit = std::memchr(package.bytes.data(), package.absentByte, length);
        benchmark::DoNotOptimize(hit);
        if (hit != nullptr) {
            state.SkipWithError("memchr found the byte that should be absent");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}
BENCHMARK(BM_MemchrAbsent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
