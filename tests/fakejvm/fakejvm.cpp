// A stand-in for a Java VM library: it exports JNI_CreateJavaVM and the handful of JNIEnv and
// JavaVM functions that the launcher calls, records what it receives (record.h), and behaves as
// the package's Vars key "fakejvm" tells it:
//
//   null             boot returns null, DestroyJavaVM returns at once (the default)
//   error:<text>     boot returns <text>; \r, \n, \t and \\ in it stand for those characters
//   throw            boot leaves an exception pending; ExceptionDescribe prints it
//   exit:<n>         boot calls the exit hook with n on the calling thread
//   exit-thread:<n>  boot starts a thread that calls the exit hook with n and blocks meanwhile
//   abort            boot calls the abort hook
//   exit-abort:<n>   boot calls the exit hook with n; while the process exits, an exit handler
//                    calls the abort hook on that same thread (a VM failing during shutdown)
//   linger:<ms>      boot returns null, DestroyJavaVM sleeps <ms> first (a non-daemon thread)
//   create-fail:<n>  JNI_CreateJavaVM returns -n, leaving the file <record>.held open and, with
//                    CARRIER_FAKEJVM_CREATE_FAIL_SAYS set, its value as a line on its output
//   no-class         DefineClass and FindClass give no trovalinboot
//   no-method        GetStaticMethodID finds no boot method
//
// The Vars text reaches the VM only inside the boot arguments, after the VM exists, so for the
// scripts that act earlier the fake reads the variables section of the running executable itself.
//
// Record keys, in the order they appear: fakejvm=loaded; version, nOptions, codePage (the ANSI
// code page on Windows, 0 elsewhere), ignoreUnrecognized, LD_LIBRARY_PATH and startRepeatedMark (set or unset) at
// the VM's start; option.<i> and option.<i>.extraInfo (0 or 1); create.script; descriptors (what the descriptors above 2 name,
// POSIX); JNI_CreateJavaVM (0 or the
// failure); then one line per JNI call: DefineClass (name, loader, byte count), FindClass, GetStaticMethodID (class.name+descriptor),
// NewObjectArray (length and element class), bootArgs.count and bootArgs.<i> (as UTF-8) with bootArgs.<i>.utf16 (the
// code units, for strings made by NewString), tempFolder.access (the access list of the folder in bootArgs.2) and
// user.sid, for the class path classPath.<j>.exists (1 when item j exists as a VM reads the option text once it loads
// classes: in the ANSI code page on Windows) and classPath.<j>.size, boot.script, boot.result (null, exception, or the
// returned text), boot.exitHook / boot.exitHook.thread / boot.abortHook, and *.returned when a hook came back,
// GetStringUTFChars / GetStringChars, ReleaseStringUTFChars / ReleaseStringChars (ok or mismatch), ExceptionOccurred,
// GetStaticFieldID (always missing), ExceptionClear, ExceptionDescribe, DestroyJavaVM (called, returned). A "warning"
// line marks a JNI call made while an exception was pending.
#define _JNI_IMPLEMENTATION_
#include <jni.h>
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os.h"
#include "record.h"

