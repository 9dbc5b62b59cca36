// Loading pnx.dll as a game does.
#include "pnx_loader.h"

#include "host_failure.h"
#include "load_diagnosis.h"
#include "local_files.h"
#include "local_paths.h"
#include "system_message.h"
#include "wide_text_win32.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace {

template <class Function>
void resolve(HMODULE module, const char* name, Function& function, const std::string& what) {
    function =
        reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    if (function == nullptr && !what.empty()) {
        throw Failure{what + name + ")", kRunError};
    }
}

ModuleFile readModule(const std::string& path) {
    ModuleFile file;
    file.path = path;
    file.present = readLocalFile(path, file.bytes);
    if (!file.present) {
        file.readError = std::strerror(errno);
    }
    return file;
}

} // namespace

std::string fileVersion(const std::string& path) {
    const std::wstring wide = standin::files::wide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    std::string data(size, '\0');
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(wide.c_str(), 0, size, &data[0]) ||
        !VerQueryValueW(&data[0], L"\\", reinterpret_cast<void**>(&info), &length) ||
        info == nullptr || length < sizeof *info) {
        throw Failure{path + ": no version resource (" + systemMessage(GetLastError()) + ")",
                      kRunError};
    }
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS));
}

std::string pnxDllPath(const std::string& given) {
    return given.empty() ? besideThisProgram("pnx.dll") : given;
}

PnxInit loadPnxOnly(const std::string& dllPath) {
    // The DLL's own folder is searched for its imports, as for a game's pnx.dll beside the game.
    HMODULE pnx = LoadLibraryExW(fullPath(dllPath).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (pnx == nullptr) {
        const DWORD error = GetLastError();
        const std::string culprit =
            diagnoseLoad(readModule(dllPath), readModule(folderOf(dllPath) + "steam_api.dll"));
        throw Failure{"cannot load " + dllPath + ": " +
                          (culprit.empty() ? systemMessage(error)
                                           : culprit + " (" + systemMessage(error) + ")"),
                      kRunError};
    }
    PnxInit init = nullptr;
    resolve(pnx, "tarvo_steam_init", init, dllPath + " is not a pnx.dll (it lacks the export ");
    return init;
}

const char* findStandinControlOn(void* module, StandinControl& control) {
    auto* loaded = static_cast<HMODULE>(module);
    return findStandinControl(control, [loaded](const char* name, auto& function) {
        resolve(loaded, name, function, "");
        return function != nullptr;
    });
}

LoadedPnx loadPnx(const std::string& dllPath) {
    LoadedPnx loaded{};
    loaded.init = loadPnxOnly(dllPath);
    HMODULE runtime = GetModuleHandleA("steam_api.dll");
    if (runtime == nullptr) {
        throw Failure{dllPath + " did not load steam_api.dll", kRunError};
    }
    if (const char* missing = findStandinControlOn(runtime, loaded.standin)) {
        throw Failure{"the steam_api.dll beside " + dllPath +
                          " is not the stand-in runtime (it lacks the export " + missing + ")",
                      kRunError};
    }
    return loaded;
}
