#include "callback_registry.h"

#include "callback_run.h"
#include "runtime_state.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace standin {
namespace {

std::vector<Registration>::iterator findRegistration(const void* object) {
    auto& all = state().registrations;
    return std::find_if(all.begin(), all.end(), [object](const Registration& registration) {
        return registration.object == object;
    });
}

// What another runtime left in the object after a forwarded call.
void noteForwarded(const char* verb, int32_t id, const contract::CCallbackBase* object) {
    constexpr char kHexDigits[] = "0123456789abcdef";
    const unsigned flags = object->m_nCallbackFlags;
    state().forwarded.push_back(std::string(verb) + ' ' + std::to_string(id) + ": flags 0x" +
                                kHexDigits[(flags >> 4) & 0xFU] + kHexDigits[flags & 0xFU] +
                                ", id " + std::to_string(object->m_iCallback));
}

} // namespace

void registerCallback(contract::CCallbackBase* object, int32_t id) {
    record("SteamAPI_RegisterCallback(", int64_t{id}, ")");
    tellHeldCall();
    if (object == nullptr) {
        state().violations.emplace_back("registration of a null callback object");
        return;
    }
    if (state().forwardRegister != nullptr) {
        state().forwardRegister(object, id);
        noteForwarded("register", id, object);
        return;
    }
    if (findRegistration(object) != state().registrations.end()) {
        state().violations.push_back("object registered twice, id " + std::to_string(id));
        return;
    }
    object->m_nCallbackFlags |= contract::k_ECallbackFlagsRegistered;
    object->m_iCallback = id;
    state().registrations.push_back({object, id});
}

void unregisterCallback(contract::CCallbackBase* object) {
    if (object == nullptr) {
        record("SteamAPI_UnregisterCallback(<null>)");
        tellHeldCall();
        state().violations.emplace_back("unregistration of a null callback object");
        return;
    }
    const int32_t id = object->m_iCallback;
    record("SteamAPI_UnregisterCallback(", int64_t{id}, ")");
    tellHeldCall();
    if (state().forwardUnregister != nullptr) {
        state().forwardUnregister(object);
        noteForwarded("unregister", id, object);
        return;
    }
    auto found = findRegistration(object);
    if (found == state().registrations.end()) {
        state().violations.push_back("unregistration of an object that is not registered, id " +
                                     std::to_string(id));
        return;
    }
    state().registrations.erase(found);
    object->m_nCallbackFlags &= static_cast<uint8_t>(~contract::k_ECallbackFlagsRegistered);
}

void runCallbacks() {
    record("SteamAPI_RunCallbacks");
    tellHeldCall();
    std::vector<PendingPayload> delivering;
    delivering.swap(state().queue);
    for (PendingPayload& pending : delivering) {
        std::vector<void*> targets;
        for (const Registration& registration : state().registrations) {
            if (registration.id == pending.id) {
                targets.push_back(registration.object);
            }
        }
        for (void* target : targets) {
            if (findRegistration(target) == state().registrations.end()) {
                continue; // unregistered by an earlier handler
            }
            auto* object = static_cast<contract::CCallbackBase*>(target);
            const int32_t expected = object->GetCallbackSizeBytes();
            if (expected != pending.size) {
                state().violations.push_back("callback " + std::to_string(pending.id) +
                                             " reports size " + std::to_string(expected) +
                                             ", payload has " + std::to_string(pending.size));
            }
            const std::string fault =
                runCallback(object, pending.storage.data(), state().runForm == 3);
            if (!fault.empty()) {
                state().violations.push_back("callback " + std::to_string(pending.id) + ": " +
                                             fault);
            }
        }
    }
}

void queuePayload(int32_t id, const void* payload, int32_t size) {
    PendingPayload pending;
    pending.id = id;
    pending.size = size;
    pending.storage.resize((static_cast<size_t>(size) + 7) / 8);
    if (size > 0) {
        std::memcpy(pending.storage.data(), payload, static_cast<size_t>(size));
    }
    state().queue.push_back(std::move(pending));
}

} // namespace standin
