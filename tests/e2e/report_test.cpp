// The report of a failed run: the text on standard output with the advice that
// belongs to the error's code, the box, the recovery after it, and the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "harness.h"

namespace e2e {
namespace {

namespace pack = carrier::pack;

const std::string kSiteUrl = CARRIER_JAVA_SITE_URL;
const std::string kDownloadUrl = CARRIER_JAVA_DOWNLOAD_URL;

const std::string kInstalling = "The Java Runtime Environment will now be installed";
const std::string kRedirect = "You will be redirected to Sun's Java web site:\r\n\r\n\t" + kSiteUrl +
                              "\r\n\r\nwhere you should install the latest Java Runtime.";

std::string runtimeMissing(const std::string& sentence) {
    return "A Java Runtime Environment needs to be installed before 'Demo App' can be run\r\n\r\n" + sentence;
}

std::string runtimeProblem(const std::string& sentence) {
    return "PROBLEM: An error occurred with your current Java Runtime Environment\r\n\r\n"
           "SOLUTION: Reinstall the Java Runtime Environment for 'Demo App' and try again\r\n\r\n" +
           sentence;
}

const std::string kWindowsAdvice =
    "PROBLEM: A Windows API function call failed\r\n\r\n"
    "SOLUTION: Try restarting Windows and contact your System Administrator for help";
const std::string kDiskAdvice =
    "PROBLEM: Can not create folders/files on the hard drive\r\n\r\n"
    "SOLUTION: Free up some disk space (Run the 'Disk Cleanup' system tool)";
const std::string kVendorAdvice =
    "PROBLEM: Java programming issue -- notify your vendor\r\n\r\n"
    "SOLUTION: Obtain the latest 'Demo App' from your vendor";

// The stamped name in the PROBLEM line, the application in the SOLUTION line.
std::string damagedAdvice() {
    return "PROBLEM: '" + exeName("demo") +
           "' is damaged\r\n\r\n"
           "SOLUTION: Reinstall 'Demo App', preferably obtaining the latest version";
}

std::string reportText(const std::string& error, const std::string& advice) {
    return "ERROR #" + error + (advice.empty() ? "" : "\r\n\r\n" + advice);
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// A system error number cannot be known beforehand: "%N" in expected takes the
// number that actual holds at that place, so that the rest still compares exactly.
std::string takeNumber(std::string expected, const std::string& actual) {
    const size_t at = expected.find("%N");
    if (at == std::string::npos || actual.compare(0, at, expected, 0, at) != 0) return expected;
    size_t end = at < actual.size() && actual[at] == '-' ? at + 1 : at;
    const size_t digits = end;
    while (end < actual.size() && actual[end] >= '0' && actual[end] <= '9') ++end;
    if (end == digits) return expected;
    return expected.replace(at, 2, actual.substr(at, end - at));
}

size_t countLines(const std::string& path) {
    const std::string text = readFile(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

enum class Runtime { Discovered, Fake, NotALibrary };  // what -jvm: names, if anything
enum class Damage { None, Truncated, BadPayload, WrongCount, BlockedFile };
enum class Recovery { None, Installer, Page };

struct ReportCase {
    std::string label;
    std::string vars;
    bool installer;  // the package carries the test installer
    Runtime runtime;
    Damage damage;
    std::string error;   // "%JVM%" stands for the runtime path given, "%N" for a system error number
    std::string advice;  // empty: no advice
    Recovery recovery;
    size_t discoveryInstallerRuns;
    int code;
};

// An empty version range keeps every runtime out of discovery's reach, those
// registered in the shared Wine prefix by other tests included.
const char kNoRuntimeInRange[] = "minver=9999\nmaxver=1\n";

std::vector<ReportCase> reportCases() {
    const std::string missing = "10: A Java Runtime Environment for '" + exeName("app") + "' could not be found";
    const std::string damaged = damagedAdvice();
    const std::string problemInstalling = runtimeProblem(kInstalling);
    const auto fake = [](const std::string& result) { return "fakejvm=error:" + result + "\n"; };
    // The runtime errors in packages with an installer name a runtime with -jvm:, so
    // discovery never runs the installer: the one run counted comes from the report.
    return {
        {"10 without installer", kNoRuntimeInRange, false, Runtime::Discovered, Damage::None, missing,
         runtimeMissing(kRedirect), Recovery::Page, 0, 10},
        {"11 not a library", "", true, Runtime::NotALibrary, Damage::None,
         "11: Failure loading/binding to the Java VM DLL\r\n\r\n\tJVM=%JVM%", problemInstalling, Recovery::Installer, 0,
         11},
        {"12 create fails", "fakejvm=create-fail:3\n", true, Runtime::Fake, Damage::None,
         "12: JNI_CreateJavaVM() could not create a Java Runtime Environemnt [err=-3]\r\n\r\n\tJVM=%JVM%",
         problemInstalling, Recovery::Installer, 0, 12},
        {"13 no boot class", "fakejvm=no-class\n", true, Runtime::Fake, Damage::None,
         "13: The Java VM failed to locate the trovalinboot.class file\r\n\r\n\tJVM=%JVM%", problemInstalling,
         Recovery::Installer, 0, 13},
        {"14 exception", "fakejvm=throw\n", true, Runtime::Fake, Damage::None,
         "14: Unexpected Java VM exception\r\n\r\n\tJVM=%JVM%", problemInstalling, Recovery::Installer, 0, 14},
        // Discovery ran the installer and dropped it: the report offers the page instead.
        {"15 installer did not help", kNoRuntimeInRange, true, Runtime::Discovered, Damage::None,
         "15: Failure locating a Java Runtime Environment after trying to install Java", runtimeProblem(kRedirect),
         Recovery::Page, 1, 15},
        {"25 boot result", fake("25: a call failed"), true, Runtime::Fake, Damage::None, "25: a call failed",
         kWindowsAdvice, Recovery::None, 0, 25},
        {"31 boot result without installer", fake("31: old runtime"), false, Runtime::Fake, Damage::None,
         "31: old runtime", runtimeProblem(kRedirect), Recovery::Page, 0, 31},
        {"35 boot result", fake("35: text"), true, Runtime::Fake, Damage::None, "35: text", problemInstalling,
         Recovery::Installer, 0, 35},
        {"41 blocked file", "", true, Runtime::Discovered, Damage::BlockedFile,
         "41: Unable to write a file to the temp folder [winerr=%N]", kDiskAdvice, Recovery::None, 0, 41},
        {"55 boot result", fake("55: fix me\\r\\nsoon"), true, Runtime::Fake, Damage::None, "55: fix me\r\nsoon",
         kVendorAdvice, Recovery::None, 0, 55},
        {"90 truncated", "", true, Runtime::Discovered, Damage::Truncated,
         "90: '" + exeName("app") + "' is a partial/truncated EXE (partial download?)", damaged, Recovery::None, 0, 90},
        {"91 bad payload", "", false, Runtime::Discovered, Damage::BadPayload,
         "91: EXE section digital signature check failed", damaged, Recovery::None, 0, 91},
        {"97 wrong count", "", false, Runtime::Discovered, Damage::WrongCount,
         "97: Expected 2 sections in '" + exeName("app") + "' (found=1)", damaged, Recovery::None, 0, 97},
        {"7 boot result", fake("7: x"), true, Runtime::Fake, Damage::None, "7: x", "", Recovery::None, 0, 7},
        {"61 boot result", fake("61: x"), true, Runtime::Fake, Damage::None, "61: x", "", Recovery::None, 0, 61},
        {"89 boot result", fake("89: x"), false, Runtime::Fake, Damage::None, "89: x", "", Recovery::None, 0, 89},
        {"100 boot result", fake("100: x"), true, Runtime::Fake, Damage::None, "100: x", "", Recovery::None, 0, 100},
        {"empty boot result", fake(""), true, Runtime::Fake, Damage::None, "", "", Recovery::None, 0, 0},
        {"boot result without digits", fake("abc"), true, Runtime::Fake, Damage::None, "abc", "", Recovery::None, 0, 0},
        {"leading blank", fake(" 5: x"), true, Runtime::Fake, Damage::None, " 5: x", "", Recovery::None, 0, 0},
        {"leading sign", fake("-15: x"), true, Runtime::Fake, Damage::None, "-15: x", "", Recovery::None, 0, 0},
    };
}

pack::FileEntry textFile(const std::string& path, const std::string& content) {
    return {path, Bytes(content.begin(), content.end())};
}

Bytes buildCase(const ReportCase& c) {
    auto spec = baseSpec(c.vars);
    if (c.installer) spec.installer = pack::FileEntry{exeName("setup"), readBytes(target().installer)};
    // A file where the next entry needs a folder.
    if (c.damage == Damage::BlockedFile) spec.files = {textFile("blocker", "a file"), textFile("blocker/in.txt", "x")};
    auto built = pack::buildPackage(spec);
    EXPECT_TRUE(built.ok()) << built.error();
    Bytes& bytes = *built;
    if (c.damage == Damage::Truncated) bytes.pop_back();
    // The file ends with the last section's payload.
    if (c.damage == Damage::BadPayload) bytes.back() ^= 0x01;
    if (c.damage == Damage::WrongCount) {
        const auto at = pack::findStamp(bytes);
        const auto stamp = pack::readStamp(bytes, *at);
        EXPECT_TRUE(stamp.has_value()) << at.error();
        if (stamp) {
            EXPECT_EQ(pack::writeStamp(bytes, *at, stamp->sectionCount + 1, stamp->minimumLength, stamp->appName,
                                       stamp->exeName).error(),
                      "");
        }
    }
    return bytes;
}

// One case's folder: the package, a stand-in xdg-open first on PATH that records
// the address it is given (under Wine, winebrowser looks it up on the Unix PATH),
// and the installer's run log.
struct CaseRun {
    std::string dir, exe, runtime, pageRecord, installerLog;
    RunResult run;

    CaseRun(const Sandbox& box, const ReportCase& c, const std::string& name) {
        dir = box.path(name);
        std::filesystem::create_directories(dir + "/bin");
        exe = dir + "/" + exeName("app");
        writeBytes(exe, buildCase(c), true);
        pageRecord = dir + "/opened.txt";
        installerLog = dir + "/installer.log";
        std::ofstream(dir + "/bin/xdg-open")
            << "#!/bin/sh\necho \"$*\" >> '" << pageRecord << "'\necho 'page opened' >&2\n";
        std::filesystem::permissions(dir + "/bin/xdg-open", std::filesystem::perms::owner_all);
        if (c.runtime == Runtime::Fake) runtime = targetPath(target().library("carrier_fakejvm"));
        if (c.runtime == Runtime::NotALibrary) {
            std::ofstream(dir + "/not-a-library") << "just text";
            runtime = targetPath(dir + "/not-a-library");
        }
    }

    void start(bool quiet, const RunOptions& base) {
        RunOptions options = base;
        const char* path = std::getenv("PATH");
        options.env["PATH"] = dir + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin");
        options.env["CARRIER_TEST_INSTALLER_LOG"] = targetPath(installerLog);
        std::vector<std::string> args;
        if (quiet) args.push_back("-Q*");
        if (!runtime.empty()) args.push_back("-jvm:" + runtime);
        run = runExe(exe, args, options);
    }

    // Under Wine the page opens in a process of its own that may outlive the
    // launcher, so the record is awaited, within a bound.
    std::string pageOpened() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!exists(pageRecord) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return readFile(pageRecord);
    }
};

std::string caseFolder(size_t index) { return "case" + std::to_string(index); }

TEST(Report, EachCodeRangeGetsItsAdviceRecoveryAndExitCode) {
    Sandbox box;
    const auto cases = reportCases();
    std::vector<std::string> noPageRecords;
    for (size_t i = 0; i < cases.size(); ++i) {
        const ReportCase& c = cases[i];
        SCOPED_TRACE(c.label);
        CaseRun one(box, c, caseFolder(i));
        one.start(false, box.options());
        const RunResult& run = one.run;
        EXPECT_EQ(run.code, c.code);

        std::string error = c.error;
        replaceAll(error, "%JVM%", one.runtime);
        const std::string separator = "\r\n" + std::string(70, '-') + "\r\n";
        const std::string written = run.report();
        const std::string report =
            takeNumber(reportText(error, c.advice), written.substr(std::min(written.size(), separator.size())));
        if (target().windows) {
            EXPECT_EQ(run.out, separator + report + "\r\n\r\n");
        } else {
            // Once, on standard error with LF line ends, and the recovery follows it; standard
            // output stays the application's.
            EXPECT_EQ(run.out, "");
            const size_t shown = written.find(separator + report + "\r\n\r\n");
            EXPECT_NE(shown, std::string::npos) << run.err;
            EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("ERROR #", shown + separator.size() + 1), std::string::npos) << "shown twice";
            if (c.recovery == Recovery::Page) {
                EXPECT_GT(run.err.find("page opened"), shown) << run.err;
            }
        }

        const size_t fromReport = c.recovery == Recovery::Installer ? 1 : 0;
        EXPECT_EQ(countLines(one.installerLog), c.discoveryInstallerRuns + fromReport);
        if (c.recovery == Recovery::Page) {
            EXPECT_EQ(one.pageOpened(), kDownloadUrl + "\n");
        } else {
            noPageRecords.push_back(one.pageRecord);
        }
    }
    // A page opened late under Wine would show up by now.
    for (const auto& record : noPageRecords) EXPECT_FALSE(exists(record)) << record;
}

TEST(Report, QuietSwitchWritesNothingAndRecoversNothing) {
    Sandbox box;
    const auto cases = reportCases();
    std::vector<std::string> pageRecords;
    for (size_t i = 0; i < cases.size(); ++i) {
        const ReportCase& c = cases[i];
        SCOPED_TRACE(c.label);
        CaseRun one(box, c, caseFolder(i));
        one.start(true, box.options());
        EXPECT_EQ(one.run.code, c.code) << one.run.err;
        EXPECT_EQ(one.run.out, "");
        EXPECT_EQ(one.run.err.find("ERROR #"), std::string::npos) << one.run.err;
        EXPECT_EQ(countLines(one.installerLog), c.discoveryInstallerRuns);
        pageRecords.push_back(one.pageRecord);
    }
    for (const auto& record : pageRecords) EXPECT_FALSE(exists(record)) << record;
}

}  // namespace
}  // namespace e2e
