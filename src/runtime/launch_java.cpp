#include "runtime/launch_java.h"

#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "package/vars.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "platform/restart.h"
#include "platform/runtime_catalog.h"
#include "platform/texts.h"
#include "runtime/app_archive.h"
#include "runtime/bundled_runtime.h"
#include "platform/utf8.h"
#include "support/args.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

// Five fixed options, up to four of the application's archive, at most kMaxJopOptions "jop"
// tokens and sun.java.command.
constexpr int kMaxJopTokens = static_cast<int>(kMaxJopOptions);
constexpr int kMaxOptions = 5 + 4 + kMaxJopTokens + 1;
constexpr int kFixedBootArgs = 5;

using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

// The boot call goes through the va_list form of the JNI call.
jobject callStaticObject(JNIEnv* env, jclass cls, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    jobject result = env->CallStaticObjectMethodV(cls, method, args);
    va_end(args);
    return result;
}

// A static field of the boot class, null when it has none of that name (a boot
// class that calls main itself).
jobject staticField(JNIEnv* env, jclass cls, const char* name, const char* signature) {
    const jfieldID field = env->GetStaticFieldID(cls, name, signature);
    if (field == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    return env->GetStaticObjectField(cls, field);
}

// Calls the main method that boot found, from this thread as the java command
// does: nothing lies below main on its stack. An exception from main goes to
// the boot class, which ends the program as the VM would. Nothing is called
// when boot left no main.
void callMain(JNIEnv* env, jclass bootClass) {
    const jobject method = staticField(env, bootClass, "launchMethod", "Ljava/lang/reflect/Method;");
    if (method == nullptr) return;
    const auto mainClass = static_cast<jclass>(staticField(env, bootClass, "launchClass", "Ljava/lang/Class;"));
    const jobject args = staticField(env, bootClass, "launchArgs", "[Ljava/lang/String;");
    if (mainClass == nullptr) return;
    const jmethodID main = env->FromReflectedMethod(method);
    debugLog("vm.main.invoke");
    env->CallStaticVoidMethod(mainClass, main, args);
    const jthrowable thrown = env->ExceptionOccurred();
    if (thrown == nullptr) return;
    env->ExceptionClear();
    const jmethodID uncaught = env->GetStaticMethodID(bootClass, "endAsUncaught", "(Ljava/lang/Throwable;)V");
    // It ends the process; should it come back, the exception is reported as the VM's.
    if (uncaught != nullptr) env->CallStaticVoidMethod(bootClass, uncaught, thrown);
    if (env->ExceptionOccurred() == nullptr) env->Throw(thrown);
}

// The boot class. Where the package says that its boot class is carrier-pack's
// own, that class is defined straight into the VM's own loader from the bytes
// that were extracted: the VM does not verify its own classes again at every
// start, and this one comes from the package, whose every section has been
// checked. Any other boot class is looked up on the class path, so that it
// resolves the application's classes through the class path's loader as any
// ordinary class does; so is carrier-pack's where it cannot be defined.
jclass findBootClass(JNIEnv* env, const VmRequest& request) {
    if (request.bootClass != nullptr && request.ownBoot) {
        jclass defined = env->DefineClass("trovalinboot", nullptr, reinterpret_cast<const jbyte*>(request.bootClass),
                                          static_cast<jsize>(request.bootClassSize));
        if (defined != nullptr) return defined;
        debugLog("vm.boot.defined=no");
        env->ExceptionClear();
    }
    return env->FindClass("trovalinboot");
}

// Makes a new boot class loader the system class loader of the VM that has
// just started, and the context loader of this thread: what the VM does itself
// for -Djava.system.class.loader, done here because a VM given that property
// gives up its archived module graph, which makes every start markedly slower.
// False, with nothing changed, where the runtime keeps its system class loader
// elsewhere.
bool installSystemLoader(JNIEnv* env, jclass bootClass) {
    jclass classLoader = env->FindClass("java/lang/ClassLoader");
    const jfieldID scl =
        classLoader != nullptr ? env->GetStaticFieldID(classLoader, "scl", "Ljava/lang/ClassLoader;") : nullptr;
    if (scl == nullptr) {
        env->ExceptionClear();
        return false;
    }
    const jmethodID make = env->GetMethodID(bootClass, "<init>", "(Ljava/lang/ClassLoader;)V");
    jclass threadClass = env->FindClass("java/lang/Thread");
    const jmethodID current =
        threadClass != nullptr ? env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;") : nullptr;
    const jmethodID setContext =
        current != nullptr ? env->GetMethodID(threadClass, "setContextClassLoader", "(Ljava/lang/ClassLoader;)V")
                           : nullptr;
    jobject loader = make != nullptr && setContext != nullptr
                         ? env->NewObject(bootClass, make, env->GetStaticObjectField(classLoader, scl))
                         : nullptr;
    jobject thread = loader != nullptr ? env->CallStaticObjectMethod(threadClass, current) : nullptr;
    if (thread == nullptr) {
        env->ExceptionClear();
        return false;
    }
    env->SetStaticObjectField(classLoader, scl, loader);
    env->CallVoidMethod(thread, setContext, loader);
    env->ExceptionClear();
    return true;
}

// The thread that is started once the VM is up; it has nothing to do.
unsigned idleThread(void*) { return 0; }

// Splits the "jop" value into further options behind the fixed ones; no more
// than kMaxJopTokens of them are kept.
int appendJopOptions(const char* jop, JavaVMOption* options, int count) {
    debugLog("JOP='%s'", jop);
    char* copy = trackedDup(jop);  // split in place; the options point into it
    char* tokens[kArgSlots];
    const int n = tokenizeArgs(nullptr, copy, tokens);
    for (int i = 0; i < n && i < kMaxJopTokens; ++i) {
        debugLog("jop=%s", tokens[i]);
        options[count].optionString = trackedDup(plat::jvmText(tokens[i]).c_str());
        options[count].extraInfo = nullptr;
        ++count;
    }
    return count;
}

void setOption(JavaVMOption* option, char* text, void* extraInfo) {
    option->optionString = text;
    option->extraInfo = extraInfo;
}

// sun.java.command as the java command sets it: the main class, then each
// argument after a blank, as given. Tools such as jps and jcmd show it, and the
// VM leaves it out of the input arguments as it does for java.
char* javaCommandOption(const VmRequest& request) {
    std::string main = request.mainClass != nullptr ? request.mainClass : "";
    if (!main.empty() && main.back() == '\r') main.pop_back();
    std::string text = "-Dsun.java.command=" + plat::jvmText(main.c_str());
    for (int i = 0; i < request.argc; ++i) {
        // The package's default arguments are UTF-8, the user's the system's own text.
        text += ' ';
        text += request.argvUtf8 ? plat::jvmTextFromUtf8(request.argv[i]) : plat::jvmText(request.argv[i]);
    }
    return trackedDup(text.c_str());
}

// A Java string from UTF-16: NewStringUTF would read modified UTF-8, in which
// a character outside the Basic Multilingual Plane is not valid.
jstring javaString(JNIEnv* env, const std::u16string& chars) {
    return env->NewString(reinterpret_cast<const jchar*>(chars.data()), static_cast<jsize>(chars.size()));
}

// BootArgs: mode, executable, temporary folder, Vars text, Z-offset list,
// then the user arguments. Paths and arguments are the system's texts, the
// Vars text is UTF-8.
jobjectArray makeBootArgs(JNIEnv* env, const VmRequest& request) {
    const int argc = request.argc;
    jstring empty = env->NewStringUTF("");
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(argc + kFixedBootArgs), stringClass, empty);
    if (array == nullptr) return nullptr;
    const std::u16string fixed[kFixedBootArgs] = {
        plat::javaChars(formatText("R%sM", debugFlag() ? "D" : "")),
        plat::javaChars(request.moduleFileName),
        plat::javaChars(request.tempFolder),
        plat::javaCharsFromUtf8(request.varsText),
        plat::javaChars(request.zOffsetList),
    };
    for (int i = 0; i < kFixedBootArgs; ++i)
        env->SetObjectArrayElement(array, static_cast<jsize>(i), javaString(env, fixed[i]));
    for (int i = 0; i < argc; ++i)
        env->SetObjectArrayElement(array, static_cast<jsize>(kFixedBootArgs + i),
                                   javaString(env, request.argvUtf8 ? plat::javaCharsFromUtf8(request.argv[i])
                                                                    : plat::javaChars(request.argv[i])));
    return array;
}

