// The Vars text: one "key=value" line per variable, each ended by a line feed.
#include <set>

#include "pack/pack.h"
#include "platform/utf8.h"

namespace carrier::pack {

namespace {

bool hasLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

Status checkLine(const VarLine& line) {
    if (line.key.empty()) return failure("a Vars key is empty");
    const std::string quoted = "Vars key '" + line.key + "'";
    if (line.key.find('=') != std::string::npos) return failure(quoted + " contains '='");
    if (line.key.size() > kMaxVarKey)
        return failure(quoted + " is " + std::to_string(line.key.size()) +
                       " bytes long; the launcher finds keys of at most " + std::to_string(kMaxVarKey));
    if (hasLineBreakOrNul(line.key)) return failure("a Vars key contains a line break or NUL");
    if (hasLineBreakOrNul(line.value)) return failure(quoted + " has a value with a line break or NUL");
    if (!plat::isUtf8(line.key.data(), line.key.size())) return failure("a Vars key is not UTF-8");
    if (!plat::isUtf8(line.value.data(), line.value.size())) return failure(quoted + " has a value that is not UTF-8");
    return {};
}

}  // namespace

Result<std::string> makeVarsText(const std::vector<VarLine>& lines) {
    std::string text;
    std::vector<size_t> starts;
    std::set<std::string> seen;
    for (const VarLine& line : lines) {
        if (Status problem = checkLine(line); !problem.ok()) return problem;
        if (!seen.insert(line.key).second) return failure("Vars key '" + line.key + "' is given twice");
        starts.push_back(text.size());
        text += line.key + "=" + line.value + "\n";
    }
    // The launcher finds "key=" anywhere in the text, not only at a line's start, so an
    // earlier line holding that text (say "jmx=1" before "mx=2") would win the lookup.
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t length = 0;
        const char* value = findVarValue(text.c_str(), lines[i].key.c_str(), &length);
        if (value != text.c_str() + starts[i] + lines[i].key.size() + 1) {
            return failure("Vars key '" + lines[i].key + "' would be read from an earlier line holding '" +
                           lines[i].key + "='");
        }
    }
    return text;
}

std::string encodeDownloadUrl(const std::string& url) {
    std::string encoded;
    for (const char c : url) {
        if (c == '%')
            encoded += "%25";
        else if (c == '=')
            encoded += "%3D";
        else
            encoded += c;
    }
    return encoded;
}

int javaFeatureVersion(const std::string& version) {
    // The first two runs of digits; "1.x" is the old way of writing x.
    long parts[2] = {0, 0};
    size_t found = 0;
    for (size_t i = 0; i < version.size() && found < 2;) {
        if (version[i] < '0' || version[i] > '9') {
            ++i;
            continue;
        }
        long value = 0;
        while (i < version.size() && version[i] >= '0' && version[i] <= '9') {
            if (value < 100000) value = value * 10 + (version[i] - '0');
            ++i;
        }
        parts[found++] = value;
    }
    return static_cast<int>(parts[0] == 1 && found == 2 ? parts[1] : parts[0]);
}

Result<std::string> jvmOptionsText(const std::vector<std::string>& options) {
    if (options.size() > kMaxJvmOptions) {
        return failure(std::to_string(options.size()) + " JVM options; the launcher passes at most " +
                       std::to_string(kMaxJvmOptions));
    }
    // The launcher splits at spaces; a token that begins with a double quote runs to the
    // next double quote instead. There is no escape character.
    std::string text;
    for (const std::string& option : options) {
        const bool plain = !option.empty() && option[0] != '"' && option.find(' ') == std::string::npos;
        if (!plain && option.find('"') != std::string::npos) {
            return failure("JVM option '" + option +
                           "' cannot be passed: the launcher splits options at spaces and double quotes, "
                           "with no escape");
        }
        if (!text.empty()) text += ' ';
        text += plain ? option : '"' + option + '"';
    }
    return text;
}

}  // namespace carrier::pack
