// The change counter at the start of folder.lock (folder_lock.h): a decimal number that every
// writer bumps under the write lock before it changes the folder. It is always written at the
// same width, so a new number written over the old one at the file's start covers it whole, and
// a reader takes the first kCounterWidth bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace standin {

constexpr std::size_t kCounterWidth = 20; // every uint64_t in decimal

// The number the digits at the start of `text` spell, up to the first byte that is not a digit;
// 0 when none is (a new, empty folder.lock).
uint64_t parseCounter(const std::string& text);

// `value` in kCounterWidth digits, zeros in front, and a line end.
std::string formatCounter(uint64_t value);

} // namespace standin