// A path list in the form the VM reads its options in. An item the VM could
// not read is left out (and logged): on the class path it would fail every
// class lookup that reaches it, and the boot class is given the executable's
// path as a Java string of its own.
const char* jvmPathList(const char* list, const char* what) {
    const char separator = plat::listSeparator();
    std::string out;
    const char* p = list;
    for (bool first = true;; first = false) {
        const char* end = std::strchr(p, separator);
        const std::string item = end != nullptr ? std::string(p, static_cast<size_t>(end - p)) : std::string(p);
        std::string readable;
        if (plat::jvmPath(item.c_str(), &readable)) {
            if (!first) out += separator;
            out += readable;
        } else {
            debugLog("%s.unreadable=%s", what, item.c_str());
        }
        if (end == nullptr) break;
        p = end + 1;
    }
    return trackedDup(out.c_str());
}

// Sets java.class.path, before any class of the application has read it.
void showClassPath(JNIEnv* env, const char* classPath) {
    jclass system = env->FindClass("java/lang/System");
    const jmethodID set =
        system != nullptr
            ? env->GetStaticMethodID(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;")
            : nullptr;
    jstring name = set != nullptr ? env->NewStringUTF("java.class.path") : nullptr;
    jstring value = name != nullptr ? javaString(env, plat::javaChars(classPath)) : nullptr;
    if (value != nullptr) env->CallStaticObjectMethod(system, set, name, value);
    env->ExceptionClear();
}

// Gives the VM's application class loader the class path to search, before it has searched any:
// the field and constructor it has had from Java 9 on (JNI reaches them without access checks).
bool searchClassPath(JNIEnv* env, const char* classPath) {
    jclass loaders = env->FindClass("jdk/internal/loader/ClassLoaders");
    jclass builtin = loaders != nullptr ? env->FindClass("jdk/internal/loader/BuiltinClassLoader") : nullptr;
    jclass ucpClass = builtin != nullptr ? env->FindClass("jdk/internal/loader/URLClassPath") : nullptr;
    const jmethodID app = ucpClass != nullptr ? env->GetStaticMethodID(loaders, "appClassLoader", "()Ljava/lang/ClassLoader;")
                                              : nullptr;
    const jfieldID field = app != nullptr ? env->GetFieldID(builtin, "ucp", "Ljdk/internal/loader/URLClassPath;") : nullptr;
    const jmethodID make = field != nullptr ? env->GetMethodID(ucpClass, "<init>", "(Ljava/lang/String;Z)V") : nullptr;
    jobject loader = make != nullptr ? env->CallStaticObjectMethod(loaders, app) : nullptr;
    jstring text = loader != nullptr ? javaString(env, plat::javaChars(classPath)) : nullptr;
    jobject ucp = text != nullptr ? env->NewObject(ucpClass, make, text, JNI_FALSE) : nullptr;
    const bool done = ucp != nullptr && env->IsInstanceOf(loader, builtin) && !env->ExceptionCheck();
    if (done) env->SetObjectField(loader, field, ucp);
    env->ExceptionClear();
    return done;
}

}  // namespace

