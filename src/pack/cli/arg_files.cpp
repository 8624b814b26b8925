// @FILE arguments: long package descriptions are easier kept in a file than on one
// command line, as javac and jpackage users are used to.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "pack/cli/cli.h"
#include "platform/utf8.h"

namespace carrier::pack::cli {

namespace {

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string unquoted(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

void addLine(const std::string& line, std::vector<std::string>& out) {
    const size_t space = line.find_first_of(" \t");
    const size_t eq = line.find('=');
    // "--option value"; "--option=value" and anything else stay one argument.
    if (line.rfind("--", 0) == 0 && space != std::string::npos && (eq == std::string::npos || eq > space)) {
        out.push_back(line.substr(0, space));
        out.push_back(unquoted(trimmed(line.substr(space))));
    } else {
        out.push_back(unquoted(line));
    }
}

// The file's text as UTF-8. Windows editors and PowerShell write UTF-8 with a byte-order
// mark, and UTF-16 (always with one); the mark is no part of the first option.
bool optionText(const Bytes& data, std::string& text) {
    const auto starts = [&](std::initializer_list<uint8_t> mark) {
        return data.size() >= mark.size() && std::equal(mark.begin(), mark.end(), data.begin());
    };
    if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
        const bool little = data[0] == 0xFF;
        if (data.size() % 2 != 0) return false;
        std::u16string units;
        for (size_t i = 2; i + 1 < data.size(); i += 2) {
            units += static_cast<char16_t>(little ? data[i] | (data[i + 1] << 8) : (data[i] << 8) | data[i + 1]);
        }
        text = plat::utf16ToUtf8(units.data(), units.size());
    } else {
        text.assign(data.begin() + (starts({0xEF, 0xBB, 0xBF}) ? 3 : 0), data.end());
    }
    return text.find('\0') == std::string::npos;
}

}  // namespace

Result<std::vector<std::string>> expandArgumentFiles(const std::vector<std::string>& args) {
    std::vector<std::string> expanded;
    for (const std::string& arg : args) {
        if (arg.size() < 2 || arg[0] != '@') {
            expanded.push_back(arg);
            continue;
        }
        const Result<Bytes> data = readWholeFile(arg.substr(1));
        if (!data.ok()) return data.status();
        std::string text;
        if (!optionText(*data, text))
            return failure("'" + arg.substr(1) +
                           "' is not a text file of options (UTF-8 or UTF-16 with a byte-order mark)");
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = trimmed(text.substr(start, end - start));
            if (!line.empty() && line[0] != '#') addLine(line, expanded);
            start = end + 1;
        }
    }
    return expanded;
}

}  // namespace carrier::pack::cli
