/*
 * Reports each call, its answer and any refusals to listeners kept in the runtime's trace, and
 * tells the player on stderr. A call's text is held while it runs. A refusal raised meanwhile
 * waits in heldRefusal, and tell passes it on only after the call's own text, so a listener sees
 * each refusal after the call it belongs to. A call to a method outside the expected set either
 * answers zero or, by the role, is recorded as a contract violation and ends the process with code
 * 86.
 */
#include "call_trace.h"
#include "runtime_role.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace standin {

void tellPlayer(const std::string& text) {
    std::string line = role().dllName;
    line.append(" (stand-in): ").append(text).append(1, '\n');
    static_cast<void>(std::fputs(line.c_str(), stderr));
    static_cast<void>(std::fflush(stderr));
}

void appendPart(std::string& entry, const char* part) {
    entry += part != nullptr ? part : "<null>";
}
void appendPart(std::string& entry, int64_t part) {
    // 24 bytes hold any int64_t, since the longest, -9223372036854775808, is 20 characters;
    // to_chars writes no terminator, so the append stops at written.ptr.
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), part);
    entry.append(digits, written.ptr);
}

void refuse(std::string line) {
    runtime().trace.lastRefusal = std::move(line);
    refuseKept();
}

void refuseKept() {
    CallTrace& trace = runtime().trace;
    // While a call is held, the refusal waits in heldRefusal for tell; otherwise it goes at once
    // to the refusal listener, if one is set.
    if (trace.holdingCall) {
        trace.heldRefusal = trace.lastRefusal; // told after the call it belongs to
    } else if (trace.refusalListener != nullptr) {
        trace.refusalListener(trace.lastRefusal.c_str(), trace.refusalListenerContext);
    }
}

namespace {
void tell(const std::string& callText) {
    CallTrace& trace = runtime().trace;
    trace.holdingCall = false;
    if (trace.listener != nullptr) {
        trace.listener(callText.c_str(), trace.listenerContext);
    }
    if (!trace.heldRefusal.empty()) {
        const std::string refusal = std::move(trace.heldRefusal);
        // A moved-from string need not be empty, so heldRefusal is cleared explicitly; otherwise
        // the next tell could report the refusal again.
        trace.heldRefusal.clear();
        if (trace.refusalListener != nullptr) {
            trace.refusalListener(refusal.c_str(), trace.refusalListenerContext);
        }
    }
}
} // namespace

void tellHeldCall() {
    if (runtime().trace.holdingCall) {
        tell(runtime().trace.heldCall);
    }
}

// Told whether or not a call is held: heldCall "f" and answer "true" give "f -> true".
void tellAnswer(const std::string& answer) { tell(runtime().trace.heldCall + " -> " + answer); }

std::string answerText(bool answer) { return answer ? "true" : "false"; }
std::string answerText(int32_t answer) { return std::to_string(answer); }
std::string answerText(uint32_t answer) { return std::to_string(answer); }
std::string answerText(int64_t answer) { return std::to_string(answer); }
std::string answerText(const char* answer) {
    if (answer == nullptr) {
        return "null";
    }
    std::string text(1, '"');
    text.append(answer).push_back('"');
    return text;
}
// Only whether an interface came back is shown, not its address.
std::string answerText(const void* answer) { return answer != nullptr ? "interface" : "null"; }

StrayAnswer strayCall(const char* interfaceName, int slot, const char* method) {
    const std::string where =
        std::string(interfaceName) + " slot " + std::to_string(slot) + ", " + method;
    // The held call is told first, then lastAnswer is set to 0 and a value-initialized StrayAnswer
    // is returned.
    if (role().returnsFromStrayCalls) {
        record("stray call: ", where.c_str(), " -> 0");
        tellHeldCall();
        runtime().trace.lastAnswer = 0;
        return {};
    }
    const std::string text = where + ": a method pnx.dll never calls";
    record("contract violation: ", text.c_str());
    tellHeldCall();
    runtime().trace.violations.push_back(text);
    tellPlayer("contract violation: " + text + "; stopping the process");
    // _Exit runs no atexit handlers and flushes no streams, so stdout is flushed by hand;
    // tellPlayer has already flushed stderr.
    static_cast<void>(std::fflush(stdout));
    std::_Exit(86);
}

void valveRuntimeOnly(const char* interfaceName, int slot, const char* method) {
    // Where the role does not answer such calls, they go through strayCall, which may end the
    // process.
    if (!role().answersValveOnlyCalls) {
        strayCall(interfaceName, slot, method);
    }
}

} // namespace standin
