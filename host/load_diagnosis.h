// Why Windows would not load a pnx.dll, told from the files themselves: the pnx.dll and the
// steam_api.dll beside it, each read as bytes (host/runtime_inspection). Windows' own message
// names neither the module that is missing nor a 64-bit image; this does. Plain C++.
#pragma once

#include <string>

struct ModuleFile {
    std::string path;
    bool present = false;  // the file could be read
    std::string readError; // why not, when it is absent
    std::string bytes;
};

// The culprit in a phrase ("steam_api.dll is missing: no file PATH", "PATH is a 64-bit DLL
// ..."), or empty when both files look loadable and the cause lies elsewhere.
std::string diagnoseLoad(const ModuleFile& pnx, const ModuleFile& runtime);
