// Every key of the Vars text in one table: its name, the value a reader takes when the
// package leaves it out, the value carrier-pack writes, who reads it and what it means.
// The launcher (PackageVars), carrier-pack (writing, checking, inspect) and the boot
// class read their keys from here; tests/unit/var_schema_test.cpp holds the boot class's
// own lookups to this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace carrier {

enum class VarKey : uint8_t {
    kMain,
    kPackager,
    kJars,
    kEmbedOrder,
    kSysLoader,
    kMx,
    kMinVer,
    kMaxVer,
    kJvm,
    kJop,
    kUseClassPath,
    kExecWd,
    kDefaultArgs,
    kBrowser,
    kRuntimeSearch,
    kDownloadUrl,
    kOwnBoot,
    kJavaCommand,
    kAppCache,
    kCrtArgs,
    kPlainReport,
    kEmbedNames,
    kVmClassPath,
    kAotLinking,
    kCount
};

// Who reads a key: the launcher (through PackageVars) and/or the boot class.
enum VarReader : uint8_t { kReadByLauncher = 1, kReadByBootClass = 2 };

// The launcher finds a key through a 100-byte "key=" buffer: a longer name is never found.
constexpr size_t kMaxVarKeyLength = 98;
// The launcher passes at most this many "jop" options beside its own five.
constexpr size_t kMaxJopOptions = 95;
// The heap size in megabytes when neither a switch nor "mx" gives one.
inline constexpr char kDefaultHeapSize[] = "256";
// The "mx" value that leaves the maximum heap to the VM, as the java command does.
inline constexpr char kAutoHeapSize[] = "auto";
// The "browser" value that opens the download page only where the report has a box.
inline constexpr char kBrowserWithBox[] = "withbox";

struct VarSpec {
    VarKey key;
    const char* name;
    // What a reader takes when the key is absent; nullptr: nothing (the key is simply absent).
    const char* defaultValue;
    // What carrier-pack writes when no option says otherwise; nullptr: a value from the
    // options, or nothing.
    const char* written;
    uint8_t readers;
    const char* meaning;
};

