// What carrier-pack sets in Windows launchers (icon, version information, execution
// level, subsystem), read back by readers that share no code with it: wrestool and
// icotool from icoutils, the mingw objdump, and GetFileVersionInfoW in a small Windows
// program under Wine. The packages still pass their own checks, sign, verify and run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <set>

#include "harness.h"
#include "pack/pe/pe_image.h"
#include "package/format.h"

namespace e2e {
namespace {

// The Wine loader as a program of its own, for the case that runs cmd inside it; the other starts
// hand runExe the .exe itself.
const char kWine[] = "/usr/lib/wine/wine64";

// The pack tool comes from the Linux build and runs natively, so these tests need that build next
// to the Windows ones.
std::string packTool() { return std::string(CARRIER_LINUX_BUILD) + "/src/pack/carrier-pack"; }
std::string verinfoTool() { return std::string(CARRIER_WIN64_BUILD) + "/tests/tools/carrier_verinfo.exe"; }
// Single quotes keep spaces and shell characters literal. The text itself must hold no single
// quote, as that would end the quoting early.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

struct Shell {
    // Stays -1 when the pipe cannot be opened, and is set to -1 when the shell ends by a signal,
    // so a check for 0 fails in both cases.
    int code = -1;
    std::string out;  // standard output and standard error
};

// Runs the text through the system shell and waits for it to end. The redirection is appended to
// the end of the text, so in a pipeline it covers the last command alone, and the exit status is
// that of the last command as well.
Shell shell(const std::string& command) {
    Shell result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    // The bytes are appended by count, not as a C string, so zero bytes in raw output do not cut
    // it short.
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
    const int status = pclose(pipe);
    // A command the shell cannot find arrives here as an ordinary exit status of 127, not as -1.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// True when the shell finds each named tool. The first one missing ends the search.
bool haveTools(const std::vector<const char*>& tools) {
    for (const char* tool : tools) {
        if (shell(std::string("command -v ") + tool + " >/dev/null").code != 0) return false;
    }
    return true;
}

// Splits at line feeds and drops one carriage return before each, so output of Windows and Linux
// programs compares alike. Empty lines inside the text are kept, and a final line feed adds no
// extra entry: "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        result.push_back(line);
        start = end + 1;
    }
    return result;
}

// Little-endian, as both the icon directory and the DIB header want it: 40 becomes the bytes 28 00
// 00 00.
void add32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An .ico file of 32-bit images, one per size: a DIB header, colour pixels, an empty mask.
Bytes icoFile(const std::vector<int>& sizes) {
    // The images are built before the directory, because each directory entry states its image's
    // length and offset.
    std::vector<Bytes> images;
    for (int size : sizes) {
        Bytes image;
        add32(image, 40);
        add32(image, static_cast<uint32_t>(size));
        // In an icon the DIB height counts the colour rows and the mask rows together, so a
        // 16-pixel image says 32 here.
        add32(image, static_cast<uint32_t>(size * 2));
        // Two 16-bit fields: one plane, 32 bits per pixel.
        image.insert(image.end(), {1, 0, 32, 0});
        // The remaining six fields stay zero (no compression, no palette). Their 24 bytes complete
        // the 40 that the header announces.
        for (int i = 0; i < 6; ++i) add32(image, 0);
        // The unsigned product wraps and gives neighbouring pixels different colours. Shifted
        // right by 8 it fills the low 24 bits at most, so the alpha byte stays FF and each pixel
        // is opaque.
        for (int i = 0; i < size * size; ++i) add32(image, 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8));
        // The mask has one bit per pixel, with rows padded to four bytes: 16 pixels take 4 bytes a
        // row and 64 in all, 48 pixels take 8 bytes a row and 384 in all.
        image.resize(image.size() + static_cast<size_t>((size + 31) / 32 * 4 * size), 0);
        images.push_back(image);
    }
    // Reserved word, type 1 for icons, then the count. Just the low byte of the count is filled
    // in, so the list must stay below 256 sizes.
    Bytes file = {0, 0, 1, 0, static_cast<uint8_t>(sizes.size()), 0};
    // Image data starts after the 6-byte header and 16 bytes per entry. For sizes 16, 32 and 48
    // the first image lies at 54, and the second at 54 + 1128 = 1182 (40 header, 1024 colour and
    // 64 mask bytes).
    uint32_t offset = static_cast<uint32_t>(6 + 16 * sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        // The side is a single byte in the directory, and the format writes 256 as 0.
        const uint8_t side = static_cast<uint8_t>(sizes[i] == 256 ? 0 : sizes[i]);
        file.insert(file.end(), {side, side, 0, 0, 1, 0, 32, 0});
        add32(file, static_cast<uint32_t>(images[i].size()));
        add32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const Bytes& image : images) file.insert(file.end(), image.begin(), image.end());
    return file;
}

