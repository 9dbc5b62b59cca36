// What the stand-in recorded, read into a vector: its trace of runtime calls, the client calls
// (the start told its versions, the getters), the contract violations and the debugger output.
// One reading for every suite, whether it links the stand-in or finds a loaded build's exports
// by name and hands their addresses to recorded().
#pragma once

#include "standin.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Entries 0 to count() - 1 of one of the stand-in's records, in order.
template <class Count, class Entry> std::vector<std::string> recorded(Count count, Entry entry) {
    const int32_t total = count();
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(total > 0 ? total : 0));
    for (int32_t i = 0; i < total; ++i) {
        entries.emplace_back(entry(i));
    }
    return entries;
}

// The calls the stand-in has recorded since the last clear.
inline std::vector<std::string> trace() {
    return recorded(standin_trace_count, standin_trace_entry);
}

// The client calls since the last clear: the starts with their version lists and every getter,
// with its handles and version.
inline std::vector<std::string> clientCalls() {
    return recorded(standin_client_call_count, standin_client_call);
}

// The calls that broke the runtime's contract, each in words.
inline std::vector<std::string> violations() {
    return recorded(standin_violation_count, standin_violation);
}
