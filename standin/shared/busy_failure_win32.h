// Whether a Windows file call that just failed met a file another program holds for a moment:
// busy_failure.h's rule asked of the system, with the call's error code and what the attributes
// of its files say. Shared by the state folder's Windows files and pnx-host (which links none of
// the stand-in, so this stays header-only), so both wait out the same failures. Win32 files alone
// include it.
#pragma once

#include "busy_failure.h"
#include "wide_text_win32.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace standin::files {

static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
              kErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
              kErrorAccessDenied == ERROR_ACCESS_DENIED &&
              kErrorSharingViolation == ERROR_SHARING_VIOLATION &&
              kErrorLockViolation == ERROR_LOCK_VIOLATION &&
              kErrorDeletePending == ERROR_DELETE_PENDING);
static_assert(kAttributeReadOnly == FILE_ATTRIBUTE_READONLY &&
              kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY);

// Whether `path` is a file that another program may be holding (busy_failure.h).
inline bool mayBeHeld(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
        return mayBeHeldByAttributes({false, 0, GetLastError()});
    }
    return mayBeHeldByAttributes({true, data.dwFileAttributes, 0});
}

// Whether a call on the file `first` (and `second`, for a rename) that failed with `code` met a
// file held for the moment by another program.
inline bool failureMetHeldFile(uint32_t code, const std::string& first,
                               const std::string& second = {}) {
    return busyFailure(code,
                       [&] { return mayBeHeld(first) || (!second.empty() && mayBeHeld(second)); });
}

} // namespace standin::files
