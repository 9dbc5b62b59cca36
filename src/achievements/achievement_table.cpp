#include "achievements/achievement_table.h"

namespace pnx {

// Row 0 is a placeholder; then EVENT 00-12, FIELD 00 and 02-10 (there is no FIELD 01),
// BATTLE 00-11.
constinit std::array<AchievementRecord, kAchievementCount> achievementTable{{
    {0, "ACV_NOT_USED", {}, {}, false},   {1, "ACV_EVENT_00", {}, {}, false},
    {2, "ACV_EVENT_01", {}, {}, false},   {3, "ACV_EVENT_02", {}, {}, false},
    {4, "ACV_EVENT_03", {}, {}, false},   {5, "ACV_EVENT_04", {}, {}, false},
    {6, "ACV_EVENT_05", {}, {}, false},   {7, "ACV_EVENT_06", {}, {}, false},
    {8, "ACV_EVENT_07", {}, {}, false},   {9, "ACV_EVENT_08", {}, {}, false},
    {10, "ACV_EVENT_09", {}, {}, false},  {11, "ACV_EVENT_10", {}, {}, false},
    {12, "ACV_EVENT_11", {}, {}, false},  {13, "ACV_EVENT_12", {}, {}, false},
    {14, "ACV_FIELD_00", {}, {}, false},  {15, "ACV_FIELD_02", {}, {}, false},
    {16, "ACV_FIELD_03", {}, {}, false},  {17, "ACV_FIELD_04", {}, {}, false},
    {18, "ACV_FIELD_05", {}, {}, false},  {19, "ACV_FIELD_06", {}, {}, false},
    {20, "ACV_FIELD_07", {}, {}, false},  {21, "ACV_FIELD_08", {}, {}, false},
    {22, "ACV_FIELD_09", {}, {}, false},  {23, "ACV_FIELD_10", {}, {}, false},
    {24, "ACV_BATTLE_00", {}, {}, false}, {25, "ACV_BATTLE_01", {}, {}, false},
    {26, "ACV_BATTLE_02", {}, {}, false}, {27, "ACV_BATTLE_03", {}, {}, false},
    {28, "ACV_BATTLE_04", {}, {}, false}, {29, "ACV_BATTLE_05", {}, {}, false},
    {30, "ACV_BATTLE_06", {}, {}, false}, {31, "ACV_BATTLE_07", {}, {}, false},
    {32, "ACV_BATTLE_08", {}, {}, false}, {33, "ACV_BATTLE_09", {}, {}, false},
    {34, "ACV_BATTLE_10", {}, {}, false}, {35, "ACV_BATTLE_11", {}, {}, false},
}};

} // namespace pnx
