// The stand-in runtime's state, shared by its interfaces, its callback registry and its control
// API: what it answers, what it holds, and what it has recorded.
#pragma once

#include "cloud_store.h"
#include "standin.h"
#include "state_folder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace standin {

struct CloudFile {
    std::vector<unsigned char> bytes;
    int64_t timestamp = 0;
};

struct Achievement {
    bool getResult = true;
    bool achieved = false;
    // For tests only: a byte other than 0 or 1 that GetAchievement writes through its bool*
    // in place of `achieved`, as a runtime that hands back a non-canonical byte would.
    // SetAchievement drops it.
    std::optional<unsigned char> rawAchievedByte;
    std::optional<std::string> name;
    std::optional<std::string> description;
};

struct PendingPayload {
    int32_t id = 0;
    int32_t size = 0;
    std::vector<uint64_t> storage; // 8-byte aligned copy of the payload
};

struct Registration {
    void* object;
    int32_t id;
};

// Another runtime's SteamAPI_RegisterCallback and SteamAPI_UnregisterCallback, when the stand-in
// hands registrations on to it.
using RegisterFunction = void (*)(void* object, int32_t id);
using UnregisterFunction = void (*)(void* object);

// One per process; its fields stay grouped by what they are for, not packed by size.
struct State { // NOLINT(clang-analyzer-optin.performance.Padding)
    bool recording = true;
    // The trace: every entry's text back to back, each ended by a NUL, and where each begins.
    // One buffer rather than a string per entry, since recording is most of what a call costs.
    std::string traceText;
    std::vector<std::size_t> traceStarts;
    bool initResult = true;
    bool present[5] = {true, true, true, true, true};
    std::optional<std::string> language = "english";
    uint32_t appId = 480;
    bool loggedOn = true;
    std::map<std::string, int64_t, std::less<>> forced; // looked up without a temporary string
    std::map<std::string, Achievement> achievements;
    // Persistent mode: achievements set since the last StoreStats that wrote them, taken back
    // when a StoreStats cannot write them.
    std::set<std::string> unsavedAchievements;
    bool autoStatsReply = false;
    // For tests only: GetAchievementDisplayAttribute answers every query from this one buffer,
    // overwritten by the next query, so a caller sees which texts it copied when.
    bool sharedAttributeBuffer = false;
    std::string attributeBuffer;
    bool cloudForApp = true;
    bool cloudForAccount = true;
    int32_t quotaTotal = 1 << 20;
    std::optional<std::pair<int32_t, int32_t>> quotaFixed;
    bool quotaWrites = true;
    std::map<std::string, CloudFile> files;
    int64_t clock = 1700000000;
    const void* lastDataPointer = nullptr;
    int64_t lastAnswer = 0; // standin_last_answer
    const char* lastNamePointer = nullptr;
    std::vector<PendingPayload> queue;
    std::string queuedText; // what standin_queued_entry last answered
    int runForm = 1;
    std::vector<Registration> registrations;
    RegisterFunction forwardRegister = nullptr;
    UnregisterFunction forwardUnregister = nullptr;
    std::vector<std::string> forwarded;
    std::vector<std::string> violations;
    std::vector<std::string> debugOutput;
    // Persistent mode: settings, achievements and cloud files live in this folder.
    std::unique_ptr<StateFolder> folder;
    std::string stateMessage;
    StandinTraceListener traceListener = nullptr;
    // The call the listener has not heard of yet (it is told with the answer), and a refusal
    // that came with it.
    bool holdingCall = false;
    std::string heldCall;
    std::string heldRefusal;
    void* traceListenerContext = nullptr;
    // Why the call being answered failed, "" when it did not (not part of the trace).
    std::string lastRefusal;
    StandinRefusalListener refusalListener = nullptr;
    void* refusalListenerContext = nullptr;
    // Set by standin_reset (and so standin_open_state): a test or host scripts this runtime, so
    // SteamAPI_Init does not open the drop-in state folder.
    bool scripted = false;
};

extern State runtimeState;
inline State& state() { return runtimeState; }

void appendPart(std::string& entry, const char* part);
void appendPart(std::string& entry, int64_t part);

// Tells the trace listener of the call it holds, without an answer, and of the refusal held
// with it; nothing when it holds none.
void tellHeldCall();

// Records one call, its text made of the parts (strings and numbers). The text is built only
// when someone is listening, so that a run with recording off allocates nothing here. The trace
// listener hears of the call when it is answered (answered() below), with its answer; a call
// that answers nothing is told at once with tellHeldCall().
template <class... Parts> void record(const Parts&... parts) {
    State& runtime = state();
    runtime.lastRefusal.clear(); // a new call: nothing refused yet
    tellHeldCall();              // one still held (a call inside a call) goes first, as it is
    if (runtime.traceListener == nullptr && !runtime.recording) {
        return;
    }
    // The text is written straight onto the end of the trace, and taken back off when only the
    // listener wanted it.
    const std::size_t start = runtime.traceText.size();
    (appendPart(runtime.traceText, parts), ...);
    if (runtime.traceListener != nullptr) {
        runtime.heldCall.assign(runtime.traceText, start);
        runtime.holdingCall = true;
    }
    if (runtime.recording) {
        runtime.traceText.push_back('\0');
        runtime.traceStarts.push_back(start);
    } else {
        runtime.traceText.resize(start);
    }
}

std::string answerText(bool answer);
std::string answerText(int32_t answer);
std::string answerText(uint32_t answer);
std::string answerText(int64_t answer);
std::string answerText(const char* answer);
std::string answerText(const void* answer);

// Hands back `answer` after telling the trace listener the call it holds, with this answer.
void tellAnswer(const std::string& answer);
inline int64_t answerBits(bool answer) { return answer ? 1 : 0; }
inline int64_t answerBits(int32_t answer) { return answer; }
inline int64_t answerBits(uint32_t answer) { return answer; }
inline int64_t answerBits(int64_t answer) { return answer; }
inline int64_t answerBits(const void* answer) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): an address, told as a number
    return static_cast<int64_t>(reinterpret_cast<std::intptr_t>(answer));
}
template <class Answer> Answer answered(Answer answer) {
    state().lastAnswer = answerBits(answer);
    if (state().holdingCall) {
        tellAnswer(answerText(answer));
    }
    return answer;
}

// Says why the call being answered failed: kept for standin_last_refusal and handed to the
// refusal listener, never recorded in the trace.
void refuse(std::string line);
// Tells what lastRefusal holds, as refuse() does.
void refuseKept();
// The same, its text made of the parts and written into the kept refusal's own buffer: a call
// refused again and again (every row a script left out) then allocates nothing.
template <class... Parts> void refuse(const char* first, const Parts&... parts) {
    std::string& line = state().lastRefusal;
    line.clear();
    appendPart(line, first);
    (appendPart(line, parts), ...);
    refuseKept();
}

// Where the cloud files are: the state folder's files/ in persistent mode, else memory.
CloudStore& cloudStore();

// standin_open_state on the files of `system` (a test's misbehaving disk, say).
int openStateFolder(const char* folder, files::FileSystem& system);

// The result a script forced for `method`, if any.
std::optional<int64_t> forced(const char* method);

// A call into a slot of the contract that pnx.dll never uses: recorded as a violation, reported
// on the standard error, and the process stopped, since returning could leave the caller with a
// stack cleaned up for another method's arguments.
[[noreturn]] void strayCall(const char* interfaceName, int slot, const char* method);

} // namespace standin
