#include "engine/DebugLog.h"

#include "engine/Parser.h"

namespace vt {

void setDebugSink(DebugSink sink) { detail::debugSink.store(sink, std::memory_order_relaxed); }

namespace {

// Any byte outside printable ASCII as \xNN.
void appendPrintable(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}

void appendByte(std::string& out, std::uint8_t byte)
{
    if (byte == ' ')
        out += "SP";
    else
        appendPrintable(out, std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

} // namespace

std::string describeSequence(std::string_view introducer, const Sequence& seq)
{
    std::string out(introducer);
    if (const std::uint8_t marker = seq.marker()) {
        out += ' ';
        appendByte(out, marker);
    }
    if (seq.paramCount > 0) {
        out += ' ';
        for (std::size_t i = 0; i < seq.paramCount; ++i) {
            if (i > 0)
                out += seq.isSub(i) ? ':' : ';';
            if (!(seq.emptyMask >> i & 1))
                out += std::to_string(seq.params[i]);
        }
    }
    for (std::size_t i = seq.marker() ? 1 : 0; i < seq.intermediateCount; ++i) {
        out += ' ';
        appendByte(out, seq.intermediates[i]);
    }
    out += ' ';
    appendByte(out, seq.final);
    return out;
}

void detail::logUnhandled(std::string_view introducer, const Sequence* seq, std::string_view text)
{
    const DebugSink sink = debugSink.load(std::memory_order_relaxed);
    if (!sink)
        return;
    std::string message = "unhandled ";
    if (seq) {
        message += describeSequence(introducer, *seq);
    } else {
        message += introducer;
        if (!text.empty()) {
            message += ' ';
            appendPrintable(message, text.substr(0, 64));
        }
    }
    sink(message);
}

} // namespace vt
