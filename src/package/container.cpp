/*
 * Maps the launcher's own file, checks its length against the stamped values, then walks its
 * sections and fills a SectionTable whose entries point into the mapping. scanSections drives the
 * walk and hands each section to storeSection; a fault becomes an error for the caller. Payloads
 * of uncheckedKind are not verified in that walk but by PayloadCheck, which reads the filled
 * table, so start comes after a successful container check and finish gives the verdict.
 */
#include "package/container.h"

#include "package/launcher_stamp.h"
#include "package/format.h"
#include "platform/files.h"
#include "support/debug_log.h"
#include "support/error.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

void storeSection(void* context, int32_t index, int32_t offset) {
    auto* table = static_cast<SectionTable*>(context);
    // More sections than expected are counted but not stored.
    if (index < table->capacity) table->entries[index] = ExeSection{table->view + offset};
}

}  // namespace

Error checkContainerView(const uint8_t* view, int32_t length, int32_t expectedCount, int32_t minimumLength,
                         const char* exeName, SectionTable* table, char uncheckedKind) {
    // Runs before view is read or memory is allocated: a null view comes with length -1 and leaves
    // as Unmapped, and expectedCount is at least 1 and bounded when it sizes the table.
    switch (checkLengthAndStamp(length, expectedCount, minimumLength)) {
        case ContainerFault::Unmapped:
            return makeError(msg::kMapFailed, exeName);
        case ContainerFault::Truncated:
            return makeError(msg::kTruncated, exeName);
        case ContainerFault::CountOutOfRange:
            return makeError(msg::kSectionCount, static_cast<int>(expectedCount));
        default:
            break;
    }
    // storeSection uses view, capacity and entries during the scan, so all three are set before
    // it.
    table->view = view;
    table->capacity = expectedCount;
    table->found = 0;
    table->entries = static_cast<ExeSection*>(trackedAlloc(static_cast<int32_t>(sizeof(ExeSection)) * expectedCount));
    const SectionScan scan = scanSections(view, length, expectedCount, storeSection, table, uncheckedKind);
    table->found = scan.found;
    // The signature check carries the code the section walk found.
    if (scan.fault == ContainerFault::PayloadCheck)
        return makeError(Message{static_cast<int32_t>(scan.fault), msg::kSignatureCheckFormat});
    if (scan.fault == ContainerFault::CountMismatch)
        return makeError(msg::kSectionsFound, static_cast<int>(expectedCount), exeName, static_cast<int>(scan.found));
    return Error{};
}

Error checkContainer(const char* path, const char* exeName, plat::MappedFile* file, SectionTable* table,
                     char uncheckedKind) {
    const uint8_t* view = nullptr;
    // Stays -1 when the file cannot be opened or is too large, which checkLengthAndStamp reports
    // as Unmapped.
    int32_t length = -1;
    if (file->open(path)) {
        view = file->data();
        length = file->length();
    } else if (file->tooLarge()) {
        // Lengths are signed 32-bit values: a larger file is refused whole.
        debugLog("exe.too.large=%s", path);
    }
    debugLog("exe.mapped.length=%d", static_cast<int>(length));
    return checkContainerView(view, length, stampedSectionCount(), stampedMinimumLength(), exeName, table,
                              uncheckedKind);
}

void PayloadCheck::start(const SectionTable* table, char kind) {
    // The fields are set before the worker starts, because run reads them on the other thread.
    table_ = table;
    kind_ = kind;
    passed_ = true;
    if (!worker_.start(run, this)) run(this);
}

unsigned PayloadCheck::run(void* self) {
    auto* check = static_cast<PayloadCheck*>(self);
    const SectionTable& table = *check->table_;
    // found also counts sections that were not stored, so capacity has to bound the loop too.
    for (int32_t i = 0; i < table.found && i < table.capacity; ++i) {
        const ExeSection& section = table.entries[i];
        if (section.kind() == check->kind_ && !payloadVerified(section.header)) check->passed_ = false;
    }
    return 0;
}

Error PayloadCheck::finish() {
    // passed_ is a plain bool written by the worker, so it is read only after the join.
    worker_.join();
    if (passed_) return Error{};
    return makeError(Message{static_cast<int32_t>(ContainerFault::PayloadCheck), msg::kSignatureCheckFormat});
}

}  // namespace carrier
