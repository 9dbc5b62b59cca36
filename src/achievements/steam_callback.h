#pragma once

#include "steam_api.h"

namespace pnx {

// A callback registration: registers itself for Payload's id on construction and, if the
// runtime still marks it registered, unregisters on destruction. Either Run form hands only the
// payload to the owner's handler.
template <class Owner, class Payload> class SteamCallback final : public CCallbackBase {
public:
    using Handler = void (Owner::*)(Payload*);

    SteamCallback(Owner* owner, Handler handler) : owner_(owner), handler_(handler) {
        SteamAPI_RegisterCallback(this, Payload::k_iCallback);
    }
    ~SteamCallback() {
        if ((m_nCallbackFlags & k_ECallbackFlagsRegistered) != 0) {
            SteamAPI_UnregisterCallback(this);
        }
    }
    SteamCallback(const SteamCallback&) = delete;
    SteamCallback& operator=(const SteamCallback&) = delete;

    void Run(void* payload, bool /*ioFailure*/, uint64_t /*apiCall*/) override { Run(payload); }
    void Run(void* payload) override { (owner_->*handler_)(static_cast<Payload*>(payload)); }
    int32_t GetCallbackSizeBytes() override { return static_cast<int32_t>(sizeof(Payload)); }

private:
    Owner* owner_;
    Handler handler_;
};

} // namespace pnx
