// The few advapi32 registry functions the games use, declared here: the build has no Windows
// headers.
#pragma once

#include <stdint.h>

using RegistryKey = struct RegistryKeyOpaque*;

// HKCU: the 32-bit handle value, sign-extended where handles are 64 bits wide.
inline RegistryKey currentUserKey() {
    // Read as a signed 32-bit value, 0x80000001 is negative, so widening through int32_t to
    // intptr_t fills the upper bits: 0xFFFFFFFF80000001 on a 64-bit build.
    return reinterpret_cast<RegistryKey>(static_cast<intptr_t>(static_cast<int32_t>(0x80000001u)));
}

// Access rights combined with | when a key is opened or created, as ClientValue does to both read
// and write one value.
constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr uint32_t kKeySetValue = 0x0002;
// Value types passed to RegSetValueExW and reported by RegQueryValueExW.
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegDword = 4;
// Status codes of the Reg functions. ClientValue treats kErrorFileNotFound as a value that is
// absent.
constexpr int32_t kErrorSuccess = 0;
constexpr int32_t kErrorFileNotFound = 2;

extern "C" {
// Imported with the __stdcall convention. Each call answers a status code that callers compare
// against kErrorSuccess.
__declspec(dllimport) int32_t
    __stdcall RegOpenKeyExW(RegistryKey key, const wchar_t* subKey, uint32_t options,
                            uint32_t access, RegistryKey* opened);
__declspec(dllimport) int32_t
    __stdcall RegQueryValueExW(RegistryKey key, const wchar_t* name, uint32_t* reserved,
                               uint32_t* type, uint8_t* data, uint32_t* size);
__declspec(dllimport) int32_t
    __stdcall RegSetValueExW(RegistryKey key, const wchar_t* name, uint32_t reserved, uint32_t type,
                             const uint8_t* data, uint32_t size);
__declspec(dllimport) int32_t
    __stdcall RegCreateKeyExW(RegistryKey key, const wchar_t* subKey, uint32_t reserved,
                              wchar_t* keyClass, uint32_t options, uint32_t access, void* security,
                              RegistryKey* opened, uint32_t* disposition);
__declspec(dllimport) int32_t __stdcall RegDeleteValueW(RegistryKey key, const wchar_t* name);
__declspec(dllimport) int32_t __stdcall RegCloseKey(RegistryKey key);
}