struct Stub {
    const char* name;
    const char* machine;  // as carrier-pack inspect names it
    std::string path;
    const char* objdump;
    // The stub of the target under test also runs, with the test double of its own width.
    bool runs() const { return name == target().name; }
};

std::vector<Stub> windowsStubs() {
    std::vector<Stub> stubs = {{"windows-x64", "x64", std::string(CARRIER_WIN64_BUILD) + "/carrier-launcher.exe",
                                "x86_64-w64-mingw32-objdump"}};
    const std::string x86 = std::string(CARRIER_WIN86_BUILD) + "/carrier-launcher.exe";
    if (exists(x86)) stubs.push_back({"windows-x86", "x86", x86, "i686-w64-mingw32-objdump"});
    return stubs;
}

// Version information as GetFileVersionInfoW reads it: key=value lines of the test program.
std::map<std::string, std::string> versionInfo(const std::string& exe) {
    // The reader is a Windows program and needs the path as Windows programs see it.
    const RunResult run = runExe(verinfoTool(), {targetPath(exe)});
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value. After a
    // failure the caller goes on with whatever lines were printed.
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    std::map<std::string, std::string> values;
    for (const std::string& line : lines(run.out)) {
        // Split at the first equals sign, so a value may contain others. Lines without one are
        // ignored.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Resource type 24 is the manifest, and name 1 is the one an executable uses for itself. Error
// text of the tool lands in the same string, so callers search for a fragment instead of comparing
// the whole.
std::string extractedManifest(const std::string& exe) {
    return shell("wrestool -x --raw --type=24 --name=1 " + quoted(exe)).out;
}

// Empty when the readers are at hand, else why the test cannot run.
std::string missingReaders() {
    if (!target().windows) return "Windows resources belong to the Windows launchers";
    if (!haveTools({"wrestool", "icotool"})) return "icoutils (wrestool, icotool) missing";
    if (!exists(verinfoTool())) return "the version reader is built with the windows-x64 preset";
    return {};
}

struct ResourceCase {
    const char* name;
    std::vector<std::string> options;  // besides the ones every package needs
    std::vector<int> icoSizes;         // an --icon of these sizes; empty: the stub's icon stays
    // Looked for twice: in the tool's own inspect output and in the manifest that wrestool
    // extracts.
    const char* level;
    std::map<std::string, std::string> version;  // lines the reader must print
    std::set<std::string> absent;                // keys it must not print
};

const ResourceCase kResourceCases[] = {
    {"defaults",
     {},
     {},
     "asInvoker",
     {{"fixed.FileVersion", "0.0.0.0"},
      {"translation", "040904b0"},
      {"ProductName", "Resource Test"},
      {"FileDescription", "Resource Test"},
      {"InternalName", "Resource Test"},
      {"OriginalFilename", "pkg.exe"}},
     {"CompanyName", "LegalCopyright", "FileVersion", "ProductVersion"}},
    {"icon, every version field, highestAvailable",
     {"--app-version", "2.5.1", "--vendor", "Ünïted Vendors Ltd", "--description", "Reads and writes", "--copyright",
      "© 2026 Somebody", "--execution-level", "highestAvailable"},
     {16, 32, 48},
     "highestAvailable",
     {{"fixed.FileVersion", "2.5.1.0"},
      {"fixed.ProductVersion", "2.5.1.0"},
      {"FileVersion", "2.5.1"},
      {"ProductVersion", "2.5.1"},
      {"CompanyName", "Ünïted Vendors Ltd"},
      {"FileDescription", "Reads and writes"},
      {"LegalCopyright", "© 2026 Somebody"},
      {"ProductName", "Resource Test"}},
     {}},
    {"four-part version, requireAdministrator",
     {"--app-version", "1.2.3.4", "--execution-level", "requireAdministrator"},
     {},
     "requireAdministrator",
     {{"fixed.FileVersion", "1.2.3.4"}, {"FileVersion", "1.2.3.4"}},
     {"CompanyName"}},
    {"large icon, asInvoker named", {"--execution-level", "asInvoker"}, {256, 16}, "asInvoker", {}, {}},
};

TEST(WindowsResources, SetByCarrierPackAndReadBackIndependently) {
    if (const std::string missing = missingReaders(); !missing.empty()) GTEST_SKIP() << missing;
    const bool canSign = haveTools({"osslsigncode", "openssl"});
    Sandbox box;
    const std::string key = box.path("key.pem"), cert = box.path("cert.pem");
    if (canSign) {
        ASSERT_EQ(shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=carrier-test -keyout " +
                        quoted(key) + " -out " + quoted(cert))
                      .code,
                  0);
    }
    writeBytes(box.path("boot.class"), Bytes{0xCA, 0xFE, 0xBA, 0xBE}, false);
    int status = 20;
    for (const ResourceCase& c : kResourceCases) {
        for (const Stub& stub : windowsStubs()) {
            SCOPED_TRACE(std::string(c.name) + " on " + stub.name);
            const std::string exe = box.path("pkg.exe");
            std::remove(exe.c_str());
            ++status;
            std::string command = quoted(packTool()) + " build --stub " + quoted(stub.path) +
                                  " --name 'Resource Test' --main x.Y --out " + quoted(exe) + " --boot " +
                                  quoted(box.path("boot.class")) + " --var fakejvm=exit:" + std::to_string(status);
            for (const std::string& option : c.options) command += " " + quoted(option);
            if (!c.icoSizes.empty()) {
                writeBytes(box.path("app.ico"), icoFile(c.icoSizes), false);
                command += " --icon " + quoted(box.path("app.ico"));
            }
            const Shell built = shell(command);
            ASSERT_EQ(built.code, 0) << built.out;
            const Shell inspected = shell(quoted(packTool()) + " inspect " + quoted(exe));
            EXPECT_EQ(inspected.code, 0) << inspected.out;
            EXPECT_NE(inspected.out.find(std::string("execution level: ") + c.level), std::string::npos)
                << inspected.out;
            std::string iconLine = "  icon: ";
            for (int size : c.icoSizes.empty() ? std::vector<int>{32} : c.icoSizes) {
                iconLine +=
                    (iconLine.size() > 8 ? ", " : "") + std::to_string(size) + "x" + std::to_string(size) + " 32-bit";
            }
            EXPECT_NE(inspected.out.find(iconLine + "\n"), std::string::npos) << inspected.out;
            EXPECT_NE(inspected.out.find(std::string("windows: ") + stub.machine + ", GUI subsystem"),
                      std::string::npos)
                << inspected.out;

            // The tree as wrestool lists it: the icons, one group, one version, one manifest.
            std::map<std::string, int> types;
            for (const std::string& line : lines(shell("wrestool -l " + quoted(exe)).out)) {
                if (line.rfind("--type=", 0) == 0) ++types[line.substr(7, line.find(' ') - 7)];
            }
            const int icons = c.icoSizes.empty() ? 1 : static_cast<int>(c.icoSizes.size());
            EXPECT_EQ(types, (std::map<std::string, int>{{"3", icons}, {"14", 1}, {"16", 1}, {"24", 1}}));
            const std::string ico = box.path("extracted.ico");
            ASSERT_EQ(shell("wrestool -x --type=14 -o " + quoted(ico) + " " + quoted(exe)).code, 0);
            std::vector<int> widths;
            for (const std::string& line : lines(shell("icotool -l " + quoted(ico)).out)) {
                const size_t at = line.find("--width=");
                if (at != std::string::npos) widths.push_back(std::stoi(line.substr(at + 8)));
                EXPECT_NE(line.find("--bit-depth=32"), std::string::npos) << line;
            }
            EXPECT_EQ(widths, c.icoSizes.empty() ? std::vector<int>{32} : c.icoSizes);
            EXPECT_NE(extractedManifest(exe).find(std::string("level=\"") + c.level + "\""), std::string::npos);

            // objdump walks the same tree down to its leaves, and reads the headers without complaint.
            const Shell dumped = shell(std::string(stub.objdump) + " -p " + quoted(exe));
            EXPECT_EQ(dumped.code, 0);
            int leaves = 0;
            for (const std::string& line : lines(dumped.out)) leaves += line.find("Leaf: Addr:") != std::string::npos;
            EXPECT_EQ(leaves, icons + 3) << dumped.out.substr(dumped.out.find("Resource Directory section"));
            EXPECT_EQ(dumped.out.find("arning"), std::string::npos) << dumped.out.substr(0, 2000);

            const auto version = versionInfo(exe);
            for (const auto& expected : c.version) {
                const auto found = version.find(expected.first);
                EXPECT_TRUE(found != version.end() && found->second == expected.second)
                    << expected.first << ": " << (found != version.end() ? found->second : "missing");
            }
            for (const std::string& key : c.absent) EXPECT_EQ(version.count(key), 0u) << key;
            // imagehlp sums the whole package, sections included, to what carrier-pack wrote.
            ASSERT_EQ(version.count("checksum.header"), 1u);
            EXPECT_EQ(version.at("checksum.header"), version.at("checksum.computed"));
            EXPECT_NE(version.at("checksum.header"), "00000000");

            if (!stub.runs()) continue;
            const std::vector<std::string> args = {"-Q*", "-jvm:" + targetPath(target().library("carrier_fakejvm"))};
            const RunResult ran = runExe(exe, args, box.options());
            EXPECT_EQ(ran.code, status) << "the package passes its checks and runs: " << ran.out << ran.err;
            if (!canSign) continue;
            const std::string signedExe = box.path("signed.exe");
            std::remove(signedExe.c_str());
            const Shell signing = shell("osslsigncode sign -certs " + quoted(cert) + " -key " + quoted(key) + " -in " +
                                        quoted(exe) + " -out " + quoted(signedExe));
            ASSERT_EQ(signing.code, 0) << signing.out;
            const Shell verified = shell("osslsigncode verify -CAfile " + quoted(cert) + " -in " + quoted(signedExe));
            EXPECT_EQ(verified.code, 0) << verified.out;
            EXPECT_NE(verified.out.find("Signature verification: ok"), std::string::npos) << verified.out;
            const RunResult ranSigned = runExe(signedExe, args, box.options());
            EXPECT_EQ(ranSigned.code, status) << ranSigned.out << ranSigned.err;
        }
    }
}

// The bare stubs ask for requireAdministrator, while the defaults case above expects asInvoker
// from the same stubs. Together the two tests show that carrier-pack replaces the level and does
// not merely leave it.
TEST(WindowsResources, LaunchersWithoutCarrierPackKeepTheirOwn) {
    if (const std::string missing = missingReaders(); !missing.empty()) GTEST_SKIP() << missing;
    for (const Stub& stub : windowsStubs()) {
        SCOPED_TRACE(stub.name);
        EXPECT_NE(extractedManifest(stub.path).find("level=\"requireAdministrator\""), std::string::npos);
        const auto version = versionInfo(stub.path);
        // Counted first because at() throws on a missing key; this way a missing name is an
        // ordinary failed comparison.
        EXPECT_EQ(version.count("ProductName") ? version.at("ProductName") : "", "Carrier");
        // The linker wrote the stub's checksum; carrier-pack's sum must agree with it.
        const Bytes file = readBytes(stub.path);
        const auto image = carrier::pack::pe::readImage(file);
        ASSERT_TRUE(image.ok()) << image.error();
        // The offset is passed along because a PE checksum leaves out the field that stores it.
        EXPECT_EQ(carrier::readLe32(file.data() + image->checksumOffset()),
                  carrier::pack::pe::checksum(file, image->checksumOffset()));
    }
}

struct ConsoleCase {
    const char* name;
    bool console;
    const char* script;  // what the test double's boot call does
    bool quiet;
    bool viaCmd;   // started by cmd, which prints %ERRORLEVEL% afterwards
    int code;      // exit status
    int reportOn;  // 0 nowhere, 1 standard output, 2 standard error
};

// Quiet takes away the report but not the exit status: 57 comes back either way. Without it the
// same error goes to standard error from a console launcher and to standard output from a window
// launcher.
const ConsoleCase kConsoleCases[] = {
    {"console: cmd gets the exit status", true, "exit:7", true, true, 7, 0},
    {"console: report on standard error", true, "error:57: boom", false, false, 57, 2},
    {"console: quiet", true, "error:57: boom", true, false, 57, 0},
    {"window: report on standard output", false, "error:57: boom", false, false, 57, 1},
};

TEST(WindowsResources, ConsoleLaunchersPrintToTheirConsole) {
    if (!target().windows) GTEST_SKIP() << "the console subsystem belongs to the Windows launchers";
    Sandbox box;
    writeBytes(box.path("boot.class"), Bytes{0xCA, 0xFE, 0xBA, 0xBE}, false);
    const std::string vm = "-jvm:" + targetPath(target().library("carrier_fakejvm"));
    for (const ConsoleCase& c : kConsoleCases) {
        SCOPED_TRACE(c.name);
        const std::string exe = box.path(c.console ? "tool.exe" : "window.exe");
        // The console cases share one file name, so the package of the case before has to go
        // first.
        std::remove(exe.c_str());
        const Shell built =
            shell(quoted(packTool()) + " build --stub " + quoted(target().stub) + " --name Tool --main x.Y --out " +
                  quoted(exe) + " --boot " + quoted(box.path("boot.class")) + " --var " +
                  quoted(std::string("fakejvm=") + c.script) + (c.console ? " --console" : ""));
        ASSERT_EQ(built.code, 0) << built.out;
        // The status of this pipeline is grep's, so the check is on the text it prints.
        const Shell dumped = shell("x86_64-w64-mingw32-objdump -p " + quoted(exe) + " | grep '^Subsystem'");
        EXPECT_NE(dumped.out.find(c.console ? "(Windows CUI)" : "(Windows GUI)"), std::string::npos) << dumped.out;

        std::vector<std::string> args = {vm};
        if (c.quiet) args.insert(args.begin(), "-Q*");
        RunResult run;
        if (c.viaCmd) {
            // The words are joined without quotes, so neither path may contain a space.
            std::string line = targetPath(exe);
            for (const std::string& arg : args) line += " " + arg;
            run = runExe(kWine, {"cmd", "/c", line + " & echo status=%ERRORLEVEL%"}, box.options());
            // The launcher's status is read from the echoed text, because here run.code belongs to
            // the cmd process.
            EXPECT_NE(run.out.find("status=" + std::to_string(c.code)), std::string::npos) << run.out << run.err;
        } else {
            run = runExe(exe, args, box.options());
            EXPECT_EQ(run.code, c.code) << run.out << run.err;
        }
        const std::string report = "ERROR #57: boom";
        // Both streams are checked in each case, so a report on the wrong one fails as well as a
        // missing one, and 0 demands that neither has it.
        EXPECT_EQ(run.out.find(report) != std::string::npos, c.reportOn == 1) << run.out;
        EXPECT_EQ(run.err.find(report) != std::string::npos, c.reportOn == 2) << run.err;
    }
}

}  // namespace
}  // namespace e2e
