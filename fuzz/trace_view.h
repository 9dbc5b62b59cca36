#pragma once

// Reading the stand-in's call trace without allocating: a cursor that walks the entries of one
// step in order and requires each to be exactly the next expected call.
#include <cstdint>
#include <initializer_list>

namespace fuzz {

// A piece of an expected entry: a text, or a number written in decimal.
struct TracePart {
    // Implicit, so that an expected entry reads as a list: {"FileRead(", name, ",", size, ")"}.
    TracePart(const char* part) : text(part) {}
    TracePart(int64_t value) : number(value) {}
    TracePart(int32_t value) : number(value) {}
    const char* text = nullptr;
    int64_t number = 0;
};

class TraceCursor {
public:
    // `step` names what is being checked in a breach message.
    explicit TraceCursor(const char* step) : step_(step) {}
    // The next entry must be the parts, concatenated.
    TraceCursor& expect(std::initializer_list<TracePart> parts);
    // No entry may follow.
    void end() const;

private:
    const char* step_;
    int next_ = 0;
};

// The whole trace of this step must be empty.
void expectNoCalls(const char* step);

} // namespace fuzz
