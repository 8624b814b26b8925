// Package variables (the Vars text) and version keys.
#pragma once

#include <cstdint>

#include "package/container.h"
#include "package/var_schema.h"
#include "support/error.h"

namespace carrier {

using VersionKey = int64_t;

// The Vars text read once: every key of kVarSchema looked up, each value a tracked
// copy, or nullptr where the key is absent (or no text was read). Made from the text,
// also implicitly, so that a text can stand where the variables are asked for.
struct PackageVars {
    const char* text = nullptr;  // the whole text, for the boot class; nullptr when none was read
    const char* values[kVarKeyCount] = {};

    PackageVars() = default;
    PackageVars(const char* varsText);  // NOLINT(google-explicit-constructor)

    const char* value(VarKey key) const { return values[static_cast<size_t>(key)]; }
    bool has(VarKey key) const { return value(key) != nullptr; }
    // The value, or the schema's default when the key is absent.
    const char* valueOrDefault(VarKey key) const { return has(key) ? value(key) : varSpec(key).defaultValue; }
};

// Copies the Vars text out of the first section into *vars, reads its keys, and gives the
// heap size its value from "mx" when no switch set it; error 98 when it is no V section.
Error readVars(const SectionTable& table, PackageVars* vars, const char** heapSizeText);
// The same, keeping only the text.
Error readVars(const SectionTable& table, char** vars, const char** heapSizeText);
// The lookup every package relies on: the first occurrence of "name=" anywhere in the text,
// inside a longer name or another line's value too, up to the next line feed. A new tracked
// text, or defaultValue when the text is none, the name longer than kMaxVarKeyLength, the
// key absent or its line not ended.
const char* varLookup(const char* text, const char* name, const char* defaultValue);
VersionKey makeVersionKey(const char* text, int32_t defaultComponent);

}  // namespace carrier
