// Spring Boot executable jars given as the main jar. Such a jar holds the application's classes
// under BOOT-INF/classes and its libraries as jars under BOOT-INF/lib, and starts through Spring
// Boot's own loader, which reads the nested jars itself: the VM's class-data archive covers none of
// their classes. Laid out as Spring Boot's `java -Djarmode=tools -jar app.jar extract` does, the
// application class loader reads them instead: the application's classes and resources as a jar
// of their own first on the class path, the libraries after it in the order of the jar's class-path
// index, and Start-Class as the main class.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pack/java/app_inputs.h"
#include "pack/pack.h"

namespace carrier::pack {

// What carrier-pack does with a Spring Boot jar (--spring-boot-layout): lay it out and extract
// its jars (the default), lay it out and embed them, or keep it whole for Spring Boot's loader.
enum class SpringBootLayout { kExtract, kEmbed, kJar };

// The layout a --spring-boot-layout word names ("" is the default); nullopt for another word.
std::optional<SpringBootLayout> springBootLayout(const std::string& word);

// Whether a jar is a Spring Boot executable jar: a Start-Class in its manifest and its classes or
// libraries under the folders the manifest names (BOOT-INF/classes/ and BOOT-INF/lib/ by default).
bool isSpringBootJar(const Bytes& jar, const std::string& manifest);

struct SpringBootParts {
    std::string startClass;
    InputFile application;        // the application's classes and resources, as a jar
    std::vector<InputFile> libs;  // BOOT-INF/lib's jars in class-path order, at lib/NAME beside dest
    std::string note;             // what was done, in a few words
};

// Writes the parts of a Spring Boot jar into a folder of carrier-pack's own that is removed when
// carrier-pack ends; the application jar lands at dest (the main jar's own place). A library whose
// name would leave lib/, and entries that cannot be read, are refused naming the entry.
Result<SpringBootParts> unpackSpringBootJar(const Bytes& jar, const std::string& manifest,
                                            const std::string& shownName, const std::string& dest);

// readAppInputs's step for a main jar (the last of inputs.jars) that may be a Spring Boot jar:
// true when it was laid out, its parts then in inputs.jars (extract) or inputs.embedded (embed)
// and its Start-Class as the main class; false when the jar is another one or is kept whole.
Result<bool> takeSpringBootJar(const Bytes& jar, const std::string& manifest, const std::string& layoutWord,
                               bool withInput, AppInputs& inputs);

}  // namespace carrier::pack