namespace fakejvm {

namespace {

constexpr const char* kBootDescriptor = "([Ljava/lang/String;)Ljava/lang/String;";
constexpr int32_t kBlockLimitMs = 20000;

struct Object {
    enum class Kind { Class, String, Array, Throwable };
    Kind kind;
    std::string text;  // class name, string characters (UTF-8), or throwable class name
    std::vector<Object*> elements;
    std::u16string units;  // a string made from UTF-16: its code units
    bool utf16 = false;
};

// Objects live as long as the process, as local references would for the launcher's one JNI
// frame. They stay listed so that a leak checker in the launcher's process sees them reachable;
// the list itself is never destroyed, since the checker runs after static destructors.
std::vector<Object*>* const allObjects = new std::vector<Object*>;

Object* make(Object::Kind kind, const std::string& text) {
    allObjects->push_back(new Object{kind, text, {}, {}, false});
    return allObjects->back();
}

template <typename Handle>
Handle handle(Object* object) {
    return reinterpret_cast<Handle>(object);
}

Object* object(jobject h) { return reinterpret_cast<Object*>(h); }

struct Script {
    std::string name;
    std::string argument;
};

Script parseScript(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return Script{text, ""};
    return Script{text.substr(0, colon), text.substr(colon + 1)};
}

int32_t scriptNumber(const Script& script) {
    return static_cast<int32_t>(std::strtol(script.argument.c_str(), nullptr, 10));
}

// The value of a key in a Vars text: lines of name=value, the name compared exactly.
bool varValue(const std::string& vars, const std::string& key, std::string* value) {
    size_t start = 0;
    while (start < vars.size()) {
        size_t end = vars.find('\n', start);
        if (end == std::string::npos) end = vars.size();
        if (vars.compare(start, key.size() + 1, key + "=") == 0) {
            *value = vars.substr(start + key.size() + 1, end - start - key.size() - 1);
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The section marker, kept XOR-ed so that this library never holds it as one run of bytes.
constexpr unsigned char kMarkerMask = 0x5a;
constexpr unsigned char kMaskedMarker[15] = {
    0x8a ^ kMarkerMask, 'C' ^ kMarkerMask, 'R' ^ kMarkerMask,  'R' ^ kMarkerMask,  '-' ^ kMarkerMask,
    'S' ^ kMarkerMask,  'E' ^ kMarkerMask, 'C' ^ kMarkerMask,  'T' ^ kMarkerMask,  'I' ^ kMarkerMask,
    'O' ^ kMarkerMask,  'N' ^ kMarkerMask, 0x0d ^ kMarkerMask, 0x0a ^ kMarkerMask, 0x1a ^ kMarkerMask};

bool markerAt(const std::vector<unsigned char>& file, size_t at) {
    for (size_t i = 0; i < sizeof kMaskedMarker; ++i)
        if ((file[at + i] ^ kMarkerMask) != kMaskedMarker[i]) return false;
    return true;
}

// The Vars text of the executable's first V section, empty when there is none.
std::string executableVars() {
    const std::vector<unsigned char> file = readExecutable();
    for (size_t at = 0; at + 32 <= file.size(); at += 16) {
        if (!markerAt(file, at) || file[at + 15] != 'V') continue;
        const uint32_t length = static_cast<uint32_t>(file[at + 24]) | static_cast<uint32_t>(file[at + 25]) << 8 |
                                static_cast<uint32_t>(file[at + 26]) << 16 | static_cast<uint32_t>(file[at + 27]) << 24;
        const size_t begin = at + 32;
        const size_t end = begin + length <= file.size() ? begin + length : file.size();
        std::string text(file.begin() + static_cast<std::ptrdiff_t>(begin),
                         file.begin() + static_cast<std::ptrdiff_t>(end));
        return text.substr(0, text.find('\0'));
    }
    return std::string();
}

using ExitHook = void(JNICALL*)(jint);
using AbortHook = void(JNICALL*)();

struct State {
    Script early;  // from the executable, for the scripts that act before the boot call
    ExitHook exitHook = nullptr;
    AbortHook abortHook = nullptr;
    Object* bootClass = nullptr;
    Object* stringClass = nullptr;
    Object* pending = nullptr;
    int32_t lingerMs = 0;
    std::string classPath;  // the -Djava.class.path option's text
};

// One VM per process, as with a real runtime. Only the exit-thread script runs a second thread,
// and the main thread does nothing but sleep while it does.
State state;

// A JNI call with an exception pending is a launcher fault that a real VM may not forgive.
void checkNothingPending(const char* function) {
    if (state.pending != nullptr) record("warning", std::string(function) + " called with an exception pending");
}

void raise(const std::string& throwableClass) { state.pending = make(Object::Kind::Throwable, throwableClass); }

// ---------------------------------------------------------------------------------------------
// JNIEnv functions

jclass JNICALL findClass(JNIEnv*, const char* name) {
    checkNothingPending("FindClass");
    const std::string wanted = name != nullptr ? name : "";
    record("FindClass", wanted);
    if (wanted == "trovalinboot" && state.early.name != "no-class") return handle<jclass>(state.bootClass);
    if (wanted == "java/lang/String") return handle<jclass>(state.stringClass);
    raise("java/lang/NoClassDefFoundError");
    return nullptr;
}

// The launcher defines the boot class from the extracted bytes; the fake takes any bytes for it.
jclass JNICALL defineClass(JNIEnv*, const char* name, jobject loader, const jbyte*, jsize length) {
    checkNothingPending("DefineClass");
    const std::string wanted = name != nullptr ? name : "";
    record("DefineClass",
           wanted + " loader=" + (loader == nullptr ? "boot" : "other") + " bytes=" + std::to_string(length));
    if (wanted == "trovalinboot" && state.early.name != "no-class") return handle<jclass>(state.bootClass);
    raise("java/lang/ClassFormatError");
    return nullptr;
}

jmethodID JNICALL getStaticMethodID(JNIEnv*, jclass cls, const char* name, const char* signature) {
    checkNothingPending("GetStaticMethodID");
    const Object* owner = object(cls);
    const std::string method = name != nullptr ? name : "";
    const std::string descriptor = signature != nullptr ? signature : "";
    record("GetStaticMethodID", (owner != nullptr ? owner->text : "(null)") + "." + method + descriptor);
    if (owner == state.bootClass && method == "boot" && descriptor == kBootDescriptor &&
        state.early.name != "no-method")
        return reinterpret_cast<jmethodID>(state.bootClass);
    raise("java/lang/NoSuchMethodError");
    return nullptr;
}

// The fake boot class calls main itself, so it has none of the fields a launcher reads to call main.
jfieldID JNICALL getStaticFieldID(JNIEnv*, jclass cls, const char* name, const char* signature) {
    checkNothingPending("GetStaticFieldID");
    const Object* owner = object(cls);
    record("GetStaticFieldID", (owner != nullptr ? owner->text : "(null)") + "." + (name != nullptr ? name : "") +
                                   (signature != nullptr ? signature : ""));
    raise("java/lang/NoSuchFieldError");
    return nullptr;
}

jstring JNICALL newStringUTF(JNIEnv*, const char* utf) {
    checkNothingPending("NewStringUTF");
    if (utf == nullptr) return nullptr;
    return handle<jstring>(make(Object::Kind::String, utf));
}

jstring JNICALL newString(JNIEnv*, const jchar* chars, jsize length) {
    checkNothingPending("NewString");
    if (chars == nullptr || length < 0) return nullptr;
    const std::u16string units(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length));
    Object* s = make(Object::Kind::String, utf8Of(units));
    s->units = units;
    s->utf16 = true;
    return handle<jstring>(s);
}

jobjectArray JNICALL newObjectArray(JNIEnv*, jsize length, jclass elementClass, jobject initial) {
    checkNothingPending("NewObjectArray");
    const Object* cls = object(elementClass);
    record("NewObjectArray", std::to_string(length) + " " + (cls != nullptr ? cls->text : "(null)"));
    if (length < 0 || cls == nullptr || cls->kind != Object::Kind::Class) {
        raise("java/lang/IllegalArgumentException");
        return nullptr;
    }
    Object* array = make(Object::Kind::Array, cls->text);
    array->elements.assign(static_cast<size_t>(length), object(initial));
    return handle<jobjectArray>(array);
}

void JNICALL setObjectArrayElement(JNIEnv*, jobjectArray arrayHandle, jsize index, jobject value) {
    checkNothingPending("SetObjectArrayElement");
    Object* array = object(arrayHandle);
    if (array == nullptr || index < 0 || static_cast<size_t>(index) >= array->elements.size()) {
        record("SetObjectArrayElement.outOfRange", std::to_string(index));
        raise("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    array->elements[static_cast<size_t>(index)] = object(value);
}

const char* JNICALL getStringUTFChars(JNIEnv*, jstring str, jboolean* isCopy) {
    checkNothingPending("GetStringUTFChars");
    Object* s = object(str);
    record("GetStringUTFChars", s != nullptr ? s->text : "(null)");
    if (isCopy != nullptr) *isCopy = JNI_FALSE;
    return s != nullptr ? s->text.c_str() : nullptr;
}

void JNICALL releaseStringUTFChars(JNIEnv*, jstring str, const char* chars) {
    const Object* s = object(str);
    record("ReleaseStringUTFChars", s != nullptr && chars == s->text.c_str() ? "ok" : "mismatch");
}

jsize JNICALL getStringLength(JNIEnv*, jstring str) {
    checkNothingPending("GetStringLength");
    Object* s = object(str);
    if (s == nullptr) return 0;
    if (!s->utf16) s->units = unitsOf(s->text);
    s->utf16 = true;
    return static_cast<jsize>(s->units.size());
}

const jchar* JNICALL getStringChars(JNIEnv* env, jstring str, jboolean* isCopy) {
    checkNothingPending("GetStringChars");
    Object* s = object(str);
    record("GetStringChars", s != nullptr ? s->text : "(null)");
    if (isCopy != nullptr) *isCopy = JNI_FALSE;
    if (s == nullptr) return nullptr;
    getStringLength(env, str);
    return reinterpret_cast<const jchar*>(s->units.c_str());
}

void JNICALL releaseStringChars(JNIEnv*, jstring str, const jchar* chars) {
    const Object* s = object(str);
    record("ReleaseStringChars",
           s != nullptr && chars == reinterpret_cast<const jchar*>(s->units.c_str()) ? "ok" : "mismatch");
}

jthrowable JNICALL exceptionOccurred(JNIEnv*) {
    record("ExceptionOccurred", state.pending != nullptr ? state.pending->text : "none");
    return handle<jthrowable>(state.pending);
}

void JNICALL exceptionClear(JNIEnv*) {
    record("ExceptionClear", state.pending != nullptr ? state.pending->text : "none");
    state.pending = nullptr;
}

void JNICALL exceptionDescribe(JNIEnv*) {
    record("ExceptionDescribe", state.pending != nullptr ? state.pending->text : "none");
    std::fputs("fake exception described\n", stderr);
    std::fflush(stderr);
    state.pending = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The boot call

jstring bootError(const std::string& text) {
    record("boot.result", text);
    return handle<jstring>(make(Object::Kind::String, text));
}

void abortWhileExiting() {
    record("exitHandler.abortHook", "called");
    state.abortHook();
    record("exitHandler.abortHook.returned", "yes");
}

void exitFromThread(int32_t code) {
    record("boot.exitHook.thread", std::to_string(code));
    state.exitHook(code);
    record("boot.exitHook.returned", std::to_string(code));
}

jstring runScript(const Script& script) {
    if (script.name.empty() || script.name == "null" || script.name == "linger") {
        state.lingerMs = script.name == "linger" ? scriptNumber(script) : 0;
        record("boot.result", "null");
        return nullptr;
    }
    if (script.name == "error") return bootError(unescape(script.argument));
    if (script.name == "throw") {
        raise("java/lang/RuntimeException");
        record("boot.result", "exception");
        return nullptr;
    }
    if (script.name == "exit-abort") {
        if (state.exitHook == nullptr || state.abortHook == nullptr)
            return bootError("fakejvm: no exit or abort hook among the options");
        std::atexit(abortWhileExiting);
        const int32_t code = scriptNumber(script);
        record("boot.exitHook", std::to_string(code));
        state.exitHook(code);
        return bootError("fakejvm: the exit hook returned");
    }
    if (script.name == "exit" || script.name == "exit-thread") {
        if (state.exitHook == nullptr) return bootError("fakejvm: no exit hook among the options");
        const int32_t code = scriptNumber(script);
        if (script.name == "exit") {
            record("boot.exitHook", std::to_string(code));
            state.exitHook(code);
            record("boot.exitHook.returned", std::to_string(code));
            return bootError("fakejvm: the exit hook returned");
        }
        if (!startThread(exitFromThread, code)) return bootError("fakejvm: cannot start a thread");
        for (int32_t waited = 0; waited < kBlockLimitMs; waited += 50) sleepMs(50);
        record("boot.timeout", std::to_string(kBlockLimitMs));
        return bootError("fakejvm: the exit hook did not end the process");
    }
    if (script.name == "abort") {
        if (state.abortHook == nullptr) return bootError("fakejvm: no abort hook among the options");
        record("boot.abortHook", "called");
        state.abortHook();
        record("boot.abortHook.returned", "yes");
        return bootError("fakejvm: the abort hook returned");
    }
    // create-fail, no-class and no-method act before the boot call and must not get here.
    return bootError("fakejvm: cannot run script '" + script.name + "' in the boot call");
}

jobject JNICALL callStaticObjectMethodV(JNIEnv*, jclass cls, jmethodID method, va_list args) {
    checkNothingPending("CallStaticObjectMethodV");
    if (object(cls) != state.bootClass || reinterpret_cast<Object*>(method) != state.bootClass) {
        record("CallStaticObjectMethodV", "not the boot method");
        raise("java/lang/IllegalArgumentException");
        return nullptr;
    }
    const Object* bootArgs = object(va_arg(args, jobject));
    if (bootArgs == nullptr || bootArgs->kind != Object::Kind::Array) {
        record("bootArgs", "not an array");
        return bootError("fakejvm: boot called without an array");
    }
    record("bootArgs.count", std::to_string(bootArgs->elements.size()));
    for (size_t i = 0; i < bootArgs->elements.size(); ++i) {
        const Object* element = bootArgs->elements[i];
        record("bootArgs." + std::to_string(i), element != nullptr ? element->text : "(null)");
        if (element != nullptr && element->utf16)
            record("bootArgs." + std::to_string(i) + ".utf16", unitsText(element->units));
    }
    // The temporary folder as the VM would see it: its access list.
    if (bootArgs->elements.size() > 2 && bootArgs->elements[2] != nullptr) {
        const Object* temp = bootArgs->elements[2];
        // A string made from modified UTF-8 is taken byte by byte: enough for an ASCII path.
        record("tempFolder.access",
               folderAccess(temp->utf16 ? temp->units : std::u16string(temp->text.begin(), temp->text.end())));
    }
    record("user.sid", userSid());
    // Each item of the class path, as the VM reads the option text once it loads classes: does it exist?
#ifdef _WIN32
    const char separator = ';';
#else
    const char separator = ':';
#endif
    size_t start = 0;
    for (int item = 0; !state.classPath.empty(); ++item) {
        const size_t end = state.classPath.find(separator, start);
        const std::string path =
            state.classPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const int64_t size = optionPathSize(path);
        record("classPath." + std::to_string(item) + ".exists", size >= 0 ? "1" : "0");
        if (size >= 0) record("classPath." + std::to_string(item) + ".size", std::to_string(size));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string text;
    const std::string vars =
        bootArgs->elements.size() > 3 && bootArgs->elements[3] != nullptr ? bootArgs->elements[3]->text : "";
    const Script script = varValue(vars, "fakejvm", &text) ? parseScript(text) : Script{};
    record("boot.script", text);
    return runScript(script);
}

jobject JNICALL callStaticObjectMethod(JNIEnv* env, jclass cls, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    jobject result = callStaticObjectMethodV(env, cls, method, args);
    va_end(args);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The VM

jint JNICALL destroyJavaVM(JavaVM*) {
    record("DestroyJavaVM", "called");
    if (state.lingerMs > 0) sleepMs(state.lingerMs);
    record("DestroyJavaVM", "returned");
    return JNI_OK;
}

// Every function the launcher must not call stays null, so such a call fails loudly.
JNINativeInterface_ makeEnvFunctions() {
    JNINativeInterface_ f;
    std::memset(&f, 0, sizeof f);
    f.FindClass = findClass;
    f.DefineClass = defineClass;
    f.GetStaticMethodID = getStaticMethodID;
    f.NewStringUTF = newStringUTF;
    f.NewString = newString;
    f.NewObjectArray = newObjectArray;
    f.SetObjectArrayElement = setObjectArrayElement;
    f.CallStaticObjectMethod = callStaticObjectMethod;
    f.CallStaticObjectMethodV = callStaticObjectMethodV;
    f.GetStringUTFChars = getStringUTFChars;
    f.ReleaseStringUTFChars = releaseStringUTFChars;
    f.GetStringLength = getStringLength;
    f.GetStringChars = getStringChars;
    f.ReleaseStringChars = releaseStringChars;
    f.ExceptionOccurred = exceptionOccurred;
    f.ExceptionDescribe = exceptionDescribe;
    f.ExceptionClear = exceptionClear;
    f.GetStaticFieldID = getStaticFieldID;
    return f;
}

JNIInvokeInterface_ makeVmFunctions() {
    JNIInvokeInterface_ f;
    std::memset(&f, 0, sizeof f);
    f.DestroyJavaVM = destroyJavaVM;
    return f;
}

const JNINativeInterface_ envFunctions = makeEnvFunctions();
const JNIInvokeInterface_ vmFunctions = makeVmFunctions();
JNIEnv env;
JavaVM vm;

void recordInitArgs(const JavaVMInitArgs* args) {
    char version[16];
    std::snprintf(version, sizeof version, "0x%x", static_cast<unsigned>(args->version));
    record("version", version);
    record("nOptions", std::to_string(args->nOptions));
    record("codePage", std::to_string(codePage()));
    record("ignoreUnrecognized", std::to_string(static_cast<int>(args->ignoreUnrecognized)));
    // Where a VM builds its library path from this variable, the launcher passes it this way.
    const char* libraryVariable = std::getenv("LD_LIBRARY_PATH");
    record("LD_LIBRARY_PATH", libraryVariable != nullptr ? libraryVariable : "(unset)");
    // The launcher's own mark of a start made once more, which the application must not see.
    record("startRepeatedMark", environmentHas("CARRIER_START_REPEATED") ? "set" : "unset");
    for (jint i = 0; i < args->nOptions; ++i) {
        const JavaVMOption& option = args->options[i];
        const std::string text = option.optionString != nullptr ? option.optionString : "(null)";
        const std::string key = "option." + std::to_string(i);
        record(key, text);
        record(key + ".extraInfo", option.extraInfo != nullptr ? "1" : "0");
        static const std::string kClassPath = "-Djava.class.path=";
        if (text.compare(0, kClassPath.size(), kClassPath) == 0) state.classPath = text.substr(kClassPath.size());
        if (text == "exit") state.exitHook = reinterpret_cast<ExitHook>(option.extraInfo);
        if (text == "abort") state.abortHook = reinterpret_cast<AbortHook>(option.extraInfo);
    }
}

}  // namespace

}  // namespace fakejvm

extern "C" JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
    using namespace fakejvm;
    startRecord();
#ifndef _WIN32
    // The name the loader was given for this library, as the launcher passed it.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&JNI_CreateJavaVM), &self) != 0 && self.dli_fname != nullptr)
        record("library", self.dli_fname);
#endif
    if (args == nullptr || pvm == nullptr || penv == nullptr) {
        record("JNI_CreateJavaVM", "null argument");
        return JNI_EINVAL;
    }
    recordInitArgs(static_cast<const JavaVMInitArgs*>(args));

    std::string early;
    varValue(executableVars(), "fakejvm", &early);
    state.early = parseScript(early);
    record("create.script", early);
    record("descriptors", openDescriptors());
    if (state.early.name == "create-fail") {
        // A VM that fails here may leave files open and tell why on its output.
        if (const char* path = std::getenv("CARRIER_FAKEJVM_RECORD")) leaveOpen(std::string(path) + ".held");
        if (const char* say = std::getenv("CARRIER_FAKEJVM_CREATE_FAIL_SAYS")) {
            std::fputs(say, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        const jint result = -scriptNumber(state.early);
        record("JNI_CreateJavaVM", std::to_string(result));
        return result;
    }

    state.bootClass = make(Object::Kind::Class, "trovalinboot");
    state.stringClass = make(Object::Kind::Class, "java/lang/String");
    env.functions = &envFunctions;
    vm.functions = &vmFunctions;
    *pvm = &vm;
    *penv = &env;
    record("JNI_CreateJavaVM", "0");
    return JNI_OK;
}
