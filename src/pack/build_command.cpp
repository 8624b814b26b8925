// carrier-pack build: options to a PackageSpec, then one package written whole.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "pack/cli.h"
#include "pack/pe_image.h"
#include "pack/win_resources.h"
#include "platform/utf8.h"
#include "pack/main_check.h"
#include "pack/runtime_image.h"
#include "pack/stubs.h"

namespace carrier::pack::cli {

namespace {

const std::set<std::string> kSingleOptions = {"--stub",
                                              "--target",
                                              "--name",
                                              "--exe-name",
                                              "--main",
                                              "--out",
                                              "--min-java",
                                              "--max-java",
                                              "--heap",
                                              "--private-runtime",
                                              "--installer",
                                              "--boot",
                                              "--runtime",
                                              "--jlink",
                                              "--download-url",
                                              "--icon",
                                              "--app-version",
                                              "--vendor",
                                              "--description",
                                              "--copyright",
                                              "--execution-level"};
// Options without a value.
const std::set<std::string> kFlagOptions = {"--legacy-discovery", "--no-check", "--console"};
const std::set<std::string> kRepeatedOptions = {"--jar", "--file", "--embed-jar", "--var", "--jvm-option"};
// What only a Windows launcher can carry.
const char* const kWindowsOptions[] = {"--icon",      "--app-version",     "--vendor", "--description",
                                       "--copyright", "--execution-level", "--console"};

constexpr char kAutoHeap[] = "auto";

struct Options {
    std::map<std::string, std::string> single;
    std::vector<std::pair<std::string, std::string>> repeated;  // command-line order matters

    bool has(const std::string& name) const { return single.count(name) != 0; }
    std::string get(const std::string& name) const { return has(name) ? single.at(name) : std::string(); }
    std::vector<std::string> all(const std::string& name) const {
        std::vector<std::string> values;
        for (const auto& option : repeated) {
            if (option.first == name) values.push_back(option.second);
        }
        return values;
    }
};

// Accepts "--name value" and "--name=value".
std::string parseOptions(const std::vector<std::string>& args, Options& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool haveValue = false;
        const size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            haveValue = true;
        }
        if (name.rfind("--", 0) != 0) return "unexpected argument '" + args[i] + "'";
        if (kFlagOptions.count(name) != 0) {
            if (haveValue) return "option " + name + " takes no value";
            if (!options.single.emplace(name, "").second) return "option " + name + " is given twice";
            continue;
        }
        const bool single = kSingleOptions.count(name) != 0;
        if (!single && kRepeatedOptions.count(name) == 0) return "unknown option '" + name + "'";
        if (!haveValue) {
            if (i + 1 == args.size()) return "option " + name + " needs a value";
            value = args[++i];
        }
        if (!single) {
            options.repeated.emplace_back(name, value);
        } else if (!options.single.emplace(name, value).second) {
            return "option " + name + " is given twice";
        }
    }
    for (const char* required : {"--name", "--main", "--out"}) {
        if (!options.has(required)) return std::string("missing ") + required;
    }
    if (options.has("--stub") && options.has("--target")) return "give --stub or --target, not both";
    if (options.has("--target") && stubs::find(options.get("--target")) == nullptr) {
        return "--target needs " + stubs::targetList() + ", got '" + options.get("--target") + "'";
    }
    return {};
}

struct Source {
    std::string path;
    std::string dest;
};

// "SRC=DEST" or "SRC", which lands at SRC's base name.
Source splitSource(const std::string& value) {
    const size_t eq = value.find('=');
    if (eq == std::string::npos) return {value, baseName(value)};
    return {value.substr(0, eq), value.substr(eq + 1)};
}

