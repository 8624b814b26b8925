// carrier-pack build: options to a PackageSpec, then one package written whole.
#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <map>

#include "pack/cli/cli.h"
#include "pack/cli/option_table.h"
#include "pack/cli/stubs.h"
#include "pack/cli/system_runner.h"
#include "pack/java/app_inputs.h"
#include "pack/java/main_check.h"
#include "pack/java/runtime_image.h"
#include "pack/java/spring_boot.h"
#include "pack/pe/pe_image.h"
#include "pack/pe/win_resources.h"
#include "platform/utf8.h"

namespace carrier::pack::cli {

namespace {

struct Options {
    std::map<Opt, std::string> single;
    std::vector<std::pair<Opt, std::string>> repeated;  // command-line order matters
    AppInputs inputs;  // from --main-jar and --input: ahead of the --jar and --file options

    bool has(Opt id) const { return single.count(id) != 0; }
    std::string get(Opt id) const { return has(id) ? single.at(id) : std::string(); }
    std::vector<std::string> all(Opt id) const {
        std::vector<std::string> values;
        for (const auto& option : repeated) {
            if (option.first == id) values.push_back(option.second);
        }
        return values;
    }
};

// "unknown option '--x'", with the nearest known one when there is one.
Status unknownOption(const std::string& name) {
    const std::string nearest = nearestOption(name);
    return failure("unknown option '" + name + "'" + (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
}

// Accepts "--name value" and "--name=value", and each option under its aliases.
Status parseOptions(const std::vector<std::string>& args, Options& options) {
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
        const OptionSpec* spec = findOption(name);
        if (spec == nullptr && name.rfind("-", 0) != 0) return failure("unexpected argument '" + args[i] + "'");
        if (spec == nullptr) return unknownOption(name);
        name = spec->name;  // messages name an option as --help shows it
        if (spec->value == Value::kNone) {
            if (haveValue) return failure("option " + name + " takes no value");
            if (!options.single.emplace(spec->id, "").second) return failure("option " + name + " is given twice");
            continue;
        }
        if (!haveValue) {
            if (i + 1 == args.size()) return failure("option " + name + " needs a value");
            value = args[++i];
        }
        if (spec->repeatable) {
            options.repeated.emplace_back(spec->id, value);
        } else if (!options.single.emplace(spec->id, value).second) {
            return failure("option " + name + " is given twice");
        }
    }
    if (options.has(Opt::kDest) && options.has(Opt::kOut)) return failure("give --out or --dest, not both");
    if (!options.has(Opt::kOut) && !options.has(Opt::kDest)) return failure("missing --out");
    if (options.has(Opt::kInput) && !options.has(Opt::kMainJar) && !options.has(Opt::kMain)) {
        return failure("--input needs --main-jar or --main");
    }
    if (!options.has(Opt::kMain) && !options.has(Opt::kMainJar)) return failure("missing --main (or --main-jar)");
    if (options.has(Opt::kJlinkOptions) && !options.has(Opt::kJlink)) return failure("--jlink-options needs --jlink");
    if (options.has(Opt::kStub) && options.has(Opt::kTarget)) return failure("give --stub or --target, not both");
    if (!springBootLayout(options.get(Opt::kSpringBootLayout))) {
        return failure("--spring-boot-layout needs extract, embed or jar, got '" + options.get(Opt::kSpringBootLayout) + "'");
    }
    if (options.has(Opt::kTarget) && stubs::find(options.get(Opt::kTarget)) == nullptr) {
        return failure("--target needs " + stubs::targetList() + ", got '" + options.get(Opt::kTarget) + "'");
    }
    return {};
}

struct Source {
    std::string path;
    std::string dest;
};

bool hasExeSuffix(const std::string& name) {
    if (name.size() < 4) return false;
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return suffix == ".exe";
}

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

// The arguments main gets when the executable is started without any, written for the
// launcher's splitter: at blanks, a part that begins with a double quote runs to the next.
constexpr size_t kMaxDefaultArguments = 99;

Result<std::string> defaultArgumentsText(const std::vector<std::string>& arguments) {
    if (arguments.size() > kMaxDefaultArguments) {
        return failure("--arguments gives " + std::to_string(arguments.size()) +
                       " arguments; the launcher passes at most " + std::to_string(kMaxDefaultArguments));
    }
    std::string text;
    for (const std::string& argument : arguments) {
        const bool plain = !argument.empty() && argument[0] != '"' && argument.find(' ') == std::string::npos &&
                           argument.find('\t') == std::string::npos;
        if (!plain && argument.find('"') != std::string::npos) {
            return failure("--arguments: '" + argument +
                           "' cannot be passed: it holds both a blank and a double quote");
        }
        if (!text.empty()) text += ' ';
        text += plain ? argument : '"' + argument + '"';
    }
    return text;
}

// Whether the boot class to be carried is carrier-pack's own (no --boot, or one with the same
// bytes): only then may the launcher define it into the VM's own loader.
bool carriesOwnBootClass(const Options& options) {
    if (!options.has(Opt::kBoot)) return true;
    const Result<Bytes> given = readWholeFile(options.get(Opt::kBoot));
    const stubs::Carried& own = stubs::bootClass();
    return given.ok() && own.size != 0 && given->size() == own.size && std::equal(given->begin(), given->end(),
                                                                                  own.data);
}

// A key with the value carrier-pack writes for it unless an option says otherwise.
VarLine written(VarKey key) { return {varName(key), varSpec(key).written}; }

Result<std::string> varsFromOptions(const Options& options, const std::vector<Source>& jars) {
    std::vector<VarLine> lines = {{varName(VarKey::kMain), options.get(Opt::kMain)},
                                   {varName(VarKey::kPackager), "carrier-pack " CARRIER_VERSION}};
    if (!jars.empty()) {
        std::vector<std::string> names;
        for (const Source& jar : jars) {
            if (Status problem = checkJarPath(jar.dest); !problem.ok()) return problem;
            names.push_back(normalizeEntryPath(jar.dest));
        }
        lines.push_back({varName(VarKey::kJars), joined(names, ";")});
    }
    // One class loader for extracted and embedded jars, as the VM's system class loader; the
    // embedded ones keep their places among the extracted ones: for each, the number of --jar
    // options before it.
    lines.push_back(written(VarKey::kSysLoader));
    std::vector<std::string> places;
    size_t extractedBefore = options.inputs.jars.size();
    for (const auto& option : options.repeated) {
        if (option.first == Opt::kJar) ++extractedBefore;
        if (option.first == Opt::kEmbedJar) places.push_back(std::to_string(extractedBefore));
    }
    if (!places.empty()) lines.push_back({varName(VarKey::kEmbedOrder), joined(places, ",")});
    // The carried jars' own file names, which the application cache keeps them under.
    std::vector<std::string> embedNames;
    for (const std::string& jar : options.all(Opt::kEmbedJar)) embedNames.push_back(baseName(jar));
    if (!embedNames.empty()) lines.push_back({varName(VarKey::kEmbedNames), joined(embedNames, "/")});
    for (const Opt version : {Opt::kMinJava, Opt::kMaxJava}) {
        if (options.has(version) && !hasDigit(options.get(version))) {
            return failure(std::string(optionSpec(version).name) + " needs a version such as 1.8, got '" +
                           options.get(version) + "'");
        }
    }
    if (options.has(Opt::kHeap) && !isDecimal(options.get(Opt::kHeap)) && options.get(Opt::kHeap) != kAutoHeapSize) {
        return failure("--heap needs a number of megabytes or 'auto', got '" + options.get(Opt::kHeap) + "'");
    }
    if (options.has(Opt::kMinJava) && options.has(Opt::kMaxJava) &&
        javaFeatureVersion(options.get(Opt::kMinJava)) > javaFeatureVersion(options.get(Opt::kMaxJava))) {
        return failure("--min-java " + options.get(Opt::kMinJava) + " is above --max-java " + options.get(Opt::kMaxJava) +
                       ": no Java could run the package");
    }
    const std::pair<Opt, const char*> keyed[] = {{Opt::kMinJava, varName(VarKey::kMinVer)},
                                                 {Opt::kMaxJava, varName(VarKey::kMaxVer)}};
    for (const auto& key : keyed) {
        if (options.has(key.first)) lines.push_back({key.second, options.get(key.first)});
    }
    // Without --heap the VM chooses the maximum heap, as under the java command.
    lines.push_back(options.has(Opt::kHeap) ? VarLine{varName(VarKey::kMx), options.get(Opt::kHeap)} : written(VarKey::kMx));
    const std::vector<std::string> jvmOptions = options.all(Opt::kJvmOption);
    if (!jvmOptions.empty()) {
        const Result<std::string> jop = jvmOptionsText(jvmOptions);
        if (!jop.ok()) return jop.status();
        lines.push_back({varName(VarKey::kJop), *jop});
    }
    std::vector<std::string> arguments;
    for (const std::string& value : options.all(Opt::kArguments)) {
        const Result<std::vector<std::string>> split = splitOptionText("--arguments", value);
        if (!split.ok()) return split.status();
        arguments.insert(arguments.end(), split->begin(), split->end());
    }
    if (!arguments.empty()) {
        const Result<std::string> text = defaultArgumentsText(arguments);
        if (!text.ok()) return text.status();
        lines.push_back({varName(VarKey::kDefaultArgs), *text});
    }
    if (options.has(Opt::kPrivateRuntime)) lines.push_back({varName(VarKey::kJvm), options.get(Opt::kPrivateRuntime)});
    // A console program started from a prompt or a script leaves the download address in its
    // report instead of opening a browser over the user's work.
    if (options.has(Opt::kConsole)) lines.push_back({varName(VarKey::kBrowser), kBrowserWithBox});
    // The launcher looks beyond the legacy registry key only when asked to, so
    // packages made before keep their behaviour; new ones ask by default.
    if (!options.has(Opt::kLegacyDiscovery)) lines.push_back(written(VarKey::kRuntimeSearch));
    if (options.has(Opt::kDownloadUrl)) {
        const std::string url = options.get(Opt::kDownloadUrl);
        if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
            return failure("--download-url needs an http:// or https:// address, got '" + url + "'");
        }
        lines.push_back({varName(VarKey::kDownloadUrl), encodeDownloadUrl(url)});
    }
    // The launcher defines carrier-pack's own boot class into the VM's own loader; another one is
    // found on the class path, as every boot class was before.
    if (carriesOwnBootClass(options)) lines.push_back(written(VarKey::kOwnBoot));
    // The VM sees the command line as under java: sun.java.command.
    lines.push_back(written(VarKey::kJavaCommand));
    // The jars are kept in the user's cache and the VM shares the application's classes from an
    // archive made there, unless the package asks to be written out at every start.
    // The VM is given a class path that is the same at every start, which the archive needs.
    if (!options.has(Opt::kNoAppCache)) {
        lines.push_back(written(VarKey::kAppCache));
        lines.push_back(written(VarKey::kVmClassPath));
        lines.push_back(written(VarKey::kAotLinking));
        // The jars another jar's Class-Path already names are left to it: Java 21 passes over the
        // archive of a class path that names a jar both itself and through a Class-Path.
        std::vector<InputFile> classPath;
        for (const Source& jar : jars) classPath.push_back({jar.path, jar.dest});
        std::vector<std::string> reached;
        for (const std::string& dest : jarsReachedThroughClassPath(classPath)) reached.push_back(normalizeEntryPath(dest));
        if (!reached.empty()) lines.push_back({varName(VarKey::kViaManifest), joined(reached, ";")});
    }
    // On Windows the arguments are split as java.exe splits them (a backslash escapes a quote).
    lines.push_back(written(VarKey::kCrtArgs));
    // The report of a missing Java names the Java needed and says what follows.
    lines.push_back(written(VarKey::kPlainReport));
    for (const std::string& var : options.all(Opt::kVar)) {
        const size_t eq = var.find('=');
        if (eq == std::string::npos) return failure("--var needs KEY=VALUE, got '" + var + "'");
        lines.push_back({var.substr(0, eq), var.substr(eq + 1)});
    }
    return makeVarsText(lines);
}

// A --min-java above 8 with the built-in download page sends users to a runtime
// the package will refuse; a package that carries its runtime sends nobody there.
bool needsOwnDownloadPage(const Options& options) {
    if (!options.has(Opt::kMinJava) || options.has(Opt::kDownloadUrl)) return false;
    if (options.has(Opt::kJlink) || options.has(Opt::kRuntime)) return false;
    return javaFeatureVersion(options.get(Opt::kMinJava)) > 8;
}

// Every destination must be safe and unique: a later entry would silently replace an earlier file.
Status checkAllDestinations(const std::vector<Source>& files, const std::string& installerDest) {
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
    std::vector<std::string> jarDests;  // the extracted jars of the class path, in order
};

Status notUtf8(const std::string& what, const std::string& text) {
    size_t bad = 0;
    if (plat::isUtf8(text.data(), text.size(), &bad)) return {};
    return failure(what + " is not UTF-8 (byte " + std::to_string(bad) + ")");
}

// The four numbers of a version as jpackage users write it: "1.2", "1.2.3.4", "v1.2.3-beta".
// An optional v, one to four numbers (the missing ones are 0), and a label after '-' or
// '+' that only the version texts keep.
std::optional<std::array<uint16_t, 4>> appVersionNumbers(const std::string& text) {
    std::string numbers = text;
    if (!numbers.empty() && (numbers[0] == 'v' || numbers[0] == 'V')) numbers.erase(0, 1);
    const size_t label = numbers.find_first_of("-+");
    if (label != std::string::npos) {
        if (label + 1 == numbers.size()) return std::nullopt;
        numbers.resize(label);
    }
    const size_t dots = static_cast<size_t>(std::count(numbers.begin(), numbers.end(), '.'));
    if (numbers.empty() || dots > 3) return std::nullopt;
    for (size_t i = dots; i < 3; ++i) numbers += ".0";
    return win::parseVersion(numbers);
}

// Everything that can be told from the command line alone; usage errors.
Status makePlan(const Options& options, Plan& plan) {
    std::vector<Source> jars;
    for (const InputFile& jar : options.inputs.jars) {
        plan.files.push_back({jar.path, jar.dest});
        jars.push_back(plan.files.back());
    }
    for (const InputFile& file : options.inputs.files) plan.files.push_back({file.path, file.dest});
    for (const auto& option : options.repeated) {
        if (option.first != Opt::kJar && option.first != Opt::kFile) continue;
        plan.files.push_back(splitSource(option.second));
        if (option.first == Opt::kJar) jars.push_back(plan.files.back());
    }
    for (const Source& jar : jars) plan.jarDests.push_back(jar.dest);
    // Every text the package carries is UTF-8; the launcher gives it to Java as such.
    if (Status name = notUtf8("--name", options.get(Opt::kName)); !name.ok()) return name;
    for (const Source& file : plan.files) {
        if (Status dest = notUtf8("file destination '" + file.dest + "'", file.dest); !dest.ok()) return dest;
    }
    const Result<std::string> vars = varsFromOptions(options, jars);
    if (!vars.ok()) return vars.status();
    plan.varsText = *vars;
    plan.exeName = options.has(Opt::kExeName) ? options.get(Opt::kExeName) : baseName(options.get(Opt::kOut));
    if (Status name = checkStampName("--name", options.get(Opt::kName)); !name.ok()) return name;
    if (Status exe = checkStampName("executable name", plan.exeName); !exe.ok()) return exe;
    const std::string installerDest = options.has(Opt::kInstaller) ? baseName(options.get(Opt::kInstaller)) : "";
    if (Status dests = checkAllDestinations(plan.files, installerDest); !dests.ok()) return dests;
    if (!options.has(Opt::kStub)) plan.target = options.has(Opt::kTarget) ? options.get(Opt::kTarget) : stubs::hostTarget();
    if (options.has(Opt::kAppVersion) && !appVersionNumbers(options.get(Opt::kAppVersion))) {
        return failure("--app-version needs one to four numbers up to 65535, such as 1.2, 1.2.3.4 or v1.2.3-beta, "
                       "got '" + options.get(Opt::kAppVersion) + "'");
    }
    if (options.has(Opt::kExecutionLevel) && !win::isExecutionLevel(options.get(Opt::kExecutionLevel))) {
        return failure("--execution-level needs asInvoker, highestAvailable or requireAdministrator, got '" +
                       options.get(Opt::kExecutionLevel) + "'");
    }
    for (const Opt text : {Opt::kName, Opt::kVendor, Opt::kDescription, Opt::kCopyright}) {
        if (!win::utf16(options.get(text))) return failure(std::string(optionSpec(text).name) + " is not valid UTF-8");
    }
    return {};
}

// The version information a Windows package shows in its file properties.
win::VersionInfo versionInfo(const Options& options, const Plan& plan) {
    win::VersionInfo info;
    const std::string version = options.get(Opt::kAppVersion);
    if (const auto numbers = appVersionNumbers(version)) info.fileVersion = info.productVersion = *numbers;
    const std::string name = options.get(Opt::kName);
    const std::string description = options.has(Opt::kDescription) ? options.get(Opt::kDescription) : name;
    const std::pair<const char*, std::string> fields[] = {{"CompanyName", options.get(Opt::kVendor)},
                                                          {"FileDescription", description},
                                                          {"FileVersion", version},
                                                          {"InternalName", name},
                                                          {"LegalCopyright", options.get(Opt::kCopyright)},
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
Status editWindowsStub(const Options& options, const Plan& plan, Bytes& stub) {
    if (!pe::looksLikePe(stub)) {
        for (const OptionSpec& option : optionTable()) {
            if (option.targets == Targets::kWindows && options.has(option.id)) {
                return failure(std::string(option.name) + " applies to Windows launchers; " +
                               (plan.target.empty() ? "'" + options.get(Opt::kStub) + "' is not one"
                                                    : "the " + plan.target + " launcher is not one"));
            }
        }
        return {};
    }
    win::WindowsOptions windows;
    if (options.has(Opt::kIcon)) {
        Result<Bytes> icon = readWholeFile(options.get(Opt::kIcon));
        if (!icon.ok()) return icon.status();
        windows.icon = std::move(*icon);
    }
    windows.version = versionInfo(options, plan);
    if (options.has(Opt::kExecutionLevel)) windows.executionLevel = options.get(Opt::kExecutionLevel);
    windows.console = options.has(Opt::kConsole);
    return win::applyWindowsOptions(stub, windows);
}

// --runtime DIR, or --jlink MODULES made into a runtime beside the output first.
Status readRuntime(const Options& options, PackageSpec& spec) {
    if (options.has(Opt::kRuntime) && options.has(Opt::kJlink)) return failure("give --runtime or --jlink, not both");
    if (options.has(Opt::kJlinkJdk) && !options.has(Opt::kJlink)) return failure("--jlink-jdk goes with --jlink");
    std::string dir = options.get(Opt::kRuntime);
    if (options.has(Opt::kJlink)) {
        dir = options.get(Opt::kOut) + ".runtime";
        const Result<std::vector<std::string>> jlinkOptions =
            splitOptionText("--jlink-options", options.get(Opt::kJlinkOptions));
        if (!jlinkOptions.ok()) return jlinkOptions.status();
        SystemRunner runner;
        const Result<Warnings> linked = runJlink(runner, options.get(Opt::kJlink), dir, options.get(Opt::kJlinkJdk),
                                                 stubPlatform(spec.stub), *jlinkOptions);
        if (!linked.ok()) return linked.status();
        warn(*linked);
    }
    if (dir.empty()) return {};
    SharingArchive read{dir, {}, {}, {}};
    if (options.has(Opt::kRuntime)) {
        SystemRunner runner;
        read = withSharingArchive(runner, dir);
        if (!read.note.empty()) std::printf("%s\n", read.note.c_str());
        warn(read.warnings);
    }
    spec.runtimeImage.emplace();
    size_t files = 0;
    const Status readImage = readRuntimeImage(read.dir, *spec.runtimeImage, &files);
    if (!read.copy.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(read.copy, ec);
    }
    if (!readImage.ok()) return readImage;
    std::printf("runtime %s: %zu files, %zu bytes\n", dir.c_str(), files, spec.runtimeImage->size());
    return {};
}

// The application's name when --name is not given: that of the executable.
std::string defaultName(const std::string& out) {
    std::string name = baseName(out);
    if (hasExeSuffix(name)) name.resize(name.size() - 4);
    return name;
}

// The file --dest DIR names: the application's name (--name, else that of the main jar, else
// the main class's own), with .exe for a Windows launcher.
std::string outInFolder(const Options& options) {
    std::string name = options.get(Opt::kName);
    if (name.empty() && options.has(Opt::kMainJar)) {
        name = baseName(options.get(Opt::kMainJar));
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jar") == 0) name.resize(name.size() - 4);
    }
    if (name.empty()) name = options.get(Opt::kMain).substr(options.get(Opt::kMain).rfind('.') + 1);
    bool windows = false;
    if (options.has(Opt::kStub)) {
        const Result<Bytes> stub = readWholeFile(options.get(Opt::kStub));
        windows = stub.ok() && pe::looksLikePe(*stub);
    } else {
        windows = std::string(options.has(Opt::kTarget) ? options.get(Opt::kTarget) : stubs::hostTarget())
                      .rfind("windows-", 0) == 0;
    }
    std::string dir = options.get(Opt::kDest);
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir + name + (windows ? ".exe" : "");
}

// --out names a file in a folder that is there.
Status checkOutFolder(const Options& options) {
    if (options.has(Opt::kDest)) return {};
    const std::string out = options.get(Opt::kOut);
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::u8path(out);
    if (std::filesystem::is_directory(path, ec)) {
        return failure("--out '" + out + "' is a folder; give the executable's file name in it, or --dest '" + out +
                       "' to name the file after the application");
    }
    return {};
}

// A Linux executable named .exe, or a Windows one without .exe (which Windows runs only
// under its full name from a prompt, and Explorer not at all), is a mistake.
Status checkOutputName(const std::string& out, const Bytes& stub, bool suggestLinux) {
    const bool elf = stub.size() >= 4 && stub[0] == 0x7F && stub[1] == 'E' && stub[2] == 'L' && stub[3] == 'F';
    if (elf && hasExeSuffix(out)) {
        return failure("--out '" + out +
                       "' ends in .exe, but the launcher makes a Linux executable; use --target windows-x64 for "
                       "Windows");
    }
    if (pe::looksLikePe(stub) && !hasExeSuffix(out)) {
        return failure("--out '" + out + "' needs a name ending in .exe: the launcher makes a Windows executable" +
                       std::string(suggestLinux ? "; for Linux, add --target linux-x64" : ""));
    }
    return {};
}

void tell(const Options& options, const Plan& plan, const PackageSpec& spec) {
    if (plan.target.empty()) {
        std::printf("launcher: %s (%zu bytes)\n", options.get(Opt::kStub).c_str(), spec.stub.size());
    } else {
        std::printf("launcher: the carried %s one (%zu bytes after its Windows resources)\n", plan.target.c_str(),
                    spec.stub.size());
    }
    std::printf("main class: %s%s\n", options.get(Opt::kMain).c_str(),
                options.inputs.mainClass == options.get(Opt::kMain) && options.has(Opt::kMainJar)
                    ? (" (from the manifest of " + options.get(Opt::kMainJar) + ")").c_str()
                    : "");
    for (const Source& file : plan.files) {
        const bool jar = std::find(plan.jarDests.begin(), plan.jarDests.end(), file.dest) != plan.jarDests.end();
        std::printf("%s %s -> %s\n", jar ? "class path:" : "file:", file.path.c_str(), file.dest.c_str());
    }
    for (const std::string& jar : options.all(Opt::kEmbedJar)) std::printf("embedded jar: %s\n", jar.c_str());
    std::printf("boot class: %s (%zu bytes)\n", options.has(Opt::kBoot) ? options.get(Opt::kBoot).c_str() : "carried",
                spec.bootClass ? spec.bootClass->size() : 0);
    std::printf("variables:\n");
    size_t start = 0;
    while (start < plan.varsText.size()) {
        const size_t end = plan.varsText.find('\n', start);
        std::printf("  %s\n", plan.varsText.substr(start, end - start).c_str());
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// Reads path into data.
Status readInto(const std::string& path, Bytes& data) {
    Result<Bytes> read = readWholeFile(path);
    if (!read.ok()) return read.status();
    data = std::move(*read);
    return {};
}

// Reads every input; failures.
Status readInputs(const Options& options, const Plan& plan, PackageSpec& spec) {
    if (plan.target.empty()) {
        if (Status stub = readInto(options.get(Opt::kStub), spec.stub); !stub.ok()) return stub;
    } else {
        const stubs::Carried* stub = stubs::find(plan.target);
        if (stub->size == 0) return failure("carrier-pack was built without the " + plan.target +
                                            " stub; pass --stub FILE");
        spec.stub.assign(stub->data, stub->data + stub->size);
    }
    if (Status edited = editWindowsStub(options, plan, spec.stub); !edited.ok()) return edited;
    for (const Source& file : plan.files) {
        spec.files.push_back({file.dest, {}});
        if (Status read = readInto(file.path, spec.files.back().data); !read.ok()) return read;
    }
    for (const std::string& jar : options.all(Opt::kEmbedJar)) {
        spec.zJars.emplace_back();
        if (Status read = readInto(jar, spec.zJars.back()); !read.ok()) return read;
    }
    spec.bootClass.emplace();
    if (options.has(Opt::kBoot)) {
        if (Status read = readInto(options.get(Opt::kBoot), *spec.bootClass); !read.ok()) return read;
    } else {
        const stubs::Carried& boot = stubs::bootClass();
        if (boot.size == 0) return failure("carrier-pack was built without the boot class; pass --boot FILE");
        spec.bootClass->assign(boot.data, boot.data + boot.size);
    }
    if (options.has(Opt::kInstaller)) {
        spec.installer = FileEntry{baseName(options.get(Opt::kInstaller)), {}};
        if (Status read = readInto(options.get(Opt::kInstaller), spec.installer->data); !read.ok()) return read;
    }
    return readRuntime(options, spec);
}

// The jars of the class path in its order, the extracted ones and then the embedded ones, by
// the names the user gave them.
std::vector<NamedJar> classPathJars(const Options& options, const Plan& plan, const PackageSpec& spec) {
    std::vector<NamedJar> jars;
    for (const std::string& dest : plan.jarDests) {
        for (size_t i = 0; i < spec.files.size() && i < plan.files.size(); ++i) {
            if (spec.files[i].path == dest) jars.push_back({plan.files[i].path, &spec.files[i].data});
        }
    }
    const std::vector<std::string> embedded = options.all(Opt::kEmbedJar);
    for (size_t i = 0; i < embedded.size() && i < spec.zJars.size(); ++i) jars.push_back({embedded[i], &spec.zJars[i]});
    return jars;
}

// A jar that is no zip archive is ignored by the VM's class loader without a word; the user
// hears of it here.
void warnOfFilesThatAreNoJars(const std::vector<NamedJar>& jars) {
    for (const NamedJar& jar : jars) {
        if (isZip(*jar.bytes)) continue;
        std::fprintf(stderr,
                     "carrier-pack: warning: '%s' is on the class path but is not a jar (zip) file; the VM will "
                     "find nothing in it\n",
                     jar.name.c_str());
    }
}

// Debian's jars, for one, name the system's copies of other jars by absolute path: where such a
// file exists, the application reads it instead of the package's own copy.
void warnOfClassPathOutsidePackage(const std::vector<NamedJar>& jars) {
    for (const NamedJar& jar : jars) {
        const std::vector<std::string> items = absoluteClassPathItems(*jar.bytes);
        if (items.empty()) continue;
        std::fprintf(stderr,
                     "carrier-pack: warning: the Class-Path of '%s' names %s outside the package ('%s'); where %s, "
                     "the application loads classes from %s ahead of the jars after '%s', and no class-data archive "
                     "holds them\n",
                     jar.name.c_str(), items.size() == 1 ? "a file" : "files", joined(items, "', '").c_str(),
                     items.size() == 1 ? "it exists" : "they exist", items.size() == 1 ? "it" : "them",
                     baseName(jar.name).c_str());
    }
}

// An embedded jar has no file of its own: its classes report the executable as their code
// source, and their resource URLs are no jar: URLs. Code that finds a jar file that way, to open
// or list it, fails when its jar is embedded; the warning names the jar and what to do. It does
// not change the layout: such code may never run (a diagnostics page, a completer), and the jar
// it opens may be another one (a class scanner reads the jars it scans).
// With the application cache, embedded jars are files of the class path served by the VM's own
// loader, and such code finds them as it would under java -cp: the warning is for packages without it.
void warnOfJarLocatingCode(const Options& options, const PackageSpec& spec) {
    if (!options.has(Opt::kNoAppCache)) return;
    const std::vector<std::string> embedded = options.all(Opt::kEmbedJar);
    for (size_t i = 0; i < embedded.size() && i < spec.zJars.size(); ++i) {
        const std::vector<std::string> classes = jarLocatingClasses(spec.zJars[i]);
        if (classes.empty()) continue;
        std::string shown;
        for (size_t c = 0; c < classes.size() && c < 3; ++c) shown += (c == 0 ? "" : ", ") + classes[c];
        if (classes.size() > 3) shown += " and " + std::to_string(classes.size() - 3) + " more";
        std::fprintf(stderr,
                     "carrier-pack: warning: embedded jar '%s' has code that finds the jar file of a class or "
                     "resource (%s); where the application opens or lists a jar found that way, pack that jar "
                     "with --jar, which gives it a real file\n",
                     baseName(embedded[i]).c_str(), shown.c_str());
    }
}

// The oldest Java the packed classes run on, unless --min-java names one: true when it was
// taken from them (and the plan must be made again). A --min-java below it is warned about.
bool minJavaOfClasses(Options& options, const Plan& plan) {
    std::vector<std::string> paths = options.all(Opt::kEmbedJar);
    for (const Source& file : plan.files) paths.push_back(file.path);
    const ClassVersion newest = highestClassVersion(paths);
    const std::string needed = javaForClassMajor(newest.major);
    if (newest.major == 0 || needed == "1.4") return false;
    if (!options.has(Opt::kMinJava)) {
        options.single[Opt::kMinJava] = needed;
        return true;
    }
    if (javaFeatureVersion(options.get(Opt::kMinJava)) < javaFeatureVersion(needed)) {
        std::fprintf(stderr,
                     "carrier-pack: warning: --min-java %s is below Java %s, which the packed classes need "
                     "(class file version %d: %s); an older Java refuses to load them\n",
                     options.get(Opt::kMinJava).c_str(), needed.c_str(), newest.major, newest.where.c_str());
    }
    return false;
}

}  // namespace

int runBuild(const std::vector<std::string>& args) {
    Options options;
    Plan plan;
    if (Status parsed = parseOptions(args, options); !parsed.ok()) return fail(kUsageError, parsed.error());
    if (options.has(Opt::kDest)) options.single[Opt::kOut] = outInFolder(options);
    if (Status out = checkOutFolder(options); !out.ok()) return fail(kUsageError, out.error());
    if (options.has(Opt::kMainJar) || options.has(Opt::kInput)) {
        Result<AppInputs> inputs = readAppInputs(options.get(Opt::kMainJar), options.get(Opt::kInput), options.get(Opt::kOut),
                                                 options.get(Opt::kSpringBootLayout));
        if (!inputs.ok()) return fail(kFailure, inputs.error());
        options.inputs = std::move(*inputs);
        warn(options.inputs.warnings);
        for (const std::string& note : options.inputs.notes) std::printf("%s\n", note.c_str());
        // Jars of the main jar to embed go ahead of those the options embed.
        std::vector<std::pair<Opt, std::string>> embedded;
        for (const InputFile& jar : options.inputs.embedded) embedded.emplace_back(Opt::kEmbedJar, jar.path);
        options.repeated.insert(options.repeated.begin(), embedded.begin(), embedded.end());
        if (!options.has(Opt::kMain)) {
            if (options.inputs.mainClass.empty()) {
                return fail(kUsageError, "--main-jar: '" + options.get(Opt::kMainJar) +
                                             "' names no Main-Class in its manifest; give --main CLASS");
            }
            options.single[Opt::kMain] = options.inputs.mainClass;
        }
    }
    if (!options.has(Opt::kName)) options.single[Opt::kName] = defaultName(options.get(Opt::kOut));
    if (Status planned = makePlan(options, plan); !planned.ok()) return fail(kUsageError, planned.error());
    const bool minJavaGiven = options.has(Opt::kMinJava);
    if (minJavaOfClasses(options, plan)) {
        plan = Plan{};
        if (Status planned = makePlan(options, plan); !planned.ok()) return fail(kUsageError, planned.error());
    }

    if (minJavaGiven && needsOwnDownloadPage(options)) {
        std::fprintf(stderr,
                     "carrier-pack: warning: --min-java %s is above 8, but the built-in download page offers Java 8; "
                     "name a page with --download-url\n",
                     options.get(Opt::kMinJava).c_str());
    }

    PackageSpec spec;
    spec.appName = options.get(Opt::kName);
    spec.exeName = plan.exeName;
    spec.varsText = plan.varsText;
    if (Status read = readInputs(options, plan, spec); !read.ok()) return fail(kFailure, read.error());
    if (Status named = checkOutputName(options.get(Opt::kOut), spec.stub,
                                            !options.has(Opt::kTarget) && !options.has(Opt::kStub)); !named.ok())
        return fail(kUsageError, named.error());
    if (options.has(Opt::kVerbose)) tell(options, plan, spec);
    const std::vector<NamedJar> jars = classPathJars(options, plan, spec);
    if (!options.has(Opt::kNoCheck)) {
        if (Status main = checkMainClass(options.get(Opt::kMain), jars, spec.files); !main.ok())
            return fail(kFailure, main.error());
    }
    warnOfJarLocatingCode(options, spec);
    Result<Bytes> built = buildPackage(spec);
    if (!built.ok()) return fail(kFailure, built.error());
    // Last, since the checksum covers every byte of the file, the sections included.
    pe::updateChecksum(*built);
    warnOfFilesThatAreNoJars(jars);
    warnOfClassPathOutsidePackage(jars);
    const std::string out = options.get(Opt::kOut);
    if (options.has(Opt::kDest)) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::u8path(options.get(Opt::kDest)), ec);
        if (ec) return fail(kFailure, "--dest: cannot make the folder '" + options.get(Opt::kDest) + "': " + ec.message());
    }
    if (Status written = writeExecutable(out, *built); !written.ok()) return fail(kFailure, written.error());
    std::printf("wrote %s (%zu bytes)\n", out.c_str(), built->size());
#if defined(_WIN32)
    // A Windows folder keeps no execute bit: the Linux system the file is copied to needs it set.
    if (!pe::looksLikePe(spec.stub)) std::printf("note: on Linux, run 'chmod +x %s' first\n", baseName(out).c_str());
#endif
    return 0;
}

}  // namespace carrier::pack::cli
