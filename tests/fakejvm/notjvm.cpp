// A loadable library that is no Java VM: it lacks JNI_CreateJavaVM, which the launcher must
// notice when it binds to a runtime.
#ifdef _WIN32
#define NOTJVM_EXPORT __declspec(dllexport)
#else
#define NOTJVM_EXPORT __attribute__((visibility("default")))
#endif

extern "C" NOTJVM_EXPORT int carrier_notjvm_version() { return 1; }
