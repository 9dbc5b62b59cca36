// Reading what is left of an open file, shared by the stand-in's state folder and pnx-host (which
// links neither the stand-in nor the library, so this stays header-only). pnx-host opens its
// files by wide name and hands the open file to readAndClose.
#pragma once

#include <cstdio>
#include <string>

// Reads what is left of an open file into `contents` and closes it; false on a read error.
inline bool readAndClose(std::FILE* file, std::string& contents) {
    contents.clear();
    char buffer[65536];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        contents.append(buffer, count);
    }
    const bool readAll = std::ferror(file) == 0;
    return std::fclose(file) == 0 && readAll;
}
