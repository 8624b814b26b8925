// carrier-pack build's options, in one table: parsing, --help, the man page's options, bash and
// zsh completion, the checks of which options need a Windows launcher and the test that holds the
// Maven plugin to the same names all read it. A new option is one row here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace carrier::pack::cli {

enum class Opt {
    kTarget, kStub, kName, kMain, kOut, kDest, kExeName,
    kMainJar, kInput, kJar, kFile, kEmbedJar, kInstaller, kSpringBootLayout,
    kMinJava, kMaxJava, kHeap, kJvmOption, kPrivateRuntime, kRuntime, kJlink, kJlinkJdk, kJlinkOptions,
    kArguments, kVar,
    kIcon, kAppVersion, kVendor, kDescription, kCopyright, kExecutionLevel, kConsole,
    kBoot, kNoCheck, kDownloadUrl, kLegacyDiscovery, kNoAppCache, kVerbose,
};

// What follows an option: nothing, or a value of this kind (shell completion offers files,
// folders or the words listed).
enum class Value { kNone, kText, kFile, kFolder, kWords };

// The launchers an option applies to.
enum class Targets { kAll, kWindows };

struct OptionSpec {
    Opt id;
    const char* name;        // "--name"
    const char* aliases;     // other spellings, blank-separated (jpackage's words); "" for none
    Value value;
    const char* valueName;   // "FILE" in the help; "" for an option without a value
    bool repeatable;
    Targets targets;
    const char* words;       // for Value::kWords: the values, blank-separated
    const char* group;       // the help's heading this option opens; nullptr: the group goes on
    const char* help;        // the help text, lines joined by '\n'
};

const std::vector<OptionSpec>& optionTable();
const OptionSpec& optionSpec(Opt id);
// The row of a spelling (a name or an alias); nullptr when there is none.
const OptionSpec* findOption(const std::string& spelling);
// The known spelling nearest to an unknown one, or "" when none is near.
std::string nearestOption(const std::string& unknown);

// The options part of --help, in the table's order.
std::string optionsHelp();
// A bash completion script for carrier-pack.
std::string bashCompletion();
// A zsh completion function for carrier-pack (the file _carrier-pack of a zsh fpath folder).
std::string zshCompletion();
// The options part of the man page (roff), in the table's order: each option under its group's
// heading, then the words of jpackage.
std::string manOptions();

}  // namespace carrier::pack::cli
