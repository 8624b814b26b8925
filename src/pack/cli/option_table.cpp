#include "pack/cli/option_table.h"

#include <algorithm>
#include <sstream>

namespace carrier::pack::cli {

namespace {

constexpr Targets kAll = Targets::kAll;
constexpr Targets kWin = Targets::kWindows;

// In the order --help shows them.
const std::vector<OptionSpec> kTable = {
    {Opt::kTarget, "--target", "", Value::kWords, "KIND", false, kAll, "linux-x64 linux-arm64 windows-x64 windows-x86",
     "What to build:",
     "the system the executable runs on: linux-x64, linux-arm64,\n"
     "windows-x64 or windows-x86 (default: the one carrier-pack runs on)"},
    {Opt::kStub, "--stub", "", Value::kFile, "FILE", false, kAll, "", nullptr,
     "a launcher of your own to start from instead of a carried one"},
    {Opt::kName, "--name", "-n", Value::kText, "APP", false, kAll, "", nullptr,
     "the application's name, shown in messages (at most 67 bytes in\n"
     "UTF-8; default: the name of --out without .exe)"},
    {Opt::kMain, "--main", "--main-class", Value::kText, "CLASS", false, kAll, "", nullptr,
     "the class whose main method starts the application"},
    {Opt::kOut, "--out", "", Value::kFile, "FILE", false, kAll, "", nullptr,
     "where to write the executable (with .exe for Windows)"},
    {Opt::kDest, "--dest", "", Value::kFolder, "DIR", false, kAll, "", nullptr,
     "instead of --out: the folder to write the executable into, named\n"
     "after the application (made when missing)"},
    {Opt::kExeName, "--exe-name", "", Value::kText, "NAME", false, kAll, "", nullptr,
     "the file name messages give the executable (default: that of --out)"},

    {Opt::kMainJar, "--main-jar", "", Value::kFile, "FILE", false, kAll, "", "The application's files:",
     "the main jar: the main class (unless --main) and the jars of the\n"
     "Class-Path come from its manifest; with --input, FILE is\n"
     "relative to that folder"},
    {Opt::kInput, "--input", "", Value::kFolder, "DIR", false, kAll, "", nullptr,
     "every file under DIR, at the same place beside the jars; the jars\n"
     "among them go on the class path after the main jar"},
    {Opt::kJar, "--jar", "", Value::kFile, "FILE[=DEST]", true, kAll, "", nullptr,
     "a jar for the class path, unpacked to DEST (default: its own name)"},
    {Opt::kFile, "--file", "", Value::kFile, "SRC[=DEST]", true, kAll, "", nullptr,
     "any other file to unpack next to the jars"},
    {Opt::kEmbedJar, "--embed-jar", "", Value::kFile, "FILE", true, kAll, "", nullptr,
     "a jar read in place, without unpacking it"},
    {Opt::kSpringBootLayout, "--spring-boot-layout", "", Value::kWords, "HOW", false, kAll, "extract embed jar", nullptr,
     "a Spring Boot jar as --main-jar: extract (the default) lays it out\n"
     "as Spring Boot's jarmode tools extract it, its classes and libraries\n"
     "as jars of the class path; embed does so with embedded jars; jar\n"
     "keeps it whole, for Spring Boot's own loader"},
    {Opt::kInstaller, "--installer", "", Value::kFile, "FILE", false, kAll, "", nullptr,
     "a Java installer to run when no suitable Java is found"},

    {Opt::kMinJava, "--min-java", "", Value::kText, "VERSION", false, kAll, "", "Java:",
     "the oldest Java the application runs on, such as 1.8 or 17"},
    {Opt::kMaxJava, "--max-java", "", Value::kText, "VERSION", false, kAll, "", nullptr,
     "the newest Java the application runs on"},
    {Opt::kHeap, "--heap", "", Value::kText, "MB|auto", false, kAll, "", nullptr,
     "the most memory Java may use for objects, in megabytes;\n"
     "auto (the default) leaves it to Java, as the java command does"},
    {Opt::kJvmOption, "--jvm-option", "--java-options", Value::kText, "OPTION", true, kAll, "", nullptr,
     "an option for Java itself, such as -Xss2m, passed whole\n"
     "(repeatable, at most 95)"},
    {Opt::kPrivateRuntime, "--private-runtime", "", Value::kText, "PATH", false, kAll, "", nullptr,
     "use the Java shipped with the application: its JVM library,\n"
     "relative to the executable's folder"},
    {Opt::kRuntime, "--runtime", "", Value::kFolder, "DIR", false, kAll, "", nullptr,
     "carry this Java runtime (a jlink image or a JDK folder); it is\n"
     "unpacked once per user and used ahead of any installed Java"},
    {Opt::kJlink, "--jlink", "", Value::kText, "MODULES", false, kAll, "", nullptr,
     "make that runtime with the JDK's jlink first (for example\n"
     "java.base,java.sql); the image is left beside --out"},
    {Opt::kJlinkJdk, "--jlink-jdk", "", Value::kFolder, "DIR", false, kAll, "", nullptr,
     "make it of that JDK's jmods, for another platform (a Windows\n"
     "JDK for a Windows launcher); a JDK of the same version here\n"
     "(JAVA_HOME, PATH or /usr/lib/jvm) links it"},
    {Opt::kJlinkOptions, "--jlink-options", "", Value::kText, "OPTIONS", false, kAll, "", nullptr,
     "the options jlink gets instead of --strip-debug --no-man-pages\n"
     "--no-header-files --compress=2"},
    {Opt::kArguments, "--arguments", "", Value::kText, "ARGS", true, kAll, "", nullptr,
     "arguments main gets when the executable is started without any\n"
     "(repeatable; split at blanks, quotes keep blanks)"},
    {Opt::kVar, "--var", "", Value::kText, "KEY=VALUE", true, kAll, "", nullptr,
     "a setting for the launcher that has no option of its own (repeatable)"},

    {Opt::kIcon, "--icon", "", Value::kFile, "FILE.ico", false, kWin, "", "Windows executables only:",
     "the icon Explorer and the taskbar show (every size in the file)"},
    {Opt::kAppVersion, "--app-version", "", Value::kText, "VERSION", false, kWin, "", nullptr,
     "the version in the file's properties, such as 1.2, 1.2.3.4 or\n"
     "v1.2.3-beta"},
    {Opt::kVendor, "--vendor", "", Value::kText, "TEXT", false, kWin, "", nullptr,
     "the company named in the file's properties"},
    {Opt::kDescription, "--description", "", Value::kText, "TEXT", false, kWin, "", nullptr,
     "the file description (default: the application's name)"},
    {Opt::kCopyright, "--copyright", "", Value::kText, "TEXT", false, kWin, "", nullptr,
     "the copyright notice in the file's properties"},
    {Opt::kExecutionLevel, "--execution-level", "", Value::kWords, "LEVEL", false, kWin,
     "asInvoker highestAvailable requireAdministrator", nullptr,
     "the rights Windows asks the user for at each start:\n"
     "asInvoker (the default: none), highestAvailable, or\n"
     "requireAdministrator"},
    {Opt::kConsole, "--console", "--win-console", Value::kNone, "", false, kWin, "", nullptr,
     "a console program: started from a command prompt it prints\n"
     "there, and the prompt waits for it and gets its exit status"},

    {Opt::kBoot, "--boot", "", Value::kFile, "FILE", false, kAll, "", "",
     "the launcher's Java part (default: the one built with carrier-pack)"},
    {Opt::kNoCheck, "--no-check", "", Value::kNone, "", false, kAll, "", nullptr,
     "do not check that the main class is in the packed jars\n"
     "and has a public static void main(String[])"},
    {Opt::kDownloadUrl, "--download-url", "", Value::kText, "URL", false, kAll, "", nullptr,
     "the page the launcher sends users to for a runtime\n"
     "(default: the built-in Java download page)"},
    {Opt::kLegacyDiscovery, "--legacy-discovery", "", Value::kNone, "", false, kAll, "", nullptr,
     "look for Java only under the legacy registry key"},
    {Opt::kNoAppCache, "--no-app-cache", "", Value::kNone, "", false, kAll, "", nullptr,
     "write the jars into the run's folder at every start instead of\n"
     "keeping them, and an archive of their classes, in the user's cache"},
    {Opt::kVerbose, "--verbose", "", Value::kNone, "", false, kAll, "", nullptr,
     "tell what goes into the package"},
};

std::vector<std::string> words(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

const std::vector<OptionSpec>& optionTable() { return kTable; }

const OptionSpec& optionSpec(Opt id) {
    return *std::find_if(kTable.begin(), kTable.end(), [id](const OptionSpec& spec) { return spec.id == id; });
}

const OptionSpec* findOption(const std::string& spelling) {
    for (const OptionSpec& spec : kTable) {
        if (spelling == spec.name) return &spec;
        for (const std::string& alias : words(spec.aliases)) {
            if (spelling == alias) return &spec;
        }
    }
    return nullptr;
}

std::string nearestOption(const std::string& unknown) {
    // Words jpackage users type whose meaning is near one of these options.
    static const std::pair<const char*, const char*> kNear[] = {
        {"--type", "--target"},        {"-t", "--target"},           {"--module-path", "--jar"},
        {"--add-modules", "--jlink"},  {"--runtime-image", "--runtime"}, {"--resource-dir", "--file"},
        {"--jlink-jdk-home", "--jlink-jdk"}, {"-d", "--dest"},       {"-i", "--input"},
    };
    for (const auto& near : kNear) {
        if (unknown == near.first) return near.second;
    }
    std::string best;
    size_t bestDistance = 0;
    for (const OptionSpec& spec : kTable) {
        std::vector<std::string> spellings = words(spec.aliases);
        spellings.insert(spellings.begin(), spec.name);
        for (const std::string& spelling : spellings) {
            const size_t distance = editDistance(unknown, spelling);
            if (best.empty() || distance < bestDistance) {
                best = spec.name;
                bestDistance = distance;
            }
        }
        // An unknown word that holds a known name ("--out-file") or is held by one ("--exe").
        const std::string bare = unknown.substr(unknown.find_first_not_of('-') == std::string::npos
                                                    ? unknown.size()
                                                    : unknown.find_first_not_of('-'));
        if (bare.size() >= 3 && std::string(spec.name).find(bare) != std::string::npos && bestDistance > 2) {
            best = spec.name;
            bestDistance = 2;
        }
    }
    // Only a near one helps: at most a third of the word changed.
    return bestDistance <= std::max<size_t>(2, unknown.size() / 3) ? best : std::string();
}

std::string optionsHelp() {
    std::string text;
    for (const OptionSpec& spec : kTable) {
        if (spec.group != nullptr) text += std::string("\n") + spec.group + (spec.group[0] != '\0' ? "\n" : "");
        std::string left = std::string("  ") + spec.name;
        if (spec.valueName[0] != '\0') left += std::string(" ") + spec.valueName;
        left.resize(std::max<size_t>(left.size(), 25), ' ');
        std::istringstream lines(spec.help);
        bool first = true;
        for (std::string line; std::getline(lines, line); first = false) {
            text += (first ? left : std::string(25, ' ')) + " " + line + "\n";
        }
    }
    text += "\nThe words of jpackage are taken too:";
    size_t column = 36;
    for (const OptionSpec& spec : kTable) {
        for (const std::string& alias : words(spec.aliases)) {
            const std::string item = " " + alias + " (" + spec.name + ")";
            if (column + item.size() > 88) {
                text += "\n ";
                column = 1;
            }
            text += item;
            column += item.size();
        }
    }
    return text + ".\n";
}

std::string bashCompletion() {
    std::string all = "build inspect --help --version version";
    std::string options, files, folders, cases;
    for (const OptionSpec& spec : kTable) {
        std::vector<std::string> spellings = words(spec.aliases);
        spellings.insert(spellings.begin(), spec.name);
        for (const std::string& spelling : spellings) {
            options += (options.empty() ? "" : " ") + spelling;
            if (spec.value == Value::kFile) files += (files.empty() ? "" : "|") + spelling;
            if (spec.value == Value::kFolder) folders += (folders.empty() ? "" : "|") + spelling;
            if (spec.value == Value::kWords) {
                cases += "        " + spelling + ") COMPREPLY=($(compgen -W '" + spec.words + "' -- \"$cur\")); return ;;\n";
            }
            if (spec.value == Value::kText) cases += "        " + spelling + ") return ;;\n";
        }
    }
    return "# bash completion for carrier-pack, made by carrier-pack from its table of options\n"
           "_carrier_pack() {\n"
           "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
           "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
           "        COMPREPLY=($(compgen -W '" + all + "' -- \"$cur\")); return\n"
           "    fi\n"
           "    case \"$prev\" in\n"
           "        " + files + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
           "        " + folders + ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n" +
           cases +
           "    esac\n"
           "    if [ \"${COMP_WORDS[1]}\" = build ] && [[ \"$cur\" == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '" + options + "' -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -F _carrier_pack carrier-pack carrier-pack.exe\n";
}

namespace {

// Each spelling of an option: its name, then its aliases.
std::vector<std::string> spellingsOf(const OptionSpec& spec) {
    std::vector<std::string> spellings = words(spec.aliases);
    spellings.insert(spellings.begin(), spec.name);
    return spellings;
}

// A text inside single quotes of a shell script, the quote itself closed and reopened.
std::string singleQuoted(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
}

// The description _arguments shows for an option: its help text on one line, brackets and
// colons escaped.
std::string zshDescription(const OptionSpec& spec) {
    std::string out;
    for (const char c : std::string(spec.help)) {
        if (c == '\n') {
            out += ' ';
        } else {
            if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
            out += c;
        }
    }
    return singleQuoted(out);
}

// Text for roff: backslashes kept, a hyphen that starts a word ("--out", "-Xss2m") is a minus
// sign, and a line never starts with a control character.
std::string roff(const std::string& text) {
    std::string out;
    bool dashes = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && (dashes || i == 0 || std::string(" (/|\"\n").find(text[i - 1]) != std::string::npos)) {
            out += "\\-";
            dashes = true;
            continue;
        } else {
            out += c;
        }
        dashes = false;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

std::string zshCompletion() {
    std::string specs;
    for (const OptionSpec& spec : kTable) {
        const std::vector<std::string> spellings = spellingsOf(spec);
        std::string exclusive;
        for (const std::string& spelling : spellings) exclusive += (exclusive.empty() ? "" : " ") + spelling;
        std::string value;
        const std::string message = singleQuoted(spec.valueName);
        switch (spec.value) {
            case Value::kNone: break;
            case Value::kText: value = ":" + message + ": "; break;
            case Value::kFile: value = ":" + message + ":_files"; break;
            case Value::kFolder: value = ":" + message + ":_files -/"; break;
            case Value::kWords: value = ":" + message + ":(" + spec.words + ")"; break;
        }
        for (const std::string& spelling : spellings) {
            // A repeatable option may come again; the others not, nor under another spelling.
            specs += "        '" + (spec.repeatable ? "*" + spelling : "(" + exclusive + ")" + spelling) + "[" +
                     zshDescription(spec) + "]" + value + "' \\\n";
        }
    }
    return "#compdef carrier-pack carrier-pack.exe\n"
           "# zsh completion for carrier-pack, made by carrier-pack from its table of options\n"
           "\n"
           "_carrier-pack() {\n"
           "    if (( CURRENT == 2 )); then\n"
           "        compadd -- build inspect completion --help --version version\n"
           "        return\n"
           "    fi\n"
           "    case $words[2] in\n"
           "    build)\n"
           "        shift words; (( CURRENT-- ))\n"
           "        _arguments -S \\\n" +
           specs +
           "        '*:file:_files'\n"
           "        ;;\n"
           "    inspect) _files ;;\n"
           "    completion) (( CURRENT == 3 )) && compadd -- bash zsh ;;\n"
           "    esac\n"
           "}\n"
           "\n"
           "_carrier-pack \"$@\"\n";
}

std::string manOptions() {
    std::string text;
    for (const OptionSpec& spec : kTable) {
        if (spec.group != nullptr) {
            std::string heading = spec.group[0] != '\0' ? spec.group : "Other options:";
            if (heading.back() == ':') heading.pop_back();
            text += ".SS \"" + heading + "\"\n";
        }
        std::string item;
        for (const std::string& spelling : spellingsOf(spec)) {
            item += std::string(item.empty() ? "" : ", ") + "\\fB" + roff(spelling) + "\\fR";
            if (spec.valueName[0] != '\0') item += " \\fI" + roff(spec.valueName) + "\\fR";
        }
        text += ".TP\n" + item + "\n";
        std::istringstream lines(spec.help);
        for (std::string line; std::getline(lines, line);) text += roff(line) + "\n";
    }
    text += ".PP\njpackage's words are taken too:";
    std::string list;
    for (const OptionSpec& spec : kTable) {
        for (const std::string& alias : words(spec.aliases)) {
            list += std::string(list.empty() ? "" : ",") + "\n\\fB" + roff(alias) + "\\fR for \\fB" + roff(spec.name) +
                    "\\fR";
        }
    }
    return text + list + ".\n";
}

}  // namespace carrier::pack::cli
