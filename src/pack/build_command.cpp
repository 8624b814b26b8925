// carrier-pack build: options to a PackageSpec, then one package written whole.
#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "pack/app_inputs.h"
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
                                              "--jlink-jdk",
                                              "--download-url",
                                              "--icon",
                                              "--app-version",
                                              "--vendor",
                                              "--description",
                                              "--copyright",
                                              "--execution-level",
                                              "--main-jar",
                                              "--input",
                                              "--jlink-options"};
// Options without a value.
const std::set<std::string> kFlagOptions = {"--legacy-discovery", "--no-check", "--console", "--verbose",
                                            "--no-app-cache"};
const std::set<std::string> kRepeatedOptions = {"--jar", "--file", "--embed-jar", "--var", "--jvm-option", "--arguments"};
// What only a Windows launcher can carry.
const char* const kWindowsOptions[] = {"--icon",      "--app-version",     "--vendor", "--description",
                                       "--copyright", "--execution-level", "--console"};

struct Options {
    std::map<std::string, std::string> single;
    std::vector<std::pair<std::string, std::string>> repeated;  // command-line order matters
    AppInputs inputs;  // from --main-jar and --input: ahead of the --jar and --file options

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
        if (name.rfind("--", 0) != 0) return failure("unexpected argument '" + args[i] + "'");
        if (kFlagOptions.count(name) != 0) {
            if (haveValue) return failure("option " + name + " takes no value");
            if (!options.single.emplace(name, "").second) return failure("option " + name + " is given twice");
            continue;
        }
        const bool single = kSingleOptions.count(name) != 0;
        if (!single && kRepeatedOptions.count(name) == 0) return failure("unknown option '" + name + "'");
        if (!haveValue) {
            if (i + 1 == args.size()) return failure("option " + name + " needs a value");
            value = args[++i];
        }
        if (!single) {
            options.repeated.emplace_back(name, value);
        } else if (!options.single.emplace(name, value).second) {
            return failure("option " + name + " is given twice");
        }
    }
    if (!options.has("--out")) return failure("missing --out");
    if (options.has("--input") && !options.has("--main-jar") && !options.has("--main")) {
        return failure("--input needs --main-jar or --main");
    }
    if (!options.has("--main") && !options.has("--main-jar")) return failure("missing --main (or --main-jar)");
    if (options.has("--jlink-options") && !options.has("--jlink")) return failure("--jlink-options needs --jlink");
    if (options.has("--stub") && options.has("--target")) return failure("give --stub or --target, not both");
    if (options.has("--target") && stubs::find(options.get("--target")) == nullptr) {
        return failure("--target needs " + stubs::targetList() + ", got '" + options.get("--target") + "'");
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
    if (!options.has("--boot")) return true;
    const Result<Bytes> given = readWholeFile(options.get("--boot"));
    const stubs::Carried& own = stubs::bootClass();
    return given.ok() && own.size != 0 && given->size() == own.size && std::equal(given->begin(), given->end(),
                                                                                  own.data);
}

// A key with the value carrier-pack writes for it unless an option says otherwise.
VarLine written(VarKey key) { return {varName(key), varSpec(key).written}; }

