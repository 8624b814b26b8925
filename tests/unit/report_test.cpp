#include "launcher/report.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/identity.h"
#include "launcher/recovery.h"
#include "test_env.h"

namespace {

// The names the launcher's own stamp gives.
const carrier::Identity& stampIdentity() {
    static carrier::Identity identity;
    static bool read = false;
    if (!read) carrier::readStampNames(&identity);
    read = true;
    return identity;
}
const char* appName() { return stampIdentity().appName; }

const std::string kSeparator = "\r\n" + std::string(70, '-') + "\r\n";

std::string lineFeeds(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

std::string redirectSentence() {
    return std::string("You will be redirected to Sun's Java web site:\r\n\r\n\t") + carrier::javaSiteUrl() +
           "\r\n\r\nwhere you should install the latest Java Runtime.";
}
const std::string kInstallSentence = "The Java Runtime Environment will now be installed";

std::string runtimeMissing(const std::string& sentence) {
    return std::string("A Java Runtime Environment needs to be installed before '") + appName() +
           "' can be run\r\n\r\n" + sentence;
}
std::string runtimeProblem(const std::string& sentence) {
    return std::string(
               "PROBLEM: An error occurred with your current Java Runtime Environment\r\n\r\nSOLUTION: Reinstall the "
               "Java Runtime Environment for '") +
           appName() + "' and try again\r\n\r\n" + sentence;
}
const std::string kWindows =
    "PROBLEM: A Windows API function call failed\r\n\r\nSOLUTION: Try restarting Windows and contact your System "
    "Administrator for help";
const std::string kDisk =
    "PROBLEM: Can not create folders/files on the hard drive\r\n\r\nSOLUTION: Free up some disk space (Run the 'Disk "
    "Cleanup' system tool)";
std::string vendor() {
    return std::string("PROBLEM: Java programming issue -- notify your vendor\r\n\r\nSOLUTION: Obtain the latest '") +
           appName() + "' from your vendor";
}
std::string damaged() {
    return std::string("PROBLEM: '") + stampIdentity().originalExeName + "' is damaged\r\n\r\nSOLUTION: Reinstall '" +
           appName() + "', preferably obtaining the latest version";
}

// What the report shows and the programs recovery starts are POSIX's here (standard error,
// xdg-open, shell scripts); on Windows they are a message box and the shell, which the
// windows-x64 end-to-end tests see under Wine.
#ifdef _WIN32
#define SKIP_WITHOUT_POSIX_REPORT() GTEST_SKIP() << "POSIX's report stream and recovery programs"
#else
#define SKIP_WITHOUT_POSIX_REPORT() static_cast<void>(0)
#endif

// Each test starts without an installer and with the report switched on.
class Report : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.made());
        base_ = scratch_.path();
        launch_.identity = stampIdentity();
    }

    // PATH led by the scratch folder, where the recorders stand in for xdg-open.
    std::unique_ptr<testenv::ScopedVariable> recordersOnPath() const {
        return std::make_unique<testenv::ScopedVariable>("PATH", (base_ + ":" + testenv::variable("PATH", "")).c_str());
    }

    // A program at path that leaves a line with its arguments in the marker file.
    void writeRecorder(const std::string& path) {
        std::ofstream(path) << "#!/bin/sh\necho \"ran $*\" >> '" << marker() << "'\n";
#ifndef _WIN32
        chmod(path.c_str(), 0755);
#endif
    }
    std::string marker() const { return base_ + "/marker"; }
    std::string recorded() const {
        std::ifstream in(marker());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Runs reportError with standard output and the message box (standard
    // error here) captured.
    void report(const char* error) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        launch_.error = carrier::errorFromText(error);
        carrier::reportError(launch_);
        carrier::runRecovery(&launch_);
        out_ = testing::internal::GetCapturedStdout();
        box_ = testing::internal::GetCapturedStderr();
    }

    testenv::ScratchFolder scratch_{"carrier-report"};
    carrier::Launch launch_;
    std::string base_;
    std::string out_;
    std::string box_;
};

