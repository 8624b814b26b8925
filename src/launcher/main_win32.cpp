#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <cstdio>

#include "launcher/entry.h"
#include "platform/process.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The launcher writes its own CR LF line ends; text mode would double the CR.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The UTF-16 command line, as UTF-8: the 8-bit one holds only what the
    // ANSI code page can.
    carrier::launcherEntry(plat::commandText());
    return 0;
}