Result<std::string> varsFromOptions(const Options& options, const std::vector<Source>& jars) {
    std::vector<VarLine> lines = {{varName(VarKey::kMain), options.get("--main")},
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
        if (option.first == "--jar") ++extractedBefore;
        if (option.first == "--embed-jar") places.push_back(std::to_string(extractedBefore));
    }
    if (!places.empty()) lines.push_back({varName(VarKey::kEmbedOrder), joined(places, ",")});
    for (const char* version : {"--min-java", "--max-java"}) {
        if (options.has(version) && !hasDigit(options.get(version))) {
            return failure(std::string(version) + " needs a version such as 1.8, got '" + options.get(version) + "'");
        }
    }
    if (options.has("--heap") && !isDecimal(options.get("--heap")) && options.get("--heap") != kAutoHeapSize) {
        return failure("--heap needs a number of megabytes or 'auto', got '" + options.get("--heap") + "'");
    }
    if (options.has("--min-java") && options.has("--max-java") &&
        javaFeatureVersion(options.get("--min-java")) > javaFeatureVersion(options.get("--max-java"))) {
        return failure("--min-java " + options.get("--min-java") + " is above --max-java " + options.get("--max-java") +
                       ": no Java could run the package");
    }
    const std::pair<const char*, const char*> keyed[] = {{"--min-java", varName(VarKey::kMinVer)},
                                                               {"--max-java", varName(VarKey::kMaxVer)}};
    for (const auto& key : keyed) {
        if (options.has(key.first)) lines.push_back({key.second, options.get(key.first)});
    }
    // Without --heap the VM chooses the maximum heap, as under the java command.
    lines.push_back(options.has("--heap") ? VarLine{varName(VarKey::kMx), options.get("--heap")} : written(VarKey::kMx));
    const std::vector<std::string> jvmOptions = options.all("--jvm-option");
    if (!jvmOptions.empty()) {
        const Result<std::string> jop = jvmOptionsText(jvmOptions);
        if (!jop.ok()) return jop.status();
        lines.push_back({varName(VarKey::kJop), *jop});
    }
    std::vector<std::string> arguments;
    for (const std::string& value : options.all("--arguments")) {
        for (const std::string& argument : splitOptionText(value)) arguments.push_back(argument);
    }
    if (!arguments.empty()) {
        const Result<std::string> text = defaultArgumentsText(arguments);
        if (!text.ok()) return text.status();
        lines.push_back({varName(VarKey::kDefaultArgs), *text});
    }
    if (options.has("--private-runtime")) lines.push_back({varName(VarKey::kJvm), options.get("--private-runtime")});
    // A console program started from a prompt or a script leaves the download address in its
    // report instead of opening a browser over the user's work.
    if (options.has("--console")) lines.push_back({varName(VarKey::kBrowser), kBrowserWithBox});
    // The launcher looks beyond the legacy registry key only when asked to, so
    // packages made before keep their behaviour; new ones ask by default.
    if (!options.has("--legacy-discovery")) lines.push_back(written(VarKey::kRuntimeSearch));
    if (options.has("--download-url")) {
        const std::string url = options.get("--download-url");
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
    if (!options.has("--no-app-cache")) {
        lines.push_back(written(VarKey::kAppCache));
        lines.push_back(written(VarKey::kVmClassPath));
    }
    for (const std::string& var : options.all("--var")) {
        const size_t eq = var.find('=');
        if (eq == std::string::npos) return failure("--var needs KEY=VALUE, got '" + var + "'");
        lines.push_back({var.substr(0, eq), var.substr(eq + 1)});
    }
    return makeVarsText(lines);
}

// A --min-java above 8 with the built-in download page sends users to a runtime
// the package will refuse.
bool needsOwnDownloadPage(const Options& options) {
    if (!options.has("--min-java") || options.has("--download-url")) return false;
    return javaFeatureVersion(options.get("--min-java")) > 8;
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
        if (option.first != "--jar" && option.first != "--file") continue;
        plan.files.push_back(splitSource(option.second));
        if (option.first == "--jar") jars.push_back(plan.files.back());
    }
    for (const Source& jar : jars) plan.jarDests.push_back(jar.dest);
    // Every text the package carries is UTF-8; the launcher gives it to Java as such.
    if (Status name = notUtf8("--name", options.get("--name")); !name.ok()) return name;
    for (const Source& file : plan.files) {
        if (Status dest = notUtf8("file destination '" + file.dest + "'", file.dest); !dest.ok()) return dest;
    }
    const Result<std::string> vars = varsFromOptions(options, jars);
    if (!vars.ok()) return vars.status();
    plan.varsText = *vars;
    plan.exeName = options.has("--exe-name") ? options.get("--exe-name") : baseName(options.get("--out"));
    if (Status name = checkStampName("--name", options.get("--name")); !name.ok()) return name;
    if (Status exe = checkStampName("executable name", plan.exeName); !exe.ok()) return exe;
    const std::string installerDest = options.has("--installer") ? baseName(options.get("--installer")) : "";
    if (Status dests = checkAllDestinations(plan.files, installerDest); !dests.ok()) return dests;
    if (!options.has("--stub")) plan.target = options.has("--target") ? options.get("--target") : stubs::hostTarget();
    if (options.has("--app-version") && !appVersionNumbers(options.get("--app-version"))) {
        return failure("--app-version needs one to four numbers up to 65535, such as 1.2, 1.2.3.4 or v1.2.3-beta, "
                       "got '" + options.get("--app-version") + "'");
    }
    if (options.has("--execution-level") && !win::isExecutionLevel(options.get("--execution-level"))) {
        return failure("--execution-level needs asInvoker, highestAvailable or requireAdministrator, got '" +
                       options.get("--execution-level") + "'");
    }
    for (const char* text : {"--name", "--vendor", "--description", "--copyright"}) {
        if (!win::utf16(options.get(text))) return failure(std::string(text) + " is not valid UTF-8");
    }
    return {};
}

