// Every text the launcher shows its users: the error messages with their codes,
// the advice chosen by an error's range, and the notices.
//
// The wording is fixed, typos included ("seciton", "Environemnt"): users quote
// these texts to their vendors and search for them, and support notes and
// scripts written against earlier launchers match them as they stand. Do not
// correct them.
#pragma once

#include <cstdint>

namespace carrier {

// An error message: its code and the text that follows "code: " (printf style).
struct Message {
    int32_t code;
    const char* format;
};

namespace msg {

// 1x: the Java runtime.
constexpr Message kRuntimeNotFound{10, "A Java Runtime Environment for '%s' could not be found"};
constexpr Message kVmLibrary{11, "Failure loading/binding to the Java VM DLL\r\n\r\n\tJVM=%s"};
constexpr Message kVmCreate{12,
                            "JNI_CreateJavaVM() could not create a Java Runtime Environemnt [err=%d]\r\n\r\n\tJVM=%s"};
constexpr Message kBootClassMissing{13, "The Java VM failed to locate the trovalinboot.class file\r\n\r\n\tJVM=%s"};
constexpr Message kVmException{14, "Unexpected Java VM exception\r\n\r\n\tJVM=%s"};
constexpr Message kRuntimeAfterInstall{15, "Failure locating a Java Runtime Environment after trying to install Java"};
// A process with raised rights loads no VM that a user with fewer rights could have put in place.
constexpr Message kVmLibraryUntrusted{
    16, "The Java VM DLL or a folder above it can be changed by users with fewer rights than this process\r\n\r\n\tJVM=%s"};

// 2x: operating-system calls.
constexpr Message kModuleFileName{20, "Windows 'GetModuleFileName()' failed [winerr=%d]"};
constexpr Message kMapFailed{21, "Failed to map '%s' into memory"};
constexpr Message kTempPathFolder{22, "Windows GetTempPath() folder can not be accessed (or is not valid)\r\n\r\n\t%s"};
constexpr Message kTempPath{23, "Windows GetTempPath() failed [winerr=%d]"};
constexpr Message kSetEnvironment{24, "Windows SetEnvironmentVariable() failed"};
// A process with raised rights puts none of the package's files on its class path that a user with
// fewer rights could change.
constexpr Message kClassPathUntrusted{
    25, "A class path file or a folder above it can be changed by users with fewer rights than this process\r\n\r\n\t%s"};

// 4x: the disk.
constexpr Message kTempFolderCreate{40, "Unable to create temporary folder [winerr=%d]\r\n\r\n\t%s"};
constexpr Message kFileWrite{41, "Unable to write a file to the temp folder [winerr=%d]"};

// 9x: a damaged package. The signature check carries the code the section walk found.
constexpr Message kTruncated{90, "'%s' is a partial/truncated EXE (partial download?)"};
constexpr const char* kSignatureCheckFormat = "EXE section digital signature check failed";
constexpr Message kSectionCount{96, "Invalid maximum number of EXE sections %d"};
constexpr Message kSectionsFound{97, "Expected %d sections in '%s' (found=%d)"};
constexpr Message kVarsMissing{98, "Vars EXE seciton is missing"};

}  // namespace msg

namespace advice {

constexpr const char* kRuntimeMissing =
    "A Java Runtime Environment needs to be installed before '%s' can be run\r\n\r\n%s";
constexpr const char* kRuntimeProblem =
    "PROBLEM: An error occurred with your current Java Runtime Environment\r\n\r\n"
    "SOLUTION: Reinstall the Java Runtime Environment for '%s' and try again\r\n\r\n%s";
constexpr const char* kWindowsCall =
    "PROBLEM: A Windows API function call failed\r\n\r\n"
    "SOLUTION: Try restarting Windows and contact your System Administrator for help";
constexpr const char* kDisk =
    "PROBLEM: Can not create folders/files on the hard drive\r\n\r\n"
    "SOLUTION: Free up some disk space (Run the 'Disk Cleanup' system tool)";
constexpr const char* kVendor =
    "PROBLEM: Java programming issue -- notify your vendor\r\n\r\n"
    "SOLUTION: Obtain the latest '%s' from your vendor";
constexpr const char* kDamaged =
    "PROBLEM: '%s' is damaged\r\n\r\n"
    "SOLUTION: Reinstall '%s', preferably obtaining the latest version";

// The runtime advice ends with what the recovery will do.
constexpr const char* kInstallerFollows = "The Java Runtime Environment will now be installed";
constexpr const char* kSiteFollows =
    "You will be redirected to Sun's Java web site:\r\n\r\n\t%s\r\n\r\nwhere you should install the latest Java "
    "Runtime.";
constexpr const char* kOwnPageFollows =
    "You will be redirected to the application's download page:\r\n\r\n\t%s\r\n\r\nwhere you can get %s.";

// The same for packages that ask for the plain report: what follows, with no company named.
constexpr const char* kBrowserOpens = "Your web browser will now open %s, where you can get %s.";
constexpr const char* kGetFrom = "Install %s (it can be had from %s), then start the program again.";
constexpr const char* kInstallJava = "Install %s, then start the program again.";

}  // namespace advice

namespace notice {

constexpr const char* kReportSeparator =
    "\r\n----------------------------------------------------------------------\r\n";
constexpr const char* kReportFormat = "ERROR #%s%s";
constexpr const char* kInstalling = "The Java Runtime Environment for '%s' will now be installed...";
constexpr const char* kVmAborting = "The Java VM is aborting...";
constexpr const char* kDialogCaption = "%s (%s)";

}  // namespace notice

}  // namespace carrier
