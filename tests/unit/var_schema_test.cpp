// The table of package variables against its readers: the lookup rule, the launcher's
// PackageVars, the boot class's own lookups and carrier-pack's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "pack/pack.h"
#include "package/var_schema.h"
#include "package/vars.h"

namespace {

using carrier::kVarSchema;
using carrier::PackageVars;
using carrier::VarKey;
using carrier::varName;
using carrier::VarSpec;

std::string readSource(const std::string& relative) {
    std::ifstream in(std::string(CARRIER_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const VarSpec* specNamed(const std::string& name) {
    for (const VarSpec& spec : kVarSchema)
        if (name == spec.name) return &spec;
    return nullptr;
}

// The rule packages rely on, one case per clause: where the value starts, and what
// varLookup, PackageVars and carrier-pack's "read from an earlier line" check make of it.
TEST(VarSchema, LookupRule) {
    const std::string longest(carrier::kMaxVarKeyLength, 'k');
    const std::string tooLong(carrier::kMaxVarKeyLength + 1, 'k');
    const struct {
        std::string text;
        std::string name;
        const char* value;  // nullptr: not found
    } cases[] = {
        {"mx=512\n", "mx", "512"},
        {"jmx=1\nmx=2\n", "mx", "1"},                      // inside a longer name
        {"jop=-Dmx=3\nmx=2\n", "mx", "3"},                 // inside another line's value
        {"mx=1\nmx=2\n", "mx", "1"},                       // the first of two
        {"main=a.B\nmx=", "mx", nullptr},                  // no line feed behind the value
        {"main=a.B\nmx=1", "main", "a.B"},                 // only its own line needs one
        {"execwd=\n", "execwd", ""},                       // empty, yet present
        {"mx=512\r\n", "mx", "512\r"},                     // values are not trimmed
        {"MX=1\n", "mx", nullptr},                         // case counts
        {"mx 1\n", "mx", nullptr},                         // the "=" is part of the key
        {longest + "=v\n", longest, "v"},                  // the longest name found
        {tooLong + "=v\n", tooLong, nullptr},              // one more is never found
        {"", "mx", nullptr},
    };
    for (const auto& c : cases) {
        size_t length = 0;
        const char* at = carrier::findVarValue(c.text.c_str(), c.name.c_str(), &length);
        const std::string label = c.name + " in " + testing::PrintToString(c.text);
        if (c.value == nullptr) {
            EXPECT_EQ(at, nullptr) << label;
            EXPECT_STREQ(carrier::varLookup(c.text.c_str(), c.name.c_str(), "DEF"), "DEF") << label;
        } else {
            ASSERT_NE(at, nullptr) << label;
            EXPECT_EQ(std::string(at, length), c.value) << label;
            EXPECT_STREQ(carrier::varLookup(c.text.c_str(), c.name.c_str(), "DEF"), c.value) << label;
        }
    }
    size_t length = 0;
    EXPECT_EQ(carrier::findVarValue(nullptr, "mx", &length), nullptr);
    static const char kGiven[] = "given";
    EXPECT_EQ(carrier::varLookup(nullptr, "mx", kGiven), kGiven) << "a default comes back as given, not copied";

    // carrier-pack refuses the lines whose key the lookup would find elsewhere.
    const carrier::pack::Result<std::string> inKey = carrier::pack::makeVarsText({{"jmx", "1"}, {"mx", "2"}});
    EXPECT_NE(inKey.error().find("earlier line"), std::string::npos) << inKey.error();
    const carrier::pack::Result<std::string> inValue = carrier::pack::makeVarsText({{"jop", "-Dmx=3"}, {"mx", "2"}});
    EXPECT_NE(inValue.error().find("earlier line"), std::string::npos) << inValue.error();
    const carrier::pack::Result<std::string> later = carrier::pack::makeVarsText({{"mx", "2"}, {"jmx", "1"}});
    EXPECT_EQ(*later, "mx=2\njmx=1\n");
    EXPECT_EQ(later.error(), "");
}

// Every key is read once, with the defaults of the table where the text leaves it out.
TEST(VarSchema, PackageVarsReadEveryLauncherKey) {
    const PackageVars none;
    const PackageVars empty("");
    for (const PackageVars* vars : {&none, &empty}) {
        EXPECT_STREQ(vars->valueOrDefault(VarKey::kMx), "256");
        EXPECT_STREQ(vars->valueOrDefault(VarKey::kMinVer), "1.4");
        EXPECT_STREQ(vars->valueOrDefault(VarKey::kMaxVer), "9999");
        EXPECT_EQ(vars->value(VarKey::kMaxVer), nullptr) << "reports tell an absent maxver apart";
        EXPECT_EQ(vars->valueOrDefault(VarKey::kJop), nullptr);
    }
    std::string text;
    for (const VarSpec& spec : kVarSchema) text += std::string(spec.name) + "=<" + spec.name + ">\n";
    const PackageVars all(text.c_str());
    EXPECT_EQ(all.text, text.c_str()) << "the whole text goes on to the boot class";
    for (const VarSpec& spec : kVarSchema) {
        if ((spec.readers & carrier::kReadByLauncher) != 0) {
            EXPECT_EQ(std::string(all.valueOrDefault(spec.key)), std::string("<") + spec.name + ">") << spec.name;
        } else {
            EXPECT_EQ(all.value(spec.key), nullptr) << spec.name << " is not the launcher's";
        }
    }
    const PackageVars flags("useclasspath=no\nexecwd=\n");
    EXPECT_TRUE(flags.has(VarKey::kUseClassPath)) << "any value makes a key present";
    EXPECT_TRUE(flags.has(VarKey::kExecWd));
    EXPECT_FALSE(flags.has(VarKey::kRuntimeSearch));
}

// No key's name ends with another's, so the substring lookup of one never lands on another's
// line; and the values carrier-pack writes itself are lines it accepts.
TEST(VarSchema, KeysStandApartAndWrittenValuesAreValid) {
    std::vector<carrier::pack::VarLine> written;
    for (const VarSpec& a : kVarSchema) {
        const std::string name = a.name;
        for (const VarSpec& b : kVarSchema) {
            const std::string other = b.name;
            if (name == other) continue;
            const bool endsWith =
                name.size() > other.size() && name.compare(name.size() - other.size(), other.size(), other) == 0;
            EXPECT_FALSE(endsWith) << name << " ends with " << other;
        }
        if (a.written != nullptr) written.push_back({a.name, a.written});
    }
    EXPECT_EQ(carrier::pack::makeVarsText(written).error(), "");
    EXPECT_STREQ(carrier::varSpec(VarKey::kMx).written, "auto");
    EXPECT_EQ(carrier::pack::kMaxJvmOptions, carrier::kMaxJopOptions);
    EXPECT_EQ(carrier::pack::kMaxVarKey, carrier::kMaxVarKeyLength);
}

// The boot class's own lookups, read from its source: each key it asks for is in the table as
// one the boot class reads, and each key the table gives the boot class is asked for there.
TEST(VarSchema, BootClassAsksForTheKeysOfTheTable) {
    const std::string source = readSource("boot/trovalinboot.java");
    ASSERT_FALSE(source.empty());
    // Every call of the form varValue(vars, "key"), blanks allowed between the parts.
    std::set<std::string> asked;
    const auto skipBlanks = [&](size_t at) {
        while (at < source.size() && std::isspace(static_cast<unsigned char>(source[at]))) ++at;
        return at;
    };
    const auto expect = [&](size_t at, const std::string& text) {
        at = skipBlanks(at);
        return source.compare(at, text.size(), text) == 0 ? at + text.size() : std::string::npos;
    };
    for (size_t at = source.find("varValue("); at != std::string::npos; at = source.find("varValue(", at + 1)) {
        size_t next = expect(at + 9, "vars");
        if (next != std::string::npos) next = expect(next, ",");
        if (next != std::string::npos) next = expect(next, "\"");
        if (next == std::string::npos) continue;
        const size_t close = source.find('"', next);
        if (close == std::string::npos || expect(close + 1, ")") == std::string::npos) continue;
        asked.insert(source.substr(next, close - next));
    }
    EXPECT_EQ(asked, (std::set<std::string>{"main", "jars", "embedorder"}));
    for (const std::string& name : asked) {
        const VarSpec* spec = specNamed(name);
        ASSERT_NE(spec, nullptr) << "the boot class reads '" << name << "', which the table lacks";
        EXPECT_NE(spec->readers & carrier::kReadByBootClass, 0) << name;
        EXPECT_EQ(spec->defaultValue, nullptr) << name << ": the boot class takes no default";
    }
    for (const VarSpec& spec : kVarSchema) {
        if ((spec.readers & carrier::kReadByBootClass) != 0) {
            EXPECT_EQ(asked.count(spec.name), 1u) << spec.name << " is given to the boot class, which never asks";
        }
    }
    EXPECT_NE(source.find("Vars key 'main' is missing"), std::string::npos) << "main is required";
}

// The Vars text is read once, by PackageVars: no other code looks a key up in it.
TEST(VarSchema, VarLookupHasOneCaller) {
    const std::filesystem::path src = std::filesystem::path(CARRIER_SOURCE_DIR) / "src";
    std::vector<std::string> calls;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), src).generic_string();
        const std::string text = readSource("src/" + relative);
        for (size_t at = text.find("varLookup("); at != std::string::npos; at = text.find("varLookup(", at + 1))
            calls.push_back(relative);
    }
    std::sort(calls.begin(), calls.end());
    // The declaration, the definition and the one call in PackageVars.
    EXPECT_EQ(calls, (std::vector<std::string>{"package/vars.cpp", "package/vars.cpp", "package/vars.h"}));
}

}  // namespace