TEST_F(Report, AdviceByCodeRange) {
    const std::string none = "(none)";
    const struct {
        int32_t code;
        bool installer;
        std::string expected;
    } cases[] = {
        {10, false, runtimeMissing(redirectSentence())},
        {10, true, runtimeMissing(kInstallSentence)},
        {11, false, runtimeProblem(redirectSentence())},
        {14, true, runtimeProblem(kInstallSentence)},
        {15, false, runtimeProblem(redirectSentence())},
        {19, true, runtimeProblem(kInstallSentence)},
        {20, true, kWindows},
        {24, false, kWindows},
        {29, false, kWindows},
        {30, false, runtimeProblem(redirectSentence())},
        {35, true, runtimeProblem(kInstallSentence)},
        {39, false, runtimeProblem(redirectSentence())},
        {40, false, kDisk},
        {41, true, kDisk},
        {49, false, kDisk},
        {50, true, vendor()},
        {55, false, vendor()},
        {59, false, vendor()},
        {90, false, damaged()},
        {96, true, damaged()},
        {99, false, damaged()},
        {0, true, none},
        {9, true, none},
        {60, true, none},
        {89, false, none},
        {100, true, none},
        {110, true, none},
        {666, false, none},
        {-10, true, none},
        {-15, true, none},
    };
    for (const auto& c : cases) {
        const char* advice = carrier::adviceFor(c.code, stampIdentity(), c.installer);
        EXPECT_EQ(advice != nullptr ? std::string(advice) : none, c.expected)
            << "code " << c.code << (c.installer ? " with" : " without") << " installer";
    }
}

// Here the report goes once to standard error, with LF line ends, so that `app > out` keeps the
// output file free of it; the box would only repeat it on the same stream.
TEST_F(Report, ReportFrameOnStandardErrorWithLineFeeds) {
    SKIP_WITHOUT_POSIX_REPORT();
    const struct {
        const char* error;
        std::string reportText;
    } cases[] = {
        {"21: Failed to map 'x' into memory", "ERROR #21: Failed to map 'x' into memory\r\n\r\n" + kWindows},
        {"boom", "ERROR #boom"},
        {"", "ERROR #"},
        {" 21: leading blank", "ERROR # 21: leading blank"},
        {"77: no advice", "ERROR #77: no advice"},
        {"55: vendor", "ERROR #55: vendor\r\n\r\n" + vendor()},
    };
    for (const auto& c : cases) {
        report(c.error);
        EXPECT_EQ(out_, "") << c.error;
        EXPECT_EQ(box_, lineFeeds(kSeparator + c.reportText + "\r\n\r\n")) << c.error;
        EXPECT_EQ(box_.find('\r'), std::string::npos) << box_;
    }
}

TEST_F(Report, RuntimeErrorsRunTheInstallerWithoutNotice) {
    SKIP_WITHOUT_POSIX_REPORT();
    const std::string installer = base_ + "/getjava";
    writeRecorder(installer);
    const struct {
        const char* error;
        bool recovers;
    } cases[] = {
        {"12: JNI_CreateJavaVM() failed", true},
        {"35: too old", true},
        {"21: windows", false},
        {"55: vendor", false},
        {"96: damaged", false},
        {"7: none", false},
    };
    for (const auto& c : cases) {
        launch_.installer.path = installer.c_str();
        std::error_code ec;
        std::filesystem::remove(std::filesystem::u8path(marker()), ec);
        report(c.error);
        // runInstaller waits for the installer, so its mark is there already.
        EXPECT_EQ(recorded(), c.recovers ? "ran \n" : "") << c.error;
        EXPECT_EQ(box_.find("will now be installed..."), std::string::npos) << "no notice from the report";
        if (c.recovers) {
            EXPECT_NE(box_.find(kInstallSentence), std::string::npos) << box_;
        }
    }
}

TEST_F(Report, RuntimeErrorsWithoutInstallerOpenTheDownloadPage) {
    SKIP_WITHOUT_POSIX_REPORT();
    // The page is opened through xdg-open, found on PATH.
    writeRecorder(base_ + "/xdg-open");
    const auto path = recordersOnPath();
    report("10: A Java Runtime Environment for 'app.exe' could not be found");
    report("21: windows");
    EXPECT_EQ(recorded(), std::string("ran ") + carrier::javaDownloadUrl() + "\n");
}

TEST_F(Report, QuietReportsNothingAndRecoversNothing) {
    SKIP_WITHOUT_POSIX_REPORT();
    const std::string installer = base_ + "/getjava";
    writeRecorder(installer);
    writeRecorder(base_ + "/xdg-open");
    const auto path = recordersOnPath();
    launch_.quiet = true;
    for (const char* installerPath : {installer.c_str(), static_cast<const char*>(nullptr)}) {
        launch_.installer.path = installerPath;
        report("12: JNI_CreateJavaVM() failed");
        EXPECT_EQ(out_, "");
        EXPECT_EQ(box_, "");
    }
    EXPECT_EQ(recorded(), "") << "neither the installer nor the page may open";
}

