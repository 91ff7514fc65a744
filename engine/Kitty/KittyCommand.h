#pragma once

// One kitty graphics command (APC G ... ST): its control data parsed into keys, and its payload.
// Keys the engine does not act on are still read, so a value of the wrong kind is an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

struct KittyCommand {
    char action = 't';          // a: t transmit, T transmit and display, p put, d delete, q query, f/a/c animation
    std::uint8_t quiet = 0;     // q: 1 no OK replies, 2 no replies at all
    bool quietGiven = false;
    std::uint32_t format = 32;  // f: 24 RGB, 32 RGBA, 100 PNG
    char medium = 'd';          // t: d direct, f file, t temporary file, s shared memory
    std::uint32_t width = 0;    // s: pixels
    std::uint32_t height = 0;   // v: pixels
    std::uint32_t size = 0;     // S
    std::uint32_t offset = 0;   // O
    std::uint32_t imageId = 0;  // i
    std::uint32_t imageNumber = 0; // I
    std::uint32_t placementId = 0; // p
    char compression = 0;       // o: 'z' zlib
    bool more = false;          // m=1: more chunks follow
    bool moreGiven = false;
    std::uint32_t sourceX = 0;  // x
    std::uint32_t sourceY = 0;  // y
    std::uint32_t sourceWidth = 0;  // w
    std::uint32_t sourceHeight = 0; // h
    std::uint32_t cellOffsetX = 0;  // X
    std::uint32_t cellOffsetY = 0;  // Y
    std::uint32_t columns = 0;  // c
    std::uint32_t rows = 0;     // r
    std::uint32_t cursorMovement = 0; // C: 1 leaves the cursor where it is
    std::uint32_t virtualPlacement = 0; // U: 1 shown through placeholder characters
    std::int32_t zIndex = 0;    // z
    std::uint32_t parentImageId = 0;     // P
    std::uint32_t parentPlacementId = 0; // Q
    std::int32_t parentOffsetX = 0; // H
    std::int32_t parentOffsetY = 0; // V
    char deleteTarget = 'a';    // d

    std::string_view payload; // the text after ';' (base64 for transmissions)
};

// Parses "G<key>=<value>,...[;payload]" (the APC string). nullopt with `error` set ("EINVAL: ...")
// for malformed control data; the command borrows the payload from `apc`.
std::optional<KittyCommand> parseKittyCommand(std::string_view apc, std::string& error);

// Appends the base64 text `in` decoded to `out`. `carry` holds up to three characters left over
// from the previous chunk (chunks need not be cut at multiples of four). False on a character
// outside the alphabet.
bool decodeBase64Chunk(std::string_view in, std::string& carry, std::string& out);
// Decodes what `carry` still holds at the end of a transmission (padding may be missing).
bool finishBase64(std::string& carry, std::string& out);

} // namespace vt
