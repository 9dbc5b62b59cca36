// The calls a start records, shared by the suites that link the stand-in and those that load
// it by path.
#pragma once

#include <string>
#include <vector>

using Trace = std::vector<std::string>;

// Trace of a start that reaches Steam everywhere: language, tracker (with the stats request)
// and cloud refresh.
inline Trace fullStartTrace() {
    return {"SteamAPI_Init",
            "SteamApps",
            "GetCurrentGameLanguage",
            "SteamAPI_RegisterCallback(1101)",
            "SteamAPI_RegisterCallback(1102)",
            "SteamAPI_RegisterCallback(1103)",
            "SteamUtils",
            "GetAppID",
            "SteamUserStats",
            "SteamUser",
            "BLoggedOn",
            "RequestCurrentStats",
            "SteamRemoteStorage",
            "GetQuota",
            "GetFileCount"};
}
