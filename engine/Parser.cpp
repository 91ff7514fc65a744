#include "engine/Parser.h"

namespace vt::detail {

namespace {

using S = ParserState;
using A = Action;

constexpr int indexOf(S s) { return static_cast<int>(s); }

struct Builder {
    Table table{};

    constexpr void range(S s, int lo, int hi, A a, S next)
    {
        for (int b = lo; b <= hi; ++b)
            table.entries[indexOf(s)][b] = {a, next};
    }
    constexpr void one(S s, int b, A a, S next) { table.entries[indexOf(s)][b] = {a, next}; }
    constexpr void c0(S s, A a)
    {
        range(s, 0x00, 0x17, a, s);
        one(s, 0x19, a, s);
        range(s, 0x1C, 0x1F, a, s);
    }
};

constexpr Table build()
{
    Builder b;
    for (int s = 0; s < 14; ++s) {
        const auto st = static_cast<S>(s);
        // Everything defaults to "ignore, stay".
        b.range(st, 0x00, 0xFF, A::ignore, st);
    }
    // Ground.
    b.c0(S::ground, A::execute);
    b.range(S::ground, 0x20, 0x7E, A::print, S::ground);
    b.one(S::ground, 0x7F, A::ignore, S::ground);

    // Escape.
    b.c0(S::escape, A::execute);
    b.range(S::escape, 0x20, 0x2F, A::collect, S::escapeIntermediate);
    b.range(S::escape, 0x30, 0x7E, A::escDispatch, S::ground);
    b.one(S::escape, 'P', A::none, S::dcsEntry);
    b.one(S::escape, 'X', A::none, S::sosPmApcString);
    b.one(S::escape, '^', A::none, S::sosPmApcString);
    b.one(S::escape, '_', A::none, S::sosPmApcString);
    b.one(S::escape, '[', A::none, S::csiEntry);
    b.one(S::escape, ']', A::none, S::oscString);

    b.c0(S::escapeIntermediate, A::execute);
    b.range(S::escapeIntermediate, 0x20, 0x2F, A::collect, S::escapeIntermediate);
    b.range(S::escapeIntermediate, 0x30, 0x7E, A::escDispatch, S::ground);

    // CSI.
    b.c0(S::csiEntry, A::execute);
    b.range(S::csiEntry, 0x20, 0x2F, A::collect, S::csiIntermediate);
    b.range(S::csiEntry, 0x30, 0x3B, A::param, S::csiParam);
    b.range(S::csiEntry, 0x3C, 0x3F, A::collect, S::csiParam);
    b.range(S::csiEntry, 0x40, 0x7E, A::csiDispatch, S::ground);

    b.c0(S::csiParam, A::execute);
    b.range(S::csiParam, 0x30, 0x3B, A::param, S::csiParam);
    b.range(S::csiParam, 0x3C, 0x3F, A::none, S::csiIgnore);
    b.range(S::csiParam, 0x20, 0x2F, A::collect, S::csiIntermediate);
    b.range(S::csiParam, 0x40, 0x7E, A::csiDispatch, S::ground);

    b.c0(S::csiIntermediate, A::execute);
    b.range(S::csiIntermediate, 0x20, 0x2F, A::collect, S::csiIntermediate);
    b.range(S::csiIntermediate, 0x30, 0x3F, A::none, S::csiIgnore);
    b.range(S::csiIntermediate, 0x40, 0x7E, A::csiDispatch, S::ground);

    b.c0(S::csiIgnore, A::execute);
    b.range(S::csiIgnore, 0x40, 0x7E, A::none, S::ground);

    // DCS.
    b.range(S::dcsEntry, 0x20, 0x2F, A::collect, S::dcsIntermediate);
    b.range(S::dcsEntry, 0x30, 0x3B, A::param, S::dcsParam);
    b.range(S::dcsEntry, 0x3C, 0x3F, A::collect, S::dcsParam);
    b.range(S::dcsEntry, 0x40, 0x7E, A::dispatchToGround, S::dcsPassthrough);

    b.range(S::dcsParam, 0x30, 0x3B, A::param, S::dcsParam);
    b.range(S::dcsParam, 0x3C, 0x3F, A::none, S::dcsIgnore);
    b.range(S::dcsParam, 0x20, 0x2F, A::collect, S::dcsIntermediate);
    b.range(S::dcsParam, 0x40, 0x7E, A::dispatchToGround, S::dcsPassthrough);

    b.range(S::dcsIntermediate, 0x20, 0x2F, A::collect, S::dcsIntermediate);
    b.range(S::dcsIntermediate, 0x30, 0x3F, A::none, S::dcsIgnore);
    b.range(S::dcsIntermediate, 0x40, 0x7E, A::dispatchToGround, S::dcsPassthrough);

    b.c0(S::dcsPassthrough, A::put);
    b.range(S::dcsPassthrough, 0x20, 0x7E, A::put, S::dcsPassthrough);
    b.range(S::dcsPassthrough, 0x80, 0xFF, A::put, S::dcsPassthrough);

    // OSC: text may be UTF-8, so bytes from 0x80 are content, never C1 controls.
    b.range(S::oscString, 0x20, 0xFF, A::oscPut, S::oscString);
    b.one(S::oscString, 0x07, A::oscEnd, S::ground);

    b.range(S::sosPmApcString, 0x20, 0xFF, A::apcPut, S::sosPmApcString);

    // Anywhere.
    for (int s = 0; s < 14; ++s) {
        const auto st = static_cast<S>(s);
        b.one(st, 0x18, A::execute, S::ground);
        b.one(st, 0x1A, A::execute, S::ground);
        b.one(st, 0x1B, A::none, S::escape);
        const bool stringState = st == S::oscString || st == S::dcsPassthrough || st == S::sosPmApcString;
        if (stringState)
            continue;
        b.range(st, 0x80, 0x8F, A::execute, S::ground);
        b.range(st, 0x91, 0x97, A::execute, S::ground);
        b.one(st, 0x99, A::execute, S::ground);
        b.one(st, 0x9A, A::execute, S::ground);
        b.one(st, 0x9C, A::none, S::ground);
        b.one(st, 0x90, A::none, S::dcsEntry);
        b.one(st, 0x9B, A::none, S::csiEntry);
        b.one(st, 0x9D, A::none, S::oscString);
        b.one(st, 0x98, A::none, S::sosPmApcString);
        b.one(st, 0x9E, A::none, S::sosPmApcString);
        b.one(st, 0x9F, A::none, S::sosPmApcString);
    }
    // In a DCS the C0 controls other than CAN, SUB and ESC are ignored, except in the data.
    return b.table;
}

} // namespace

constinit const Table transitionTable = build();

} // namespace vt::detail
