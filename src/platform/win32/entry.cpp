#include <windows.h>

#include "launcher/launcher.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandText, int) {
    carrier::launcherEntry(commandText);
    return 0;
}
