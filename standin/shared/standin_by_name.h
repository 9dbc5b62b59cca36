// The stand-in's control exports as a program reaches them when it loads steam_api.dll at run
// time instead of linking it: one pointer per export, found by name. pnx-host and the MSVC-ABI
// test games declare them here once; each finds them with its own GetProcAddress wrapper.
#pragma once

#include "standin.h"

// An X-macro is the one way to give each export both a member and its name as text.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)

// X(member, export): the exports every stand-in has. The first ones are those pnx-host needs,
// so a runtime that is not the stand-in is named by its lack of standin_open_state.
#define STANDIN_CONTROL_EXPORTS(X)                                                                 \
    X(openState, standin_open_state)                                                               \
    X(stateMessage, standin_state_message)                                                         \
    X(setTraceListener, standin_set_trace_listener)                                                \
    X(setRecording, standin_set_recording)                                                         \
    X(queuedCount, standin_queued_count)                                                           \
    X(achievementCount, standin_achievement_count)                                                 \
    X(achievementIdentifier, standin_achievement_identifier)                                       \
    X(achievementText, standin_achievement_text)                                                   \
    X(achievementAchieved, standin_achievement_achieved)                                           \
    X(reset, standin_reset)                                                                        \
    X(traceCount, standin_trace_count)                                                             \
    X(traceEntry, standin_trace_entry)                                                             \
    X(traceClear, standin_trace_clear)                                                             \
    X(setLanguage, standin_set_language)                                                           \
    X(setAutoStatsReply, standin_set_auto_stats_reply)                                             \
    X(setAchievement, standin_set_achievement)                                                     \
    X(setCloudEnabled, standin_set_cloud_enabled)                                                  \
    X(setQuotaTotal, standin_set_quota_total)                                                      \
    X(putFile, standin_put_file)                                                                   \
    X(fileSize, standin_file_size)                                                                 \
    X(fileData, standin_file_data)                                                                 \
    X(forceResult, standin_force_result)                                                           \
    X(clearForcedResults, standin_clear_forced_results)                                            \
    X(lastDataPointer, standin_last_data_pointer)                                                  \
    X(registeredCount, standin_registered_count)                                                   \
    X(violationCount, standin_violation_count)                                                     \
    X(violation, standin_violation)

// X(member, export): optional exports, which stand-ins of earlier releases lack; a member whose
// export is missing stays null, and the module is still the stand-in.
#define STANDIN_OPTIONAL_CONTROL_EXPORTS(X)                                                        \
    X(queuedEntry, standin_queued_entry)                                                           \
    X(setRefusalListener, standin_set_refusal_listener)                                            \
    X(defaultSettings, standin_default_settings)                                                   \
    X(resetState, standin_reset_state)                                                             \
    X(gameStateFolder, standin_game_state_folder)

struct StandinControl {
#define STANDIN_CONTROL_MEMBER(member, name) decltype(&(name)) member = nullptr;
    STANDIN_CONTROL_EXPORTS(STANDIN_CONTROL_MEMBER)
    STANDIN_OPTIONAL_CONTROL_EXPORTS(STANDIN_CONTROL_MEMBER)
#undef STANDIN_CONTROL_MEMBER
};

// Finds every export with `find(name, member)`, which sets the member (null when the module
// lacks that export) and answers whether it found it. Answers the first export every stand-in
// has that is missing, or null when none is.
template <class Find> const char* findStandinControl(StandinControl& control, Find find) {
    const char* missing = nullptr;
#define STANDIN_CONTROL_FIND(member, name)                                                         \
    if (!find(#name, control.member) && missing == nullptr) {                                      \
        missing = #name;                                                                           \
    }
    STANDIN_CONTROL_EXPORTS(STANDIN_CONTROL_FIND)
#undef STANDIN_CONTROL_FIND
#define STANDIN_CONTROL_FIND_OPTIONAL(member, name) find(#name, control.member);
    STANDIN_OPTIONAL_CONTROL_EXPORTS(STANDIN_CONTROL_FIND_OPTIONAL)
#undef STANDIN_CONTROL_FIND_OPTIONAL
    return missing;
}

// NOLINTEND(cppcoreguidelines-macro-usage)
