/*
 * Turns a snapshot error into either a distinct text for logs or a coarse integer for callers.
 * Both functions are pure switches over the same enum and share no state, so they can be called in
 * any order and from any thread. The text keeps each error apart, while the integer folds them
 * into four results, so the exact cause cannot be recovered from the integer alone.
 */
#include "engine/Snapshot/SnapshotError.h"

#include "engine/EngineCodes.h"

namespace vt {

// The returned view points at a string literal, so it stays valid for the whole run and the caller
// frees nothing.
std::string_view snapshotErrorName(SnapshotError error)
{
    using E = SnapshotError;
    // There is no default here, which lets compilers that check enum switches warn when a new
    // enumerator lacks a name.
    switch (error) {
    case E::none: return "None";
    case E::outOfMemory: return "OutOfMemory";
    case E::writeFailed: return "WriteFailed";
    case E::overflow: return "Overflow";
    case E::payloadTooLarge: return "PayloadTooLarge";
    case E::stringTooLong: return "StringTooLong";
    case E::pageCountOverflow: return "PageCountOverflow";
    case E::continuationLimitExceeded: return "ContinuationLimitExceeded";
    case E::invalidMagic: return "InvalidMagic";
    case E::unsupportedVersion: return "UnsupportedVersion";
    case E::endOfStream: return "EndOfStream";
    case E::invalidChecksum: return "InvalidChecksum";
    case E::payloadNotExhausted: return "PayloadNotExhausted";
    case E::unexpectedRecordTag: return "UnexpectedRecordTag";
    case E::invalidKey: return "InvalidKey";
    case E::invalidScreenCount: return "InvalidScreenCount";
    case E::unexpectedScreenKey: return "UnexpectedScreenKey";
    case E::duplicateScreen: return "DuplicateScreen";
    case E::invalidPageCount: return "InvalidPageCount";
    case E::noPages: return "NoPages";
    case E::invalidPageDimensions: return "InvalidPageDimensions";
    case E::insufficientRows: return "InsufficientRows";
    case E::unexpectedKittyKey: return "UnexpectedKittyKey";
    case E::unexpectedHistoryKey: return "UnexpectedHistoryKey";
    case E::duplicateHistory: return "DuplicateHistory";
    case E::rowCountOverflow: return "RowCountOverflow";
    case E::pageSizeOverflow: return "PageSizeOverflow";
    case E::pageTooLarge: return "PageTooLarge";
    case E::invalidDestinationCapacity: return "InvalidDestinationCapacity";
    case E::invalidKind: return "InvalidKind";
    case E::invalidRowCellCount: return "InvalidRowCellCount";
    case E::decoderNotReady: return "DecoderNotReady";
    case E::decoderFailed: return "DecoderFailed";
    case E::invalidDimensions: return "InvalidDimensions";
    case E::invalidScrollingRegion: return "InvalidScrollingRegion";
    case E::invalidActiveScreenKey: return "InvalidActiveScreenKey";
    case E::invalidPreviousCodepoint: return "InvalidPreviousCodepoint";
    case E::invalidTabStops: return "InvalidTabStops";
    case E::invalidPalette: return "InvalidPalette";
    case E::invalidCharsetState: return "InvalidCharsetState";
    case E::invalidWideCell: return "InvalidWideCell";
    case E::tooManyGraphemes: return "TooManyGraphemes";
    case E::invalidUri: return "InvalidUri";
    case E::invalidExplicitId: return "InvalidExplicitId";
    case E::invalidValue: return "InvalidValue";
    case E::continuationDisabled: return "ContinuationDisabled";
    case E::continuationUnavailable: return "ContinuationUnavailable";
    case E::noPendingState: return "NoPendingState";
    case E::nonCanonicalContinuation: return "NonCanonicalContinuation";
    case E::replayWouldCommit: return "ReplayWouldCommit";
    case E::invalidContinuation: return "InvalidContinuation";
    }
    // Reached only when the value matches no enumerator, for example 200 cast to the enum; without
    // this return, control would run off the end of the function.
    return "Unexpected";
}

int snapshotResultCode(SnapshotError error)
{
    using E = SnapshotError;
    switch (error) {
    case E::none: return result::success;
    // A failed write shares the out-of-memory result; only the name tells the two apart.
    case E::outOfMemory:
    case E::writeFailed: return result::outOfMemory;
    // Just these five count as too large. The enum's stream-structure errors, pageTooLarge among
    // them, take the default instead.
    case E::overflow:
    case E::payloadTooLarge:
    case E::stringTooLong:
    case E::pageCountOverflow:
    case E::continuationLimitExceeded: return result::tooLarge;
    // A new enumerator lands here without any warning, so one that means memory or size needs its
    // own case above. For example, invalidChecksum matches no case and returns invalidValue.
    default: return result::invalidValue;
    }
}

} // namespace vt