// In VarKey's order. A key counts as present when the lookup finds it, whatever its value
// ("", "0" and "no" included).
inline constexpr VarSpec kVarSchema[] = {
    {VarKey::kMain, "main", nullptr, nullptr, kReadByLauncher | kReadByBootClass,
     "binary name of the application's main class; required by the boot class (error 51); the launcher "
     "names it in sun.java.command"},
    {VarKey::kPackager, "packager", nullptr, nullptr, 0, "name and version of the tool that wrote the package"},
    {VarKey::kJars, "jars", nullptr, nullptr, kReadByLauncher | kReadByBootClass,
     "the extracted jar files of the class path, separated by \";\""},
    {VarKey::kEmbedOrder, "embedorder", nullptr, nullptr, kReadByBootClass,
     "for each carried jar (Z section), how many \"jars\" items come before it on the class path, separated "
     "by \",\"; all of them when absent"},
    {VarKey::kSysLoader, "sysloader", nullptr, "1", kReadByLauncher,
     "when present and jars are carried, the boot class's loader becomes the VM's system class loader"},
    {VarKey::kMx, "mx", kDefaultHeapSize, kAutoHeapSize, kReadByLauncher,
     "maximum Java heap size in megabytes, as decimal text, or \"auto\" for the VM's own choice; read only "
     "when no heap size switch was given"},
    {VarKey::kMinVer, "minver", "1.4", nullptr, kReadByLauncher,
     "lowest Java runtime version accepted (version key, default component 0)"},
    {VarKey::kMaxVer, "maxver", "9999", nullptr, kReadByLauncher,
     "highest Java runtime version accepted (version key, default component 9999); the default accepts "
     "every version, and reports then name no upper bound"},
    {VarKey::kJvm, "jvm", nullptr, nullptr, kReadByLauncher,
     "path of a private Java runtime's VM library, relative to the executable's folder"},
    {VarKey::kJop, "jop", nullptr, nullptr, kReadByLauncher,
     "extra VM options, split at spaces, a token in double quotes kept whole"},
    {VarKey::kUseClassPath, "useclasspath", nullptr, nullptr, kReadByLauncher,
     "when present, the CLASSPATH value of the environment is added to the class path"},
    {VarKey::kExecWd, "execwd", nullptr, nullptr, kReadByLauncher,
     "when present, the executable's folder becomes the current directory"},
    {VarKey::kDefaultArgs, "defaultargs", nullptr, nullptr, kReadByLauncher,
     "the arguments main gets when the executable is started without any, split like \"jop\" (UTF-8)"},
    {VarKey::kBrowser, "browser", nullptr, nullptr, kReadByLauncher,
     "\"withbox\": the download page is opened only where the report is shown in a box"},
    {VarKey::kRuntimeSearch, "runtimesearch", nullptr, "wide", kReadByLauncher,
     "when present, runtimes are searched beyond the legacy registry key (registry, JAVA_HOME, PATH, the "
     "usual folders)"},
    {VarKey::kDownloadUrl, "downloadurl", nullptr, nullptr, kReadByLauncher,
     "the package's own Java download page, http or https, \"%\" and \"=\" written as %25 and %3D"},
    {VarKey::kOwnBoot, "ownboot", nullptr, "1", kReadByLauncher,
     "when present, the boot class is carrier-pack's own and is defined into the VM's own loader"},
    {VarKey::kJavaCommand, "javacommand", nullptr, "1", kReadByLauncher,
     "when present, the VM gets sun.java.command as under the java command"},
    {VarKey::kAppCache, "appcache", nullptr, "1", kReadByLauncher,
     "when present, the jars are kept in the user's application cache and put on the class path from "
     "there, and a class-data archive of the application made there is given to the VM"},
    {VarKey::kCrtArgs, "crtargs", nullptr, "1", kReadByLauncher,
     "when present, the Windows launcher splits its command line as the C runtime does (a backslash "
     "escapes a double quote), as java.exe does; without it, a token that starts with a quote runs to the "
     "next quote"},
    {VarKey::kPlainReport, "plainreport", nullptr, "1", kReadByLauncher,
     "when present, the report of a missing or unusable Java names the Java it needs and says what follows; the "
     "download page opens only where the report is shown in a box, and the built-in one only for Java 8 or "
     "earlier, which is what it offers"},
    {VarKey::kEmbedNames, "embednames", nullptr, nullptr, kReadByLauncher,
     "the file names of the carried jars (Z sections) in section order, separated by \"/\": the application "
     "cache keeps each under its name"},
    {VarKey::kVmClassPath, "vmclasspath", nullptr, "1", kReadByLauncher,
     "when present with \"appcache\", the VM is given the cached jars first, the same class path at every "
     "start (what its archive is checked against), and the application class loader searches the class "
     "path as the package gives it"},
    {VarKey::kAotLinking, "aotlinking", nullptr, "1", kReadByLauncher,
     "with \"appcache\": on Java 24 or later the archive's classes are linked ahead of time (an AOT cache)"},
};

constexpr size_t kVarKeyCount = static_cast<size_t>(VarKey::kCount);
static_assert(sizeof kVarSchema / sizeof kVarSchema[0] == kVarKeyCount, "one row per key");

constexpr const VarSpec& varSpec(VarKey key) { return kVarSchema[static_cast<size_t>(key)]; }
constexpr const char* varName(VarKey key) { return varSpec(key).name; }

constexpr bool schemaInKeyOrder() {
    for (size_t i = 0; i < kVarKeyCount; ++i)
        if (static_cast<size_t>(kVarSchema[i].key) != i) return false;
    return true;
}
static_assert(schemaInKeyOrder(), "kVarSchema rows follow VarKey");

constexpr bool schemaNamesFit() {
    for (const VarSpec& spec : kVarSchema) {
        size_t n = 0;
        while (spec.name[n] != '\0') ++n;
        if (n == 0 || n > kMaxVarKeyLength) return false;
    }
    return true;
}
static_assert(schemaNamesFit(), "every key can be looked up");

// The lookup rule every package relies on: the first occurrence of "name=" anywhere in the
// text, as a plain substring (so inside a longer name, "mx" in "jmx=", or inside another
// line's value too), its value running to the next line feed. Where the value starts and its
// length; nullptr when the text is none, the name is longer than kMaxVarKeyLength, there is
// no occurrence or no line feed after it. varLookup (the launcher) and carrier-pack's checks
// both go through here.
inline const char* findVarValue(const char* text, const char* name, size_t* length) {
    if (text == nullptr) return nullptr;
    char key[kMaxVarKeyLength + 2];
    const int n = std::snprintf(key, sizeof key, "%s=", name);
    if (n < 0 || n >= static_cast<int>(sizeof key)) return nullptr;
    const char* found = std::strstr(text, key);
    if (found == nullptr) return nullptr;
    const char* value = found + n;
    const char* end = std::strchr(value, '\n');
    if (end == nullptr) return nullptr;
    *length = static_cast<size_t>(end - value);
    return value;
}

}  // namespace carrier
