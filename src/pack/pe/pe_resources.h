// A Windows executable's resources as a flat list, read from and written to the
// three-level tree (type, name, language) of its resource section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pack/pack.h"
#include "pack/pe/pe_image.h"

namespace carrier::pack::pe {

constexpr uint16_t kTypeIcon = 3;
constexpr uint16_t kTypeGroupIcon = 14;
constexpr uint16_t kTypeVersion = 16;
constexpr uint16_t kTypeManifest = 24;

// A value that many holders share: a tree may name one piece of data or one name
// from any number of entries, and each is held once however often it is named.
// Empty when nothing is held; compared by content.
template <class T>
class Shared {
public:
    Shared() noexcept : held_(nullptr) {}
    template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                !std::is_same_v<std::decay_t<U>, Shared>>>
    Shared(U&& value) : held_(std::make_shared<const T>(std::forward<U>(value))) {}

    const T& operator*() const { return held_ ? *held_ : none(); }
    const T* operator->() const { return &**this; }
    // What identifies the held value: the same for every copy of this Shared.
    const T* get() const { return held_.get(); }
    explicit operator bool() const { return held_ != nullptr; }
    bool operator==(const Shared& other) const { return held_ == other.held_ || **this == *other; }

private:
    static const T& none() {
        static const T value{};
        return value;
    }
    std::shared_ptr<const T> held_;
};

// A resource type or name: a number, or a text when text holds one.
struct ResourceName {
    uint16_t id = 0;
    Shared<std::u16string> text;
    bool named() const { return static_cast<bool>(text); }
    bool operator==(const ResourceName& other) const {
        return named() == other.named() && (named() ? text == other.text : id == other.id);
    }
};

struct Resource {
    ResourceName type;
    ResourceName name;
    uint16_t language = 0;
    uint32_t codepage = 0;
    Shared<Bytes> data;
};

// Every resource of the image; a failure when the tree is damaged. Each directory
// is read once and each piece of data and each name is held once however many entries
// name it, so time and memory stay in proportion to the file.
Result<std::vector<Resource>> readResources(const Bytes& file, const Image& image);
// The section contents for resources, laid out for a section that starts at sectionRva.
// Data and names held once (the same Shared) are written once. Empty when a directory
// would hold more entries than it can count.
Bytes layoutResources(const std::vector<Resource>& resources, uint32_t sectionRva);
// Writes resources as the image's resource section (see replaceResourceSection).
Status writeResources(Bytes& file, const std::vector<Resource>& resources);

}  // namespace carrier::pack::pe
