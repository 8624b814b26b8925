#include "runtime/java_layout.h"

namespace carrier {

#if defined(_WIN32)

const char* javaCommandName() { return "java.exe"; }

const char* const* runtimeLibraryPlaces() {
    static const char* const places[] = {"bin\\server\\jvm.dll", "bin\\client\\jvm.dll", "jre\\bin\\server\\jvm.dll",
                                         "jre\\bin\\client\\jvm.dll", nullptr};
    return places;
}

const char* runtimeVmLibrary() { return "bin/server/jvm.dll"; }

#else

const char* javaCommandName() { return "java"; }

const char* const* runtimeLibraryPlaces() {
#if defined(__x86_64__)
#define CARRIER_JRE_ARCH "amd64"
#elif defined(__aarch64__)
#define CARRIER_JRE_ARCH "aarch64"
#else
#define CARRIER_JRE_ARCH "i386"
#endif
    // Java 9 and later, then the two layouts of Java 8 (a JDK's jre folder, a JRE).
    static const char* const places[] = {"lib/server/libjvm.so", "lib/client/libjvm.so",
                                         "jre/lib/" CARRIER_JRE_ARCH "/server/libjvm.so",
                                         "lib/" CARRIER_JRE_ARCH "/server/libjvm.so", nullptr};
#undef CARRIER_JRE_ARCH
    return places;
}

const char* runtimeVmLibrary() { return "lib/server/libjvm.so"; }

#endif

}  // namespace carrier
