// Finds the loaded steam_api.dll through the address of one of its exports and searches the
// sections of its mapped image for the remote-storage interface version it was built for.
#include "platform/loaded_runtime.h"
#include "steam_api.h"

#include <windows.h>

#include <cstddef>

namespace pnx {

const RemoteStorageLayout& loadedRuntimeRemoteStorageLayout() {
    // SteamAPI_Init is imported, so its address is the runtime's own code.
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&SteamAPI_Init), &module) == 0) {
        return defaultRemoteStorageLayout();
    }
    // The loader has checked these headers when it mapped the image.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const DWORD imageSize = nt->OptionalHeader.SizeOfImage;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);

    RemoteStorageVersionSearch search;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if ((section->Characteristics & IMAGE_SCN_MEM_READ) == 0 ||
            section->VirtualAddress >= imageSize) {
            continue;
        }
        DWORD size =
            section->Misc.VirtualSize != 0 ? section->Misc.VirtualSize : section->SizeOfRawData;
        if (size > imageSize - section->VirtualAddress) {
            size = imageSize - section->VirtualAddress;
        }
        search.scan(base + section->VirtualAddress, size);
    }
    return chooseRemoteStorageLayout(search);
}

} // namespace pnx
