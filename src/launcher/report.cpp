#include "launcher/report.h"

#include "package/vars.h"
#include "platform/ui.h"
#include "support/messages.h"
#include "support/text.h"

#include <cstdlib>
#include <cstring>

namespace carrier {

const char* javaSiteUrl() { return CARRIER_JAVA_SITE_URL; }
const char* javaDownloadUrl() { return CARRIER_JAVA_DOWNLOAD_URL; }

namespace {

// The Java a package's own download page should give: the versions it accepts.
const char* wantedJava(const ReportExtras& extras) {
    if (extras.minVersion != nullptr && extras.maxVersion != nullptr)
        return formatText("Java %s to %s", extras.minVersion, extras.maxVersion);
    if (extras.minVersion != nullptr) return formatText("Java %s or later", extras.minVersion);
    if (extras.maxVersion != nullptr) return formatText("Java %s or earlier", extras.maxVersion);
    return "a Java Runtime";
}

// What the launcher does after the report of a package of the plain report, in words.
const char* plainSentence(const ReportExtras& extras) {
    if (extras.page == nullptr) return formatText(advice::kInstallJava, wantedJava(extras));
    if (extras.browserOpens) return formatText(advice::kBrowserOpens, extras.page, wantedJava(extras));
    return formatText(advice::kGetFrom, wantedJava(extras), extras.page);
}

// The feature release of a version text: "1.8" is 8, "11.0.2" is 11.
int featureOf(const char* version) {
    const int first = std::atoi(version);
    if (first != 1) return first;
    const char* dot = std::strchr(version, '.');
    return dot != nullptr ? std::atoi(dot + 1) : first;
}

}  // namespace

const char* plainReportPage(const char* downloadUrl, const char* minVersion) {
    if (downloadUrl != nullptr) return downloadUrl;
    if (minVersion != nullptr && featureOf(minVersion) > 8) return nullptr;
    return javaDownloadUrl();
}

const char* adviceFor(int32_t code, const Identity& identity, bool installerAvailable, const ReportExtras& extras) {
    const char* sentence = advice::kInstallerFollows;
    if (!installerAvailable && extras.plain) {
        sentence = plainSentence(extras);
    } else if (!installerAvailable) {
        // A page of the package's own is introduced as such, with the versions it accepts.
        sentence = extras.downloadUrl != nullptr
                       ? formatText(advice::kOwnPageFollows, extras.downloadUrl, wantedJava(extras))
                       : formatText(advice::kSiteFollows, javaSiteUrl());
    }
    if (code == 10) return formatText(advice::kRuntimeMissing, identity.appName, sentence);
    switch (code / 10) {
        case 1:
        case 3:
            return formatText(advice::kRuntimeProblem, identity.appName, sentence);
        case 2:
            return advice::kWindowsCall;
        case 4:
            return advice::kDisk;
        case 5:
            return formatText(advice::kVendor, identity.appName);
        case 9:
            return formatText(advice::kDamaged, identity.originalExeName, identity.appName);
        default:
            return nullptr;
    }
}

const char* reportText(const Error& error, const Identity& identity, bool installerAvailable,
                       const ReportExtras& extras) {
    const char* advice = adviceFor(error.code, identity, installerAvailable, extras);
    const char* advicePart = advice != nullptr ? formatText("\r\n\r\n%s", advice) : "";
    if (error.code == 10 && extras.searchNote != nullptr)
        advicePart = formatText("%s\r\n\r\n%s", advicePart, extras.searchNote);
    return formatText(notice::kReportFormat, error.text, advicePart);
}

void reportError(const Launch& launch) {
    ReportExtras extras;
    extras.downloadUrl = launch.downloadUrl;
    extras.searchNote = launch.searchNote;
    extras.minVersion = launch.vars.value(VarKey::kMinVer);
    extras.maxVersion = launch.vars.value(VarKey::kMaxVer);
    if (launch.vars.value(VarKey::kPlainReport) != nullptr) {
        extras.plain = true;
        extras.page = plainReportPage(launch.downloadUrl, extras.minVersion);
        extras.browserOpens = extras.page != nullptr && plat::reportHasBox();
    }
    const char* report = reportText(launch.error, launch.identity, installerAvailable(launch.installer), extras);
    if (launch.quiet) return;
    plat::writeReport(notice::kReportSeparator);
    plat::writeReport(report);
    plat::writeReport("\r\n\r\n");
    if (plat::reportHasBox()) plat::messageBox(report, launch.identity.dialogCaption, plat::Icon::Error);
}

}  // namespace carrier
