#include "runtime_steps.h"

#include "harness_check.h"
#include "support/achievement_identifiers.h"

#include "platform/steam_api.h"

#include <array>
#include <string>

namespace fuzz {
namespace {

void forceResult(World& world, ProgramReader& in) {
    const int method = in.u8() % standin::kForceableCount;
    const uint8_t mode = in.u8();
    const int64_t value = mode < 128 ? mode % 3 : in.i64();
    // A name the stand-in no longer knows would leave the mirror wrong without anyone noticing.
    REQUIRE(standin_force_result(standin::kForceableNames[method], value) != 0,
            "the stand-in does not force '%s'", standin::kForceableNames[method]);
    world.mirror.forced[static_cast<std::size_t>(method)] = value;
}

// The runtime's texts are made here as strings and handed over; the mirror keeps their recipe.
std::string textOf(const RuntimeText& text) {
    // Not braces: they would make a string of the two values as characters.
    return std::string(text.length, text.letter); // NOLINT(modernize-return-braced-init-list)
}

void setAchievement(World& world, ProgramReader& in) {
    const int row = in.u8() % kRows;
    const uint8_t flags = in.u8();
    RuntimeAchievement& runtime = world.mirror.achievements[static_cast<std::size_t>(row)];
    runtime.known = true;
    runtime.getResult = (flags & 1) != 0;
    // 0 or 1, or a byte that is neither (2 or 255), which the runtime writes as it is.
    runtime.achievedByte = (flags & 0x10) != 0 ? ((flags & 0x20) != 0 ? 255 : 2)
                                               : static_cast<uint8_t>((flags >> 1) & 1);
    runtime.name = {};
    runtime.description = {};
    if ((flags & 4) != 0) {
        const RepeatedText text = readAttributeText(in);
        runtime.name = {true, false, text.length, text.letter};
    }
    if ((flags & 8) != 0) {
        const RepeatedText text = readAttributeText(in);
        runtime.description = {true, false, text.length, text.letter};
    }
    const std::string name = textOf(runtime.name);
    const std::string description = textOf(runtime.description);
    standin_set_achievement(kAchievementIdentifiers[static_cast<std::size_t>(row)],
                            runtime.getResult ? 1 : 0, runtime.achievedByte,
                            runtime.name.present ? name.c_str() : nullptr,
                            runtime.description.present ? description.c_str() : nullptr);
}

void setLanguage(World& world, ProgramReader& in) {
    const uint8_t mode = in.u8();
    if (mode % 4 == 0) {
        standin_set_language(nullptr);
        world.mirror.language = {};
        return;
    }
    std::size_t length = 0;
    if (mode % 2 == 0) {
        length = in.u8();
        length += in.u8();
    } else {
        length = in.u8() % 16;
    }
    world.mirror.language = {true, false, length, static_cast<char>('a' + mode % 26)};
    standin_set_language(textOf(world.mirror.language).c_str());
}

void setQuota(ProgramReader& in) {
    switch (in.u8() % 3) {
    case 0:
        standin_set_quota_total(in.i32());
        break;
    case 1: {
        const int32_t total = in.i32();
        standin_set_quota(total, in.i32());
        break;
    }
    default:
        standin_set_quota_writes(in.u8() & 1);
        break;
    }
}

void queueStatsReceived(World& world, ProgramReader& in) {
    UserStatsReceived_t payload{};
    const uint8_t mode = in.u8();
    switch (mode % 4) {
    case 0:
    case 1:
        payload.m_nGameID = world.trackerGameId;
        break;
    case 2: // the right app id, another game in the high half
        payload.m_nGameID = world.trackerGameId | (static_cast<uint64_t>(in.u32() | 1U) << 32);
        break;
    default:
        payload.m_nGameID = in.u64();
        break;
    }
    payload.m_eResult = (mode & 0x10) != 0 ? in.i32() : k_EResultOK;
    payload.m_steamIDUser.m_steamid = in.u64();
    if (world.pendingCount < kMaxPending) {
        standin_queue_payload(UserStatsReceived_t::k_iCallback, &payload, sizeof payload);
        world.pending[static_cast<std::size_t>(world.pendingCount++)] = {payload.m_nGameID,
                                                                         payload.m_eResult};
    }
}

void queueOtherPayload(ProgramReader& in) {
    std::array<unsigned char, sizeof(UserAchievementStored_t)> bytes{};
    for (unsigned char& byte : bytes) {
        byte = in.u8();
    }
    if ((bytes[0] & 1) != 0) {
        standin_queue_payload(UserStatsStored_t::k_iCallback, bytes.data(),
                              sizeof(UserStatsStored_t));
    } else {
        standin_queue_payload(UserAchievementStored_t::k_iCallback, bytes.data(),
                              sizeof(UserAchievementStored_t));
    }
}

} // namespace

void playRuntimeStep(World& world, Step step, ProgramReader& in) {
    Mirror& mirror = world.mirror;
    switch (step) {
    case kSetInitResult:
        mirror.initResult = in.u8() % 4 != 0;
        standin_set_init_result(mirror.initResult ? 1 : 0);
        break;
    case kSetInterfacePresent: {
        const int which = in.u8() % 5;
        const bool present = (in.u8() & 1) != 0;
        standin_set_interface_present(which, present ? 1 : 0);
        mirror.present[static_cast<std::size_t>(which)] = present;
        break;
    }
    case kForceResult:
        forceResult(world, in);
        break;
    case kClearForcedResults:
        standin_clear_forced_results();
        mirror.forced = {};
        break;
    case kSetAppId:
        mirror.appId = in.u8() < 128 ? 480U : in.u32();
        standin_set_app_id(mirror.appId);
        break;
    case kSetLoggedOn:
        mirror.loggedOn = (in.u8() & 1) != 0;
        standin_set_logged_on(mirror.loggedOn ? 1 : 0);
        break;
    case kSetAchievement:
        setAchievement(world, in);
        break;
    case kSetLanguage:
        setLanguage(world, in);
        break;
    case kSetCloudEnabled: {
        const uint8_t flags = in.u8();
        mirror.cloudForApp = (flags & 1) != 0;
        mirror.cloudForAccount = (flags & 2) != 0;
        standin_set_cloud_enabled(flags & 1, flags & 2);
        break;
    }
    case kSetQuota:
        setQuota(in);
        break;
    case kQueueStatsReceived:
        queueStatsReceived(world, in);
        break;
    case kQueueOtherPayload:
        queueOtherPayload(in);
        break;
    case kSetRunForm:
        standin_set_run_form((in.u8() & 1) != 0 ? 3 : 1);
        break;
    case kSetSharedAttributeBuffer:
        mirror.sharedAttributeBuffer = (in.u8() & 1) != 0;
        standin_set_shared_attribute_buffer(mirror.sharedAttributeBuffer ? 1 : 0);
        break;
    default:
        break;
    }
}

} // namespace fuzz