Error launchJava(const VmRequest& request) {
    const char* runtimeLibrary = request.runtimeLibrary;
    const char* classPath = request.classPath;
    const char* libraryPath = request.libraryPath;
    debugLog("java.class.path=%s", classPath);
    debugLog("java.library.path=%s", libraryPath);
    debugLog("jvm=%s", runtimeLibrary);

    // The VM may keep pointers into the options, so they live as long as the process.
    auto* options = static_cast<JavaVMOption*>(trackedAlloc(static_cast<int32_t>(kMaxOptions * sizeof(JavaVMOption))));
    int nOptions = 0;
    setOption(&options[nOptions++], formatText("-Djava.class.path=%s", jvmPathList(classPath, "java.class.path")),
              nullptr);
    // Where the VM builds the library path itself from a variable, it gets the package's folders
    // through that variable and keeps its own default folders behind them.
    const char* vmVariable = plat::vmLibraryPathVariable();
    if (vmVariable == nullptr)
        setOption(&options[nOptions++],
                  formatText("-Djava.library.path=%s", jvmPathList(libraryPath, "java.library.path")), nullptr);
    setOption(&options[nOptions++], trackedDup("exit"), request.exitHook);
    setOption(&options[nOptions++], trackedDup("abort"), request.abortHook);
    // "auto" leaves the maximum heap to the VM, as the java command does.
    if (request.heapSizeText == nullptr || std::strcmp(request.heapSizeText, kAutoHeapSize) != 0)
        setOption(&options[nOptions++], formatText("-Xmx%sm", request.heapSizeText), nullptr);
    for (const char* const* text = appArchiveOptions(); *text != nullptr; ++text)
        setOption(&options[nOptions++], trackedDup(*text), nullptr);
    if (request.jop != nullptr) nOptions = appendJopOptions(request.jop, options, nOptions);
    // Behind the package's own options, so that the command line always names the application.
    if (request.javaCommand)
        setOption(&options[nOptions++], javaCommandOption(request), nullptr);

    JavaVMInitArgs initArgs;
    initArgs.version = JNI_VERSION_1_2;
    initArgs.nOptions = static_cast<jint>(nOptions);
    initArgs.options = options;
    initArgs.ignoreUnrecognized = JNI_TRUE;

    // Elevated, the library is loaded by the path that was checked: links resolved and every
    // folder above it root's, so no name is looked up again after the check.
    char checked[plat::kMaxPath];
    const char* loadPath = runtimeLibrary;
    if (plat::processElevated()) {
        if (!plat::pathExists(runtimeLibrary)) return makeError(msg::kVmLibrary, runtimeLibrary);
        if (!plat::trustedForElevated(runtimeLibrary, checked, sizeof checked)) {
            debugLog("jvm.untrusted=%s", runtimeLibrary);
            return makeError(msg::kVmLibraryUntrusted, runtimeLibrary);
        }
        loadPath = checked;
        debugLog("jvm.checked=%s", loadPath);
    }

    plat::Library library;
    void* symbol = library.load(loadPath) ? library.symbol("JNI_CreateJavaVM") : nullptr;
    if (symbol == nullptr) return makeError(msg::kVmLibrary, runtimeLibrary);
    const auto createJavaVM = reinterpret_cast<CreateJavaVM>(symbol);

    // A VM that was asked to start is never unloaded, whatever its answer.
    library.keep();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    const char* saved = vmVariable != nullptr ? plat::envValue(vmVariable) : nullptr;
    if (vmVariable != nullptr) plat::setEnv(vmVariable, libraryPath);
    // A VM from the cached runtime that fails while it is created may get its runtime repaired
    // and the start repeated; what it says meanwhile is shown only when the start goes on.
    if (cachedRuntimeInUse() && plat::mayRepeatStart()) plat::holdBackOutput();
    const jint created = createJavaVM(&vm, reinterpret_cast<void**>(&env), &initArgs);
    // A VM that failed leaves what it said held until the start knows whether it is repeated.
    if (created >= 0) plat::showHeldOutput(plat::releaseHeldOutput());
    // The VM has read it; the application's own child processes see the variable as it was.
    if (vmVariable != nullptr) {
        if (saved != nullptr)
            plat::setEnv(vmVariable, saved);
        else
            plat::removeEnv(vmVariable);
    }
    if (created < 0) {
        appArchiveVmFailed();
        return makeError(msg::kVmCreate, static_cast<int>(created), runtimeLibrary);
    }
    appArchiveVmStarted(env);
    if (request.loaderClassPath && request.shownClassPath != nullptr)
        debugLog("vm.loaderclasspath=%d", searchClassPath(env, request.shownClassPath) ? 1 : 0);
    if (request.shownClassPath != nullptr) showClassPath(env, request.shownClassPath);

    if (request.filesReady != nullptr) {
        const Error files = request.filesReady(request.filesContext);
        if (files.failed()) return files;
    }
    jclass bootClass = findBootClass(env, request);
    jmethodID boot = bootClass != nullptr
                         ? env->GetStaticMethodID(bootClass, "boot", "([Ljava/lang/String;)Ljava/lang/String;")
                         : nullptr;
    if (boot == nullptr) return makeError(msg::kBootClassMissing, runtimeLibrary);
    // The boot class then serves the whole class path as the system class loader. Without carried
    // jars the VM's own application loader serves the same path in the same order.
    if (request.zOffsetList[0] != '\0' && request.sysLoader)
        debugLog("vm.sysloader=%s", installSystemLoader(env, bootClass) ? "installed" : "none");

    jobjectArray bootArgs = makeBootArgs(env, request);
    plat::startThread(idleThread, nullptr);

    // Without the array an OutOfMemoryError is pending; the VM must not be
    // called again before the exception check below reports it.
    jstring result = nullptr;
    if (bootArgs != nullptr) {
        debugLog("vm.java.invoke");
        result = static_cast<jstring>(callStaticObject(env, bootClass, boot, bootArgs));
        debugLog("vm.java.returned");
        if (result == nullptr && env->ExceptionOccurred() == nullptr) callMain(env, bootClass);
    }

    Error error;
    if (result != nullptr) {
        // The text as UTF-16, so that a path or message outside the Basic
        // Multilingual Plane reaches the report whole (the UTF form would be
        // modified UTF-8).
        const jsize length = env->GetStringLength(result);
        const jchar* chars = env->GetStringChars(result, nullptr);
        // Without the characters an OutOfMemoryError is pending, which the
        // exception check below turns into error 14.
        const std::string text =
            chars != nullptr ? plat::utf16ToUtf8(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length))
                             : std::string();
        error = errorFromText(trackedDup(text.c_str()));
        if (chars != nullptr) env->ReleaseStringChars(result, chars);
    }
    if (env->ExceptionOccurred() != nullptr) {
        env->ExceptionDescribe();
        error = makeError(msg::kVmException, runtimeLibrary);
    }
    if (!error.failed()) {
        // Returns once the Java program's last non-daemon thread has ended.
        debugLog("vm.exit.wait.start");
        vm->DestroyJavaVM();
        debugLog("vm.exit.wait.end");
    }
    return error;
}

}  // namespace carrier
