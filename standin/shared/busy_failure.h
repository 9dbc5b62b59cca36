// Which failures of a Windows file call are a file another program holds for a moment, to be
// waited out (busy_retry.h), told from the call's error code and what the file's attributes say.
// The codes and attribute bits are Windows' own values (busy_failure_win32.h, which asks the
// system, checks them against its headers), so the rule can be tried with codes on any system.
#pragma once

#include <cstdint>

namespace standin::files {

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorLockViolation = 33;
constexpr uint32_t kErrorDeletePending = 303;
constexpr uint32_t kAttributeReadOnly = 0x1;
constexpr uint32_t kAttributeDirectory = 0x10;

// What asking for a file's attributes gave: the attributes, or the error it failed with.
struct AttributeQuery {
    bool answered;
    uint32_t attributes; // when answered
    uint32_t error;      // when not
};

// Whether a file another program may be holding is there, from its attributes: one that exists
// and may be written, or one being deleted (which answers access denied to everyone until the
// last handle on it closes).
constexpr bool mayBeHeldByAttributes(const AttributeQuery& query) {
    if (!query.answered) {
        return query.error == kErrorAccessDenied || query.error == kErrorDeletePending;
    }
    return (query.attributes & (kAttributeDirectory | kAttributeReadOnly)) == 0;
}

// Whether a call that failed with `code` met a held file. Access denied is a hold only when a
// file of the call may be held (`mayBeHeld()`, asked only then): a read-only file denies
// access for good.
template <class MayBeHeld> bool busyFailure(uint32_t code, MayBeHeld mayBeHeld) {
    return code == kErrorSharingViolation || code == kErrorLockViolation ||
           code == kErrorDeletePending || (code == kErrorAccessDenied && mayBeHeld());
}

} // namespace standin::files
