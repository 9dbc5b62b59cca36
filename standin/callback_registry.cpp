#include "callback_registry.h"

#include "call_trace.h"
#include "callback_run.h"
#include "runtime.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <string>

namespace standin {
namespace {

std::vector<Registration>::iterator findRegistration(const void* object) {
    auto& all = runtime().callbacks.registrations;
    return std::find_if(all.begin(), all.end(), [object](const Registration& registration) {
        return registration.object == object;
    });
}

// What another runtime left in the object after a forwarded call.
void noteForwarded(const char* verb, int32_t id, const contract::CCallbackBase* object) {
    constexpr char kHexDigits[] = "0123456789abcdef";
    const unsigned flags = object->m_nCallbackFlags;
    runtime().callbacks.forwarded.push_back(std::string(verb) + ' ' + std::to_string(id) +
                                            ": flags 0x" + kHexDigits[(flags >> 4) & 0xFU] +
                                            kHexDigits[flags & 0xFU] + ", id " +
                                            std::to_string(object->m_iCallback));
}

} // namespace

void registerCallback(contract::CCallbackBase* object, int32_t id) {
    record("SteamAPI_RegisterCallback(", int64_t{id}, ")");
    tellHeldCall();
    if (object == nullptr) {
        runtime().trace.violations.emplace_back("registration of a null callback object");
        return;
    }
    if (runtime().callbacks.forwardRegister != nullptr) {
        runtime().callbacks.forwardRegister(object, id);
        noteForwarded("register", id, object);
        return;
    }
    if (findRegistration(object) != runtime().callbacks.registrations.end()) {
        runtime().trace.violations.push_back("object registered twice, id " + std::to_string(id));
        return;
    }
    object->m_nCallbackFlags |= contract::k_ECallbackFlagsRegistered;
    object->m_iCallback = id;
    runtime().callbacks.registrations.push_back({object, id});
}

void unregisterCallback(contract::CCallbackBase* object) {
    if (object == nullptr) {
        record("SteamAPI_UnregisterCallback(<null>)");
        tellHeldCall();
        runtime().trace.violations.emplace_back("unregistration of a null callback object");
        return;
    }
    const int32_t id = object->m_iCallback;
    record("SteamAPI_UnregisterCallback(", int64_t{id}, ")");
    tellHeldCall();
    if (runtime().callbacks.forwardUnregister != nullptr) {
        runtime().callbacks.forwardUnregister(object);
        noteForwarded("unregister", id, object);
        return;
    }
    auto found = findRegistration(object);
    if (found == runtime().callbacks.registrations.end()) {
        runtime().trace.violations.push_back(
            "unregistration of an object that is not registered, id " + std::to_string(id));
        return;
    }
    runtime().callbacks.registrations.erase(found);
    object->m_nCallbackFlags &= static_cast<uint8_t>(~contract::k_ECallbackFlagsRegistered);
}

void runCallbacks() {
    record("SteamAPI_RunCallbacks");
    tellHeldCall();
    std::vector<PendingPayload> delivering;
    delivering.swap(runtime().callbacks.queue);
    for (PendingPayload& pending : delivering) {
        // The objects registered for this id as delivery starts (a handler may unregister
        // others), gathered on the stack: a pump of many payloads allocates nothing for them.
        std::array<std::byte, 32 * sizeof(void*)> targetSpace{};
        std::pmr::monotonic_buffer_resource targetArena(targetSpace.data(), targetSpace.size());
        std::pmr::vector<void*> targets(&targetArena);
        for (const Registration& registration : runtime().callbacks.registrations) {
            if (registration.id == pending.id) {
                targets.push_back(registration.object);
            }
        }
        for (void* target : targets) {
            if (findRegistration(target) == runtime().callbacks.registrations.end()) {
                continue; // unregistered by an earlier handler
            }
            auto* object = static_cast<contract::CCallbackBase*>(target);
            const int32_t expected = object->GetCallbackSizeBytes();
            if (expected != pending.size) {
                runtime().trace.violations.push_back(
                    "callback " + std::to_string(pending.id) + " reports size " +
                    std::to_string(expected) + ", payload has " + std::to_string(pending.size));
            }
            const std::string fault =
                runCallback(object, pending.storage.data(), runtime().callbacks.runForm == 3);
            if (!fault.empty()) {
                runtime().trace.violations.push_back("callback " + std::to_string(pending.id) +
                                                     ": " + fault);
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
    runtime().callbacks.queue.push_back(std::move(pending));
}

void queueStatsReceived(uint64_t gameId, int32_t result) {
    contract::UserStatsReceived_t payload{};
    payload.m_nGameID = gameId;
    payload.m_eResult = result;
    payload.m_steamIDUser.m_steamid = kSteamId;
    queuePayload(contract::UserStatsReceived_t::k_iCallback, &payload, sizeof payload);
}

void queueStatsStored(uint64_t gameId, int32_t result) {
    contract::UserStatsStored_t payload{};
    payload.m_nGameID = gameId;
    payload.m_eResult = result;
    queuePayload(contract::UserStatsStored_t::k_iCallback, &payload, sizeof payload);
}

} // namespace standin
