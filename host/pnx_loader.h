// Loading pnx.dll by path as a game does, and finding the stand-in's control exports on the
// steam_api.dll it brought in. A load that fails names its culprit (load_diagnosis.h).
#pragma once

#include "standin_by_name.h"

#include <pnx/steam_gateway.h>

#include <string>

// pnx.dll's one export, tarvo_steam_init.
using PnxInit = SteamGateway* (*)();

struct LoadedPnx {
    PnxInit init;
    StandinControl standin; // found by name on the steam_api.dll that pnx.dll loaded
};

// Loads the pnx.dll at `dllPath` (UTF-8) with its own folder searched for its imports, and finds
// the stand-in's control on the steam_api.dll it brought in; throws a run Failure that names
// what is wrong.
LoadedPnx loadPnx(const std::string& dllPath);

// Loads the pnx.dll at `dllPath` as loadPnx does; answers its tarvo_steam_init.
PnxInit loadPnxOnly(const std::string& dllPath);

// Finds the stand-in's control exports on the loaded module `module` (an HMODULE); answers the
// first export every stand-in has that it lacks, or null when it has them all.
const char* findStandinControlOn(void* module, StandinControl& control);

// The file version in the version resource of the DLL at `path` ("1.0.0.0"), read without
// loading it; throws a run Failure when it has none.
std::string fileVersion(const std::string& path);

// The pnx.dll to load: the one given with --dll, else the one beside pnx-host.exe.
std::string pnxDllPath(const std::string& given);
