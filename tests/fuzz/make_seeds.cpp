// Writes the seed inputs of the fuzz targets, made with carrier-pack's own
// builder: whole packages (on a small stand-in stub that holds a blank stamp),
// their Vars texts and their extraction entries; small Windows images and icon files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "package/format.h"
#include "pe_fixture.h"

namespace fs = std::filesystem;
namespace pack = carrier::pack;

namespace {

void write(const fs::path& dir, const std::string& name, const pack::Bytes& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

pack::Bytes text(const std::string& s) { return pack::Bytes(s.begin(), s.end()); }

pack::Bytes stub() {
    pack::Bytes b(64, 0x90);
    const pack::Bytes stamp = pack::blankStamp();
    b.insert(b.end(), stamp.begin(), stamp.end());
    b.resize(b.size() + 40, 0x00);
    return b;
}

// An .ico file with one image per size.
pack::Bytes icoFile(const std::vector<uint8_t>& sizes) {
    pack::Bytes file = {0, 0, 1, 0, static_cast<uint8_t>(sizes.size()), 0};
    uint32_t offset = static_cast<uint32_t>(6 + 16 * sizes.size());
    for (uint8_t size : sizes) {
        const pack::Bytes entry = {size, size, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        file.insert(file.end(), entry.begin(), entry.end());
        carrier::writeLe32(&file[file.size() - 8], size + 40u);
        carrier::writeLe32(&file[file.size() - 4], offset);
        offset += size + 40u;
    }
    for (uint8_t size : sizes) file.insert(file.end(), size + 40u, size);
    return file;
}

void writeWindowsSeeds(const fs::path& out) {
    namespace pe = pack::pe;
    using carrier::fuzz::resource;
    write(out / "pe_resources", "launcher", carrier::fuzz::smallImage(carrier::fuzz::launcherResources()));
    std::vector<pe::Resource> named = carrier::fuzz::launcherResources();
    named.push_back(pe::Resource{{0, u"PAYLOAD"}, {0, u"ALPHA"}, 0, 1252, pack::Bytes{1, 2, 3}});
    named.push_back(pe::Resource{{0, u"PAYLOAD"}, {7, {}}, 1031, 0, pack::Bytes(17, 4)});
    named.push_back(pe::Resource{{10, {}}, {0, u"PAYLOAD"}, 0, 0, pack::Bytes{9}});
    write(out / "pe_resources", "named", carrier::fuzz::smallImage(named));
    std::vector<pe::Resource> shared;
    const pe::Shared<pack::Bytes> blob = pack::Bytes(24, 0x5A);
    for (uint16_t i = 1; i <= 6; ++i) shared.push_back(pe::Resource{{10, {}}, {i, {}}, 1033, 0, blob});
    write(out / "pe_resources", "shared", carrier::fuzz::smallImage(shared));
    write(out / "pe_resources", "empty", carrier::fuzz::smallImage({}));
    write(out / "icon", "three", icoFile({16, 32, 0}));
    write(out / "icon", "one", icoFile({48}));
    pack::Bytes whole = icoFile({16, 16});
    for (size_t i = 0; i < 2; ++i) {
        carrier::writeLe32(&whole[6 + i * 16 + 8], static_cast<uint32_t>(whole.size()));
        carrier::writeLe32(&whole[6 + i * 16 + 12], 0);
    }
    write(out / "icon", "whole-file", whole);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    struct Case {
        std::string name;
        std::string vars;
        std::vector<pack::FileEntry> files;
        bool boot;
    };
    const std::vector<Case> cases = {
        {"vars-only", "main=app.Main\n", {}, false},
        {"jars",
         "main=app.Main\njars=app.jar;lib/x.jar\nmx=512\njop=-Da=1 -Db=2\n",
         {{"app.jar", text("PK-app")}, {"lib/x.jar", text("PK-x")}},
         true},
        {"nested",
         "main=a.B\nexecwd=\nuseclasspath=\njava=1.8.0_100\n",
         {{"lib/native/x.dll", text("MZ")}, {"empty.txt", {}}, {"dup.txt", text("1")}, {"dup.txt", text("2")}},
         false},
    };
    for (const Case& c : cases) {
        pack::PackageSpec spec;
        spec.stub = stub();
        spec.appName = "Fuzz App";
        spec.exeName = "fuzz.exe";
        spec.varsText = c.vars;
        spec.files = c.files;
        if (c.boot) spec.bootClass = text("\xCA\xFE\xBA\xBE-boot");
        const pack::Result<pack::Bytes> built = pack::buildPackage(spec);
        if (!built.ok()) {
            std::fprintf(stderr, "%s: %s\n", c.name.c_str(), built.error().c_str());
            return 1;
        }
        write(out / "pack_reader", c.name, *built);
        const pack::PackageInfo info = pack::readPackage(*built);
        // The container target reads the stamped count and minimum length first.
        pack::Bytes container(8);
        carrier::writeLe32(container.data(), static_cast<uint32_t>(info.stamp.sectionCount));
        carrier::writeLe32(container.data() + 4, static_cast<uint32_t>(info.stamp.minimumLength));
        container.insert(container.end(), built->begin(), built->end());
        write(out / "container", c.name, container);
        // The Vars target: keys to look up, a NUL, then the V payload.
        pack::Bytes vars = text("main\njars\nmx\njop\njava\nexecwd");
        vars.push_back(0);
        vars.insert(vars.end(), c.vars.begin(), c.vars.end());
        vars.push_back(0);
        write(out / "vars", c.name, vars);
        for (size_t i = 0; i < c.files.size(); ++i)
            write(out / "entry", c.name + "-" + std::to_string(i), pack::makeEntry(c.files[i].path, c.files[i].data));
    }
    writeWindowsSeeds(out);
    return 0;
}
