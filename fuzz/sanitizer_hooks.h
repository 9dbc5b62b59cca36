#pragma once

// The sanitizer runtime's own functions the harness uses, declared here because not every
// compiler ships their header (GCC's AddressSanitizer exports them all the same).
#include <cstddef>

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" {
// Non-zero when `block` is a live block of the sanitizer's allocator.
int __sanitizer_get_ownership(const volatile void* block);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
