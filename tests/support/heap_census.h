#pragma once

// A census of the C++ heap, kept by this program's own operator new and delete (linking
// heap_census.cpp replaces them). It counts what the calling thread allocates and frees, so a
// harness can see that a session left nothing alive and how much an operation allocates, and it
// can make an allocation fail as memory running out does.
namespace heap_census {

// Blocks operator new handed out on this thread and not yet deleted there.
long liveBlocks();
// Blocks and bytes operator new has handed out on this thread, ever.
long allocations();
long long allocatedBytes();

// The next `successes` allocations on this thread succeed and the one after throws
// std::bad_alloc; -1 (the start) lets every allocation succeed.
void failAfter(long successes);

} // namespace heap_census
