// Loading pnx.dll by path as a game does, and finding the stand-in's control exports on the
// steam_api.dll it brought in. A load that fails names its culprit (load_diagnosis.h).
#pragma once

#include "standin.h"

#include <pnx/steam_gateway.h>

#include <string>

// The stand-in's control exports, found by name on the steam_api.dll that pnx.dll loaded.
struct Standin {
    decltype(&standin_open_state) openState;
    decltype(&standin_state_message) stateMessage;
    decltype(&standin_set_trace_listener) setTraceListener;
    decltype(&standin_set_recording) setRecording;
    decltype(&standin_queued_count) queuedCount;
    // What each queued payload is; only newer stand-ins export it (null otherwise).
    decltype(&standin_queued_entry) queuedEntry;
    decltype(&standin_achievement_count) achievementCount;
    decltype(&standin_achievement_identifier) achievementIdentifier;
    decltype(&standin_achievement_text) achievementText;
    decltype(&standin_achievement_achieved) achievementAchieved;

    // Why the runtime refused its last call, line by line as it happens. Only newer stand-ins
    // export it: null otherwise, and then no reasons are shown.
    using RefusalListener = void (*)(const char* line, void* context);
    void (*setRefusalListener)(RefusalListener listener, void* context);
};

struct LoadedPnx {
    SteamGateway* (*init)();
    Standin standin;
};

// Loads the pnx.dll at `dllPath` (UTF-8) with its own folder searched for its imports; throws a
// run Failure that names what is wrong.
LoadedPnx loadPnx(const std::string& dllPath);

// The file version in the version resource of the DLL at `path` ("1.0.0.0"), read without
// loading it; throws a run Failure when it has none.
std::string fileVersion(const std::string& path);

// The path of `name` beside pnx-host.exe.
std::string besideThisProgram(const char* name);