// A package that names its own download page has it introduced as the application's, with
// the versions it accepts, and no company named; the built-in site keeps its text.
TEST_F(Report, OwnDownloadPageIsIntroducedWithTheVersionsThePackageAccepts) {
    const char* page = "https://example.org/get-java";
    const struct {
        const char* min;
        const char* max;
        const char* wanted;
    } cases[] = {
        {"17", "21", "Java 17 to 21"},
        {"11", nullptr, "Java 11 or later"},
        {nullptr, "1.8", "Java 1.8 or earlier"},
        {nullptr, nullptr, "a Java Runtime"},
    };
    for (const auto& c : cases) {
        carrier::ReportExtras extras;
        extras.downloadUrl = page;
        extras.minVersion = c.min;
        extras.maxVersion = c.max;
        const std::string advice = carrier::adviceFor(10, stampIdentity(), false, extras);
        EXPECT_EQ(advice, runtimeMissing(std::string("You will be redirected to the application's download page:\r\n\r\n\t") +
                                         page + "\r\n\r\nwhere you can get " + c.wanted + "."));
        EXPECT_EQ(advice.find("Sun"), std::string::npos);
    }
    carrier::ReportExtras builtIn;
    builtIn.minVersion = "17";
    EXPECT_EQ(carrier::adviceFor(10, stampIdentity(), false, builtIn), runtimeMissing(redirectSentence()));
}

// "browser=withbox" (written for console packages) opens the page only where the report has a
// box of its own, which a POSIX launcher never shows; packages without it open the page as before.
TEST_F(Report, PackagesThatAskOpenTheBrowserOnlyBesideABox) {
    SKIP_WITHOUT_POSIX_REPORT();
    writeRecorder(base_ + "/xdg-open");
    const auto path = recordersOnPath();
    launch_.vars = "main=x.Y\nbrowser=withbox\n";
    report("10: A Java Runtime Environment for 'app.exe' could not be found");
    EXPECT_EQ(recorded(), "");
    launch_.vars = "main=x.Y\n";
    report("10: A Java Runtime Environment for 'app.exe' could not be found");
    EXPECT_EQ(recorded(), std::string("ran ") + carrier::javaDownloadUrl() + "\n");
}

// A package of the plain report ("plainreport=1", written by carrier-pack) says what will happen:
// a POSIX report has no box, so no browser opens and the page is named for the user to visit;
// the built-in page (Java 8) is named only while the package accepts Java 8; no company is named.
// The same error from a package without the variable keeps the old text and opens the page.
TEST_F(Report, PlainReportSaysWhatFollowsAndOpensNothingFromAConsole) {
    SKIP_WITHOUT_POSIX_REPORT();
    writeRecorder(base_ + "/xdg-open");
    const auto path = recordersOnPath();
    const std::string builtIn = carrier::javaDownloadUrl();
    const struct {
        const char* vars;
        const char* downloadUrl;
        std::string sentence;
    } cases[] = {
        {"main=x.Y\nplainreport=1\n", nullptr,
         "Install a Java Runtime (it can be had from " + builtIn + "), then start the program again."},
        {"main=x.Y\nminver=1.8\nplainreport=1\n", nullptr,
         "Install Java 1.8 or later (it can be had from " + builtIn + "), then start the program again."},
        {"main=x.Y\nminver=11\nplainreport=1\n", nullptr, "Install Java 11 or later, then start the program again."},
        {"main=x.Y\nminver=17\nmaxver=21\nplainreport=1\n", "https://example.org/java",
         "Install Java 17 to 21 (it can be had from https://example.org/java), then start the program again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vars);
        launch_.vars = c.vars;
        launch_.downloadUrl = c.downloadUrl;
        report("10: A Java Runtime Environment for 'app.exe' could not be found");
        EXPECT_NE(lineFeeds(box_).find(lineFeeds(runtimeMissing(c.sentence))), std::string::npos) << box_;
        EXPECT_EQ(box_.find("Sun"), std::string::npos) << box_;
        EXPECT_EQ(box_.find("redirected"), std::string::npos) << box_;
    }
    EXPECT_EQ(recorded(), "") << "no browser opens where the report has no box";
    launch_.vars = "main=x.Y\nminver=11\n";
    launch_.downloadUrl = nullptr;
    report("10: A Java Runtime Environment for 'app.exe' could not be found");
    EXPECT_NE(lineFeeds(box_).find(lineFeeds(redirectSentence())), std::string::npos) << box_;
    EXPECT_EQ(recorded(), "ran " + builtIn + "\n");
}

}  // namespace
