// Local files by UTF-8 name, through the wide Windows file API, so any name the file system
// holds can be used whatever the ANSI code page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

std::wstring widen(const std::string& utf8);
std::string narrow(const wchar_t* wide);

// Opens `path` (UTF-8) with _wfopen.
std::FILE* openLocal(const std::string& path, const wchar_t* mode);

// The size of a local file; -1 when it cannot be opened (errno says why).
int64_t localFileSize(const std::string& path);

// Reads a whole local file; false when it cannot be opened or read (errno says why).
bool readLocalFile(const std::string& path, std::string& contents);

// Removes everything inside the folder `path` (UTF-8), keeping the folder; false with `error`
// naming the first entry that could not be removed.
bool emptyFolder(const std::string& path, std::string& error);

// Whether `path` names an existing file or folder.
bool localExists(const std::string& path);

// Replaces `path` whole (a temporary file beside it, then a rename); false on failure.
bool writeLocalFile(const std::string& path, const std::string& bytes);
