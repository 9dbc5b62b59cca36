// UTF-8 and UTF-16 for the wide calls of Windows, shared by the Windows files of the state
// folder.
#pragma once

#include <string>

namespace standin::files {

// UTF-8 to UTF-16; a path that is not UTF-8 becomes an empty one, which every call refuses.
std::wstring wide(const std::string& text);
// UTF-16 to UTF-8; false for a name holding a lone surrogate, which UTF-8 cannot tell.
bool narrow(const wchar_t* text, std::string& result);

} // namespace standin::files
