// Starting the Java VM inside the launcher's process and handing over to the boot class.
#pragma once

#include <cstdint>

#include "package/var_schema.h"
#include "support/error.h"

namespace carrier {

struct VmRequest {
    const char* runtimeLibrary = nullptr;
    const char* classPath = "";
    // java.class.path as the application is to see it, where it differs from classPath.
    const char* shownClassPath = nullptr;
    // The application class loader searches shownClassPath instead of classPath.
    bool loaderClassPath = false;
    const char* libraryPath = "";
    const char* heapSizeText = kDefaultHeapSize;
    int argc = 0;
    char** argv = nullptr;
    bool argvUtf8 = false;  // argv is UTF-8 (from the package), not the system's text
    const char* jop = nullptr;
    const char* varsText = "";  // whole, for the boot class
    // What the launcher itself takes from the package variables.
    const char* mainClass = nullptr;  // "main"
    bool ownBoot = false;             // "ownboot"
    bool javaCommand = false;         // "javacommand"
    bool sysLoader = false;           // "sysloader"
    const char* zOffsetList = "";
    const char* moduleFileName = "";
    const char* tempFolder = "";
    // The boot class file as extracted, when the launcher has its bytes.
    const uint8_t* bootClass = nullptr;
    uint32_t bootClassSize = 0;
    // Called once the VM has started, before the boot class: waits for the package's files
    // (none when nullptr); an error ends the launch.
    Error (*filesReady)(void* context) = nullptr;
    void* filesContext = nullptr;
    // The VM's "exit" and "abort" hooks (JNI calling convention), owned by the caller.
    void* exitHook = nullptr;
    void* abortHook = nullptr;
};

// Null once the Java program has been started and its last non-daemon thread has ended.
Error launchJava(const VmRequest& request);

}  // namespace carrier
