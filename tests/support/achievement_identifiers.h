// The game's achievement identifiers as Steam knows them, by achievement number: written out in
// full so a test compares against the list itself rather than a rule that could share a fault
// with the library (the FIELD group has no 01).
#pragma once

#include <array>

inline constexpr std::array<const char*, 36> kAchievementIdentifiers = {
    "ACV_NOT_USED",  "ACV_EVENT_00",  "ACV_EVENT_01",  "ACV_EVENT_02",  "ACV_EVENT_03",
    "ACV_EVENT_04",  "ACV_EVENT_05",  "ACV_EVENT_06",  "ACV_EVENT_07",  "ACV_EVENT_08",
    "ACV_EVENT_09",  "ACV_EVENT_10",  "ACV_EVENT_11",  "ACV_EVENT_12",  "ACV_FIELD_00",
    "ACV_FIELD_02",  "ACV_FIELD_03",  "ACV_FIELD_04",  "ACV_FIELD_05",  "ACV_FIELD_06",
    "ACV_FIELD_07",  "ACV_FIELD_08",  "ACV_FIELD_09",  "ACV_FIELD_10",  "ACV_BATTLE_00",
    "ACV_BATTLE_01", "ACV_BATTLE_02", "ACV_BATTLE_03", "ACV_BATTLE_04", "ACV_BATTLE_05",
    "ACV_BATTLE_06", "ACV_BATTLE_07", "ACV_BATTLE_08", "ACV_BATTLE_09", "ACV_BATTLE_10",
    "ACV_BATTLE_11",
};