bool isDecimal(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool hasDigit(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

std::string varsFromOptions(const Options& options, const std::vector<Source>& jars, std::string& text) {
    std::vector<VarLine> lines = {{"main", options.get("--main")}, {"packager", "carrier-pack " CARRIER_VERSION}};
    if (!jars.empty()) {
        std::vector<std::string> names;
        for (const Source& jar : jars) {
            const std::string problem = checkJarPath(jar.dest);
            if (!problem.empty()) return problem;
            names.push_back(normalizeEntryPath(jar.dest));
        }
        lines.push_back({"jars", joined(names, ";")});
    }
    // One class loader for extracted and embedded jars, as the VM's system class loader; the
    // embedded ones keep their places among the extracted ones: for each, the number of --jar
    // options before it.
    lines.push_back({"sysloader", "1"});
    std::vector<std::string> places;
    size_t extractedBefore = 0;
    for (const auto& option : options.repeated) {
        if (option.first == "--jar") ++extractedBefore;
        if (option.first == "--embed-jar") places.push_back(std::to_string(extractedBefore));
    }
    if (!places.empty()) lines.push_back({"embedorder", joined(places, ",")});
    for (const char* version : {"--min-java", "--max-java"}) {
        if (options.has(version) && !hasDigit(options.get(version))) {
            return std::string(version) + " needs a version such as 1.8, got '" + options.get(version) + "'";
        }
    }
    if (options.has("--heap") && !isDecimal(options.get("--heap")) && options.get("--heap") != kAutoHeap) {
        return "--heap needs a number of megabytes or 'auto', got '" + options.get("--heap") + "'";
    }
    const std::pair<const char*, const char*> keyed[] = {{"--min-java", "minver"}, {"--max-java", "maxver"}};
    for (const auto& key : keyed) {
        if (options.has(key.first)) lines.push_back({key.second, options.get(key.first)});
    }
    // Without --heap the VM chooses the maximum heap, as under the java command.
    lines.push_back({"mx", options.has("--heap") ? options.get("--heap") : kAutoHeap});
    const std::vector<std::string> jvmOptions = options.all("--jvm-option");
    if (!jvmOptions.empty()) {
        std::string error;
        const std::string jop = jvmOptionsText(jvmOptions, error);
        if (!error.empty()) return error;
        lines.push_back({"jop", jop});
    }
    if (options.has("--private-runtime")) lines.push_back({"jvm", options.get("--private-runtime")});
    // The launcher looks beyond the legacy registry key only when asked to, so
    // packages made before keep their behaviour; new ones ask by default.
    if (!options.has("--legacy-discovery")) lines.push_back({kWideSearchVar, "wide"});
    if (options.has("--download-url")) {
        const std::string url = options.get("--download-url");
        if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
            return "--download-url needs an http:// or https:// address, got '" + url + "'";
        }
        lines.push_back({kDownloadUrlVar, encodeDownloadUrl(url)});
    }
    for (const std::string& var : options.all("--var")) {
        const size_t eq = var.find('=');
        if (eq == std::string::npos) return "--var needs KEY=VALUE, got '" + var + "'";
        lines.push_back({var.substr(0, eq), var.substr(eq + 1)});
    }
    std::string error;
    text = makeVarsText(lines, error);
    return error;
}

// A --min-java above 8 with the built-in download page sends users to a runtime
// the package will refuse.
bool needsOwnDownloadPage(const Options& options) {
    if (!options.has("--min-java") || options.has("--download-url")) return false;
    return javaFeatureVersion(options.get("--min-java")) > 8;
}

// Every destination must be safe and unique: a later entry would silently replace an earlier file.
std::string checkAllDestinations(const std::vector<Source>& files, const std::string& installerDest) {
    std::vector<std::string> dests;
    for (const Source& file : files) dests.push_back(file.dest);
    dests.push_back(kBootClassName);
    if (!installerDest.empty()) dests.push_back(installerDest);
    return checkDestinations(dests);
}

struct Plan {
    std::string varsText;
    std::vector<Source> files;  // --jar and --file in command-line order
    std::string exeName;
    std::string target;  // the carried launcher to start from, when no --stub is given
};

std::string notUtf8(const std::string& what, const std::string& text) {
    size_t bad = 0;
    if (plat::isUtf8(text.data(), text.size(), &bad)) return {};
    return what + " is not UTF-8 (byte " + std::to_string(bad) + ")";
}

// Everything that can be told from the command line alone; usage errors.
std::string makePlan(const Options& options, Plan& plan) {
    std::vector<Source> jars;
    for (const auto& option : options.repeated) {
        if (option.first != "--jar" && option.first != "--file") continue;
        plan.files.push_back(splitSource(option.second));
        if (option.first == "--jar") jars.push_back(plan.files.back());
    }
    // Every text the package carries is UTF-8; the launcher gives it to Java as such.
    std::string error = notUtf8("--name", options.get("--name"));
    for (const Source& file : plan.files) {
        if (error.empty()) error = notUtf8("file destination '" + file.dest + "'", file.dest);
    }
    if (error.empty()) error = varsFromOptions(options, jars, plan.varsText);
    plan.exeName = options.has("--exe-name") ? options.get("--exe-name") : baseName(options.get("--out"));
    if (error.empty()) error = checkStampName("--name", options.get("--name"));
    if (error.empty()) error = checkStampName("executable name", plan.exeName);
    const std::string installerDest = options.has("--installer") ? baseName(options.get("--installer")) : "";
    if (error.empty()) error = checkAllDestinations(plan.files, installerDest);
    if (!options.has("--stub")) plan.target = options.has("--target") ? options.get("--target") : stubs::hostTarget();
    if (error.empty() && options.has("--app-version") && !win::parseVersion(options.get("--app-version"))) {
        error = "--app-version needs three or four numbers up to 65535 such as 1.2.3 or 1.2.3.4, got '" +
                options.get("--app-version") + "'";
    }
    if (error.empty() && options.has("--execution-level") && !win::isExecutionLevel(options.get("--execution-level"))) {
        error = "--execution-level needs asInvoker, highestAvailable or requireAdministrator, got '" +
                options.get("--execution-level") + "'";
    }
    for (const char* text : {"--name", "--vendor", "--description", "--copyright"}) {
        if (error.empty() && !win::utf16(options.get(text))) error = std::string(text) + " is not valid UTF-8";
    }
    return error;
}

// The version information a Windows package shows in its file properties.
win::VersionInfo versionInfo(const Options& options, const Plan& plan) {
    win::VersionInfo info;
    const std::string version = options.get("--app-version");
    if (const auto numbers = win::parseVersion(version)) info.fileVersion = info.productVersion = *numbers;
    const std::string name = options.get("--name");
    const std::string description = options.has("--description") ? options.get("--description") : name;
    const std::pair<const char*, std::string> fields[] = {{"CompanyName", options.get("--vendor")},
                                                          {"FileDescription", description},
                                                          {"FileVersion", version},
                                                          {"InternalName", name},
                                                          {"LegalCopyright", options.get("--copyright")},
                                                          {"OriginalFilename", plan.exeName},
                                                          {"ProductName", name},
                                                          {"ProductVersion", version}};
    for (const auto& field : fields) {
        if (!field.second.empty()) info.strings.emplace_back(field.first, field.second);
    }
    return info;
}

// Icon, version information, manifest and subsystem of a Windows stub; other stubs
// are copied as they are and refuse the options that only Windows knows.
std::string editWindowsStub(const Options& options, const Plan& plan, Bytes& stub) {
    if (!pe::looksLikePe(stub)) {
        for (const char* option : kWindowsOptions) {
            if (options.has(option)) {
                return std::string(option) + " applies to Windows launchers; " +
                       (plan.target.empty() ? "'" + options.get("--stub") + "' is not one"
                                            : "the " + plan.target + " launcher is not one");
            }
        }
        return {};
    }
    win::WindowsOptions windows;
    if (options.has("--icon")) {
        windows.icon.emplace();
        std::string error;
        if (!readWholeFile(options.get("--icon"), *windows.icon, error)) return error;
    }
    windows.version = versionInfo(options, plan);
    if (options.has("--execution-level")) windows.executionLevel = options.get("--execution-level");
    windows.console = options.has("--console");
    return win::applyWindowsOptions(stub, windows);
}

// --runtime DIR, or --jlink MODULES made into a runtime beside the output first.
std::string readRuntime(const Options& options, PackageSpec& spec) {
    if (options.has("--runtime") && options.has("--jlink")) return "give --runtime or --jlink, not both";
    std::string dir = options.get("--runtime");
    if (options.has("--jlink")) {
        dir = options.get("--out") + ".runtime";
        const std::string error = runJlink(options.get("--jlink"), dir);
        if (!error.empty()) return error;
    }
    if (dir.empty()) return {};
    spec.runtimeImage.emplace();
    size_t files = 0;
    const std::string error = readRuntimeImage(dir, *spec.runtimeImage, &files);
    if (!error.empty()) return error;
    std::printf("runtime %s: %zu files, %zu bytes\n", dir.c_str(), files, spec.runtimeImage->size());
    return {};
}

// Reads every input; failures.
std::string readInputs(const Options& options, const Plan& plan, PackageSpec& spec) {
    std::string error;
    if (plan.target.empty()) {
        if (!readWholeFile(options.get("--stub"), spec.stub, error)) return error;
    } else {
        const stubs::Carried* stub = stubs::find(plan.target);
        if (stub->size == 0) return "carrier-pack was built without the " + plan.target + " stub; pass --stub FILE";
        spec.stub.assign(stub->data, stub->data + stub->size);
    }
    error = editWindowsStub(options, plan, spec.stub);
    if (!error.empty()) return error;
    for (const Source& file : plan.files) {
        spec.files.push_back({file.dest, {}});
        if (!readWholeFile(file.path, spec.files.back().data, error)) return error;
    }
    for (const std::string& jar : options.all("--embed-jar")) {
        spec.zJars.emplace_back();
        if (!readWholeFile(jar, spec.zJars.back(), error)) return error;
    }
    spec.bootClass.emplace();
    if (options.has("--boot")) {
        if (!readWholeFile(options.get("--boot"), *spec.bootClass, error)) return error;
    } else {
        const stubs::Carried& boot = stubs::bootClass();
        if (boot.size == 0) return "carrier-pack was built without the boot class; pass --boot FILE";
        spec.bootClass->assign(boot.data, boot.data + boot.size);
    }
    if (options.has("--installer")) {
        spec.installer = FileEntry{baseName(options.get("--installer")), {}};
        if (!readWholeFile(options.get("--installer"), spec.installer->data, error)) return error;
    }
    return readRuntime(options, spec);
}

}  // namespace

