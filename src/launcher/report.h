// The report of a failed run: the error text with advice chosen by its code,
// on standard output and in a message box (on POSIX: once, on standard error;
// a Windows console program: on standard error, in a box only when its console
// closes with it).
#pragma once

#include <cstdint>

#include "launcher/launch.h"

namespace carrier {

const char* javaSiteUrl();
const char* javaDownloadUrl();

// What a package of the wider search adds: its own download page, shown and
// opened instead of both built-in addresses, and the line after error 10's advice.
struct ReportExtras {
    const char* downloadUrl = nullptr;
    const char* searchNote = nullptr;
    // The versions the package accepts, for the advice that sends users to its own page.
    const char* minVersion = nullptr;
    const char* maxVersion = nullptr;
    // The plain report: the page (nullptr for none) and whether the browser opens it.
    bool plain = false;
    const char* page = nullptr;
    bool browserOpens = false;
};

// The page the recovery opens for a package of the plain report, or nullptr: its own page, else
// the built-in one while the package accepts a Java that page offers (8 or earlier).
const char* plainReportPage(const char* downloadUrl, const char* minVersion);

// Advice for a code, or nullptr. The runtime advice names the recovery that
// follows it: the installer when the package has one, else the web site.
const char* adviceFor(int32_t code, const Identity& identity, bool installerAvailable, const ReportExtras& extras = {});
// The whole report text: "ERROR #" + error text + advice.
const char* reportText(const Error& error, const Identity& identity, bool installerAvailable,
                       const ReportExtras& extras = {});
// Shows the report unless the launch is quiet.
void reportError(const Launch& launch);

}  // namespace carrier
