#include "launcher/settings.h"

#include <cstring>

#include "support/text.h"

namespace carrier {

// The stamp the packer writes; defined in stamp.cpp.
extern "C" volatile unsigned char carrierLauncherStamp[];

bool quietFlag = false;
const char* heapSizeText = nullptr;
const char* jvmOverride = nullptr;

char moduleFileName[kPathSize] = "";
const char* exeNameNow = nullptr;
char moduleDir[kPathSize] = ".";

namespace {

// The stamp is read through volatile accesses so that the values the packer
// writes later are never folded into the code.
int32_t stampInt(int offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | carrierLauncherStamp[offset + i];
    return static_cast<int32_t>(v);
}

void stampName(int offset, char* out) {
    for (int i = 0; i < 67; ++i) out[i] = static_cast<char>(carrierLauncherStamp[offset + i]);
    out[67] = '\0';
}

char gAppName[68];
char gOriginalExeName[68];
bool gNamesRead = false;

void readNames() {
    if (gNamesRead) return;
    stampName(24, gAppName);
    stampName(92, gOriginalExeName);
    gNamesRead = true;
}

const char* gDialogCaption = nullptr;

}  // namespace

const char* appName() {
    readNames();
    return gAppName;
}

const char* originalExeName() {
    readNames();
    return gOriginalExeName;
}

const char* dialogCaption() {
    if (gDialogCaption == nullptr) gDialogCaption = formatText("%s (%s)", appName(), originalExeName());
    return gDialogCaption;
}

int32_t stampedSectionCount() { return stampInt(16); }
int32_t stampedMinimumLength() { return stampInt(20); }

}  // namespace carrier