int runBuild(const std::vector<std::string>& args) {
    Options options;
    Plan plan;
    std::string error = parseOptions(args, options);
    if (error.empty()) error = makePlan(options, plan);
    if (!error.empty()) return fail(kUsageError, error);

    if (needsOwnDownloadPage(options)) {
        std::fprintf(stderr,
                     "carrier-pack: warning: --min-java %s is above 8, but the built-in download page offers Java 8; "
                     "name a page with --download-url\n",
                     options.get("--min-java").c_str());
    }

    PackageSpec spec;
    spec.appName = options.get("--name");
    spec.exeName = plan.exeName;
    spec.varsText = plan.varsText;
    error = readInputs(options, plan, spec);
    if (!error.empty()) return fail(kFailure, error);
    if (!options.has("--no-check")) {
        std::vector<const Bytes*> jars;
        for (const auto& option : options.repeated) {
            if (option.first != "--jar") continue;
            const std::string dest = splitSource(option.second).dest;
            for (const FileEntry& file : spec.files) {
                if (file.path == dest) jars.push_back(&file.data);
            }
        }
        for (const Bytes& jar : spec.zJars) jars.push_back(&jar);
        error = checkMainClass(options.get("--main"), jars, spec.files);
        if (!error.empty()) return fail(kFailure, error);
    }
    const BuildResult built = buildPackage(spec);
    if (!built.ok()) return fail(kFailure, built.error);
    const std::string out = options.get("--out");
    if (!writeExecutable(out, built.bytes, error)) return fail(kFailure, error);
    std::printf("wrote %s (%zu bytes)\n", out.c_str(), built.bytes.size());
    return 0;
}

}  // namespace carrier::pack::cli
