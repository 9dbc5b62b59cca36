// UTF-8 and UTF-16 for the wide calls of Windows, shared by the Windows files of the state folder
// and pnx-host (which links none of the stand-in, so this stays header-only): a name is turned
// one way, strictly, in both. Win32 files alone include it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace standin::files {

// UTF-8 to UTF-16; a path that is not UTF-8 becomes an empty one, which every call refuses.
inline std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        result.data(), length);
    return result;
}

// UTF-16 to UTF-8; false for a name holding a lone surrogate, which UTF-8 cannot tell.
inline bool narrow(const wchar_t* text, std::string& result) {
    result.clear();
    if (text[0] == L'\0') {
        return true;
    }
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return false;
    }
    result.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, result.data(), length, nullptr,
                        nullptr);
    result.pop_back(); // the terminator
    return true;
}

} // namespace standin::files