// The version information a Windows package shows in its file properties.
win::VersionInfo versionInfo(const Options& options, const Plan& plan) {
    win::VersionInfo info;
    const std::string version = options.get("--app-version");
    if (const auto numbers = appVersionNumbers(version)) info.fileVersion = info.productVersion = *numbers;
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
Status editWindowsStub(const Options& options, const Plan& plan, Bytes& stub) {
    if (!pe::looksLikePe(stub)) {
        for (const char* option : kWindowsOptions) {
            if (options.has(option)) {
                return failure(std::string(option) + " applies to Windows launchers; " +
                               (plan.target.empty() ? "'" + options.get("--stub") + "' is not one"
                                                    : "the " + plan.target + " launcher is not one"));
            }
        }
        return {};
    }
    win::WindowsOptions windows;
    if (options.has("--icon")) {
        Result<Bytes> icon = readWholeFile(options.get("--icon"));
        if (!icon.ok()) return icon.status();
        windows.icon = std::move(*icon);
    }
    windows.version = versionInfo(options, plan);
    if (options.has("--execution-level")) windows.executionLevel = options.get("--execution-level");
    windows.console = options.has("--console");
    return win::applyWindowsOptions(stub, windows);
}

// --runtime DIR, or --jlink MODULES made into a runtime beside the output first.
Status readRuntime(const Options& options, PackageSpec& spec) {
    if (options.has("--runtime") && options.has("--jlink")) return failure("give --runtime or --jlink, not both");
    if (options.has("--jlink-jdk") && !options.has("--jlink")) return failure("--jlink-jdk goes with --jlink");
    std::string dir = options.get("--runtime");
    if (options.has("--jlink")) {
        dir = options.get("--out") + ".runtime";
        const Status linked = runJlink(options.get("--jlink"), dir, options.get("--jlink-jdk"), stubPlatform(spec.stub),
                                       splitOptionText(options.get("--jlink-options")));
        if (!linked.ok()) return linked;
    }
    if (dir.empty()) return {};
    std::string copy;
    const std::string read = options.has("--runtime") ? withSharingArchive(dir, &copy) : dir;
    spec.runtimeImage.emplace();
    size_t files = 0;
    const Status readImage = readRuntimeImage(read, *spec.runtimeImage, &files);
    if (!copy.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(copy, ec);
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

// A Linux executable named .exe, or a Windows one without .exe (which Windows runs only
// under its full name from a prompt, and Explorer not at all), is a mistake.
Status checkOutputName(const std::string& out, const Bytes& stub) {
    const bool elf = stub.size() >= 4 && stub[0] == 0x7F && stub[1] == 'E' && stub[2] == 'L' && stub[3] == 'F';
    if (elf && hasExeSuffix(out)) {
        return failure("--out '" + out +
                       "' ends in .exe, but the launcher makes a Linux executable; use --target windows-x64 for "
                       "Windows");
    }
    if (pe::looksLikePe(stub) && !hasExeSuffix(out)) {
        return failure("--out '" + out + "' needs a name ending in .exe: the launcher makes a Windows executable");
    }
    return {};
}

void tell(const Options& options, const Plan& plan, const PackageSpec& spec) {
    if (plan.target.empty()) {
        std::printf("launcher: %s (%zu bytes)\n", options.get("--stub").c_str(), spec.stub.size());
    } else {
        std::printf("launcher: the carried %s one (%zu bytes after its Windows resources)\n", plan.target.c_str(),
                    spec.stub.size());
    }
    std::printf("main class: %s%s\n", options.get("--main").c_str(),
                options.inputs.mainClass == options.get("--main") && options.has("--main-jar")
                    ? (" (from the manifest of " + options.get("--main-jar") + ")").c_str()
                    : "");
    for (const Source& file : plan.files) {
        const bool jar = std::find(plan.jarDests.begin(), plan.jarDests.end(), file.dest) != plan.jarDests.end();
        std::printf("%s %s -> %s\n", jar ? "class path:" : "file:", file.path.c_str(), file.dest.c_str());
    }
    for (const std::string& jar : options.all("--embed-jar")) std::printf("embedded jar: %s\n", jar.c_str());
    std::printf("boot class: %s (%zu bytes)\n", options.has("--boot") ? options.get("--boot").c_str() : "carried",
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
        if (Status stub = readInto(options.get("--stub"), spec.stub); !stub.ok()) return stub;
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
    for (const std::string& jar : options.all("--embed-jar")) {
        spec.zJars.emplace_back();
        if (Status read = readInto(jar, spec.zJars.back()); !read.ok()) return read;
    }
    spec.bootClass.emplace();
    if (options.has("--boot")) {
        if (Status read = readInto(options.get("--boot"), *spec.bootClass); !read.ok()) return read;
    } else {
        const stubs::Carried& boot = stubs::bootClass();
        if (boot.size == 0) return failure("carrier-pack was built without the boot class; pass --boot FILE");
        spec.bootClass->assign(boot.data, boot.data + boot.size);
    }
    if (options.has("--installer")) {
        spec.installer = FileEntry{baseName(options.get("--installer")), {}};
        if (Status read = readInto(options.get("--installer"), spec.installer->data); !read.ok()) return read;
    }
    return readRuntime(options, spec);
}

// An embedded jar has no file of its own: its classes report the executable as their code
// source, and their resource URLs are no jar: URLs. Code that finds a jar file that way, to open
// or list it, fails when its jar is embedded; the warning names the jar and what to do. It does
// not change the layout: such code may never run (a diagnostics page, a completer), and the jar
// it opens may be another one (a class scanner reads the jars it scans).
// With the application cache, embedded jars are files of the class path served by the VM's own
// loader, and such code finds them as it would under java -cp: the warning is for packages without it.
void warnOfJarLocatingCode(const Options& options, const PackageSpec& spec) {
    if (!options.has("--no-app-cache")) return;
    const std::vector<std::string> embedded = options.all("--embed-jar");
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

}  // namespace

int runBuild(const std::vector<std::string>& args) {
    Options options;
    Plan plan;
    if (Status parsed = parseOptions(args, options); !parsed.ok()) return fail(kUsageError, parsed.error());
    if (options.has("--main-jar") || options.has("--input")) {
        Result<AppInputs> inputs = readAppInputs(options.get("--main-jar"), options.get("--input"));
        if (!inputs.ok()) return fail(kFailure, inputs.error());
        options.inputs = std::move(*inputs);
        for (const std::string& warning : options.inputs.warnings) {
            std::fprintf(stderr, "carrier-pack: warning: %s\n", warning.c_str());
        }
        if (!options.has("--main")) {
            if (options.inputs.mainClass.empty()) {
                return fail(kUsageError, "--main-jar: '" + options.get("--main-jar") +
                                             "' names no Main-Class in its manifest; give --main CLASS");
            }
            options.single["--main"] = options.inputs.mainClass;
        }
    }
    if (!options.has("--name")) options.single["--name"] = defaultName(options.get("--out"));
    if (Status planned = makePlan(options, plan); !planned.ok()) return fail(kUsageError, planned.error());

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
    if (Status read = readInputs(options, plan, spec); !read.ok()) return fail(kFailure, read.error());
    if (Status named = checkOutputName(options.get("--out"), spec.stub); !named.ok())
        return fail(kUsageError, named.error());
    if (options.has("--verbose")) tell(options, plan, spec);
    if (!options.has("--no-check")) {
        std::vector<const Bytes*> jars;
        for (const std::string& dest : plan.jarDests) {
            for (const FileEntry& file : spec.files) {
                if (file.path == dest) jars.push_back(&file.data);
            }
        }
        for (const Bytes& jar : spec.zJars) jars.push_back(&jar);
        if (Status main = checkMainClass(options.get("--main"), jars, spec.files); !main.ok())
            return fail(kFailure, main.error());
    }
    warnOfJarLocatingCode(options, spec);
    const Result<Bytes> built = buildPackage(spec);
    if (!built.ok()) return fail(kFailure, built.error());
    const std::string out = options.get("--out");
    if (Status written = writeExecutable(out, *built); !written.ok()) return fail(kFailure, written.error());
    std::printf("wrote %s (%zu bytes)\n", out.c_str(), built->size());
    return 0;
}

}  // namespace carrier::pack::cli
