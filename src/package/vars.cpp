/*
 * Turns the package's first section into launcher settings and version texts into comparable
 * numbers. readVars copies the section's text, and building PackageVars from that copy runs
 * varLookup for the launcher's keys. Each value found is a separate copy, so later readers never
 * search the text again.
 */
#include "package/vars.h"

#include <cstdio>
#include <cstring>

#include "support/tracked.h"

namespace carrier {

PackageVars::PackageVars(const char* varsText) : text(varsText) {
    // Keys without kReadByLauncher, such as "embedorder", stay nullptr here even when the text has
    // them.
    for (const VarSpec& spec : kVarSchema)
        if ((spec.readers & kReadByLauncher) != 0)
            values[static_cast<size_t>(spec.key)] = varLookup(varsText, spec.name, nullptr);
}

Error readVars(const SectionTable& table, PackageVars* vars, const char** heapSizeText) {
    *vars = PackageVars();
    if (table.found < 1 || table.capacity < 1 || table.entries[0].kind() != 'V') return makeError(msg::kVarsMissing);
    const ExeSection& section = table.entries[0];
    const uint32_t length = section.length();
    const auto* payload = reinterpret_cast<const char*>(section.payload());
    // The payload may have no NUL, so the search stops at the section's length and the whole
    // section is then taken.
    const void* nul = std::memchr(payload, '\0', length);
    const uint32_t n = nul != nullptr ? static_cast<uint32_t>(static_cast<const char*>(nul) - payload) : length;
    char* copy = static_cast<char*>(trackedAlloc(static_cast<int32_t>(n + 1)));
    std::memcpy(copy, payload, n);
    *vars = PackageVars(copy);
    // A heap size already set by the caller wins; otherwise "mx" or its default "256" is used.
    if (*heapSizeText == nullptr) *heapSizeText = vars->valueOrDefault(VarKey::kMx);
    return Error{};
}

Error readVars(const SectionTable& table, char** vars, const char** heapSizeText) {
    PackageVars read;
    // On error read.text is still nullptr, so the caller's pointer is cleared too.
    const Error error = readVars(table, &read, heapSizeText);
    *vars = const_cast<char*>(read.text);
    return error;
}

const char* varLookup(const char* text, const char* name, const char* defaultValue) {
    size_t len = 0;
    const char* value = findVarValue(text, name, &len);
    // A key with an empty value counts as found and gives "", not the default.
    if (value == nullptr) return defaultValue;
    char* copy = static_cast<char*>(trackedAlloc(static_cast<int32_t>(len + 1)));
    std::memcpy(copy, value, len);
    return copy;
}

// Packs four components in base 10000: "1.4" with default 0 gives 1000400000000, with default 9999
// 1000499999999.
VersionKey makeVersionKey(const char* text, int32_t defaultComponent) {
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    size_t p = 0;
    // Unsigned arithmetic: long digit runs and large components wrap instead of
    // overflowing, which keeps the result defined for any input.
    uint64_t key = 0;
    for (int part = 0; part < 4; ++part) {
        while (p < n && !(text[p] >= '0' && text[p] <= '9')) ++p;
        uint32_t component;
        if (p >= n) {
            component = static_cast<uint32_t>(defaultComponent);
        } else {
            component = 0;
            while (p < n && text[p] >= '0' && text[p] <= '9')
                component = component * 10u + static_cast<uint32_t>(text[p++] - '0');
        }
        key = key * 10000u + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(component)));
    }
    return static_cast<VersionKey>(key);
}

}  // namespace carrier
