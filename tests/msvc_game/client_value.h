// HKCU\Software\Valve\Steam\ActiveProcess\SteamClientDll64, the value through which Valve's
// 64-bit flat runtime finds Steam, as the x64 games set it: to the stand-in
// steamclient64.dll (bin/runtimes/steamclient64/, beside the game's folder bin/valve-1.6x/), or
// removed. The value as the game was launched with it is read first and put back byte for byte
// before the game exits; a game that cannot read it whole changes nothing.
#pragma once

#include "advapi32.h"
#include "kernel32_files.h"
#include "report.h"
#include "wide_text.h"

#include <stdint.h>

class ClientValue {
public:
    // Opens the key (made where a new Wine prefix has none) and reads the value as launched.
    bool open() {
        if (!expectQuietly("HKCU\\Software\\Valve\\Steam\\ActiveProcess opens",
                           RegCreateKeyExW(currentUserKey(), kActiveProcess, 0, nullptr, 0,
                                           kKeyQueryValue | kKeySetValue, nullptr, &key_,
                                           nullptr) == kErrorSuccess)) {
            key_ = nullptr;
            return false;
        }
        launchedSize_ = sizeof launchedBytes_;
        const int32_t result =
            RegQueryValueExW(key_, kValue, nullptr, &launchedType_, launchedBytes_, &launchedSize_);
        launchedPresent_ = result == kErrorSuccess;
        readWhole_ = launchedPresent_ || result == kErrorFileNotFound;
        return expectQuietly("SteamClientDll64 as launched is read whole", readWhole_);
    }

    bool pointAtStandin() {
        if (!readWhole_ ||
            !expectQuietly("the stand-in steamclient64.dll's path is known", standinPath())) {
            return false;
        }
        changed_ = true;
        const auto size = static_cast<uint32_t>((path_.length + 1) * sizeof(wchar_t));
        return expectQuietly("SteamClientDll64 names the stand-in steamclient64.dll",
                             RegSetValueExW(key_, kValue, 0, kRegSz,
                                            reinterpret_cast<const uint8_t*>(path_.text),
                                            size) == kErrorSuccess);
    }

    bool remove() {
        if (!readWhole_) {
            return false;
        }
        changed_ = true;
        const int32_t result = RegDeleteValueW(key_, kValue);
        return expectQuietly("SteamClientDll64 is removed",
                             result == kErrorSuccess || result == kErrorFileNotFound);
    }

    // The value as launched. Harmless to repeat, so a crash filter may call it too.
    void restore() {
        if (!changed_) {
            return;
        }
        if (launchedPresent_) {
            RegSetValueExW(key_, kValue, 0, launchedType_, launchedBytes_, launchedSize_);
        } else {
            RegDeleteValueW(key_, kValue);
        }
        changed_ = false;
    }

    bool asLaunched() {
        uint32_t type = 0;
        uint32_t size = sizeof currentBytes_;
        const int32_t result = RegQueryValueExW(key_, kValue, nullptr, &type, currentBytes_, &size);
        if (result != kErrorSuccess) {
            return !launchedPresent_ && result == kErrorFileNotFound;
        }
        return launchedPresent_ && type == launchedType_ && size == launchedSize_ &&
               sameBytes(currentBytes_, launchedBytes_, static_cast<int32_t>(size));
    }

    bool isOpen() const { return key_ != nullptr; }

private:
    static constexpr const wchar_t* kActiveProcess = L"Software\\Valve\\Steam\\ActiveProcess";
    static constexpr const wchar_t* kValue = L"SteamClientDll64";

    bool standinPath() {
        const uint32_t length = GetModuleFileNameW(nullptr, path_.text, kPathLength);
        if (length == 0 || length >= kPathLength) {
            return false;
        }
        path_.length = static_cast<int32_t>(length);
        while (path_.length > 0 && path_.text[path_.length - 1] != L'\\') {
            --path_.length;
        }
        path_.text[path_.length] = L'\0';
        path_.add(L"..\\runtimes\\steamclient64\\steamclient64.dll");
        return path_.length < kPathLength - 1;
    }

    RegistryKey key_ = nullptr;
    bool readWhole_ = false;
    bool launchedPresent_ = false;
    bool changed_ = false;
    uint32_t launchedType_ = 0;
    uint32_t launchedSize_ = 0;
    uint8_t launchedBytes_[2048] = {};
    uint8_t currentBytes_[2048] = {};
    WideText path_;
};
