/*
 * Passes the arguments to the launcher; exits 0 if it returns.
 */
#include "launcher/launcher.h"

int main(int argc, char** argv) {
    carrier::launcherEntryArgv(argc, argv);
    return 0;
}
