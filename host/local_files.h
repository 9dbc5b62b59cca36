// Local files by UTF-8 name, through the wide Windows file API, so any name the file system
// holds can be used whatever the ANSI code page. A name is turned wide as the stand-in turns its
// own (standin/shared/wide_text_win32.h): one that is not UTF-8 becomes an empty name, which
// every call refuses; a file that another program holds for a moment when it is opened or removed
// is waited out by the stand-in's rule (busy_failure_win32.h, busy_retry.h).
#pragma once

#include "host_failure.h"

#include <cstdint>
#include <cstdio>
#include <string>

// `text` from a wide Windows call in UTF-8, converted as the stand-in converts its names
// (wide_text_win32.h, which also turns a UTF-8 name into a wide one); throws a Failure with
// `status` naming `what` when it holds a lone surrogate, which UTF-8 cannot tell.
std::string utf8Text(const wchar_t* text, const std::string& what, int status = kRunError);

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
