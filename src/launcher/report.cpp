#include "launcher/report.h"

#include "package/vars.h"
#include "platform/ui.h"
#include "support/messages.h"
#include "support/text.h"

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

}  // namespace

const char* adviceFor(int32_t code, const Identity& identity, bool installerAvailable, const ReportExtras& extras) {
    const char* sentence = advice::kInstallerFollows;
    if (!installerAvailable) {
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
    const char* report = reportText(launch.error, launch.identity, installerAvailable(launch.installer), extras);
    if (launch.quiet) return;
    plat::writeReport(notice::kReportSeparator);
    plat::writeReport(report);
    plat::writeReport("\r\n\r\n");
    if (plat::reportHasBox()) plat::messageBox(report, launch.identity.dialogCaption, plat::Icon::Error);
}

}  // namespace carrier
