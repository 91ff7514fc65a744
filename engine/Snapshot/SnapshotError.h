#pragma once

// Errors of the snapshot codec and the pending-tail capture, and the integer results they map to.

#include <cstdint>
#include <string_view>

namespace vt {

enum class SnapshotError : std::uint8_t {
    none,
    // Memory and size.
    outOfMemory,
    writeFailed,
    overflow,
    payloadTooLarge,
    stringTooLong,
    pageCountOverflow,
    continuationLimitExceeded,
    // Stream structure.
    invalidMagic,
    unsupportedVersion,
    endOfStream,
    invalidChecksum,
    payloadNotExhausted,
    unexpectedRecordTag,
    invalidKey,
    invalidScreenCount,
    unexpectedScreenKey,
    duplicateScreen,
    invalidPageCount,
    noPages,
    invalidPageDimensions,
    insufficientRows,
    unexpectedKittyKey,
    unexpectedHistoryKey,
    duplicateHistory,
    rowCountOverflow,
    pageSizeOverflow,
    pageTooLarge,
    invalidDestinationCapacity,
    invalidKind,
    invalidRowCellCount,
    decoderNotReady,
    decoderFailed,
    // Terminal state the format cannot hold.
    invalidDimensions,
    invalidScrollingRegion,
    invalidActiveScreenKey,
    invalidPreviousCodepoint,
    invalidTabStops,
    invalidPalette,
    invalidCharsetState,
    invalidWideCell,
    tooManyGraphemes,
    invalidUri,
    invalidExplicitId,
    // Pending tail.
    invalidValue,
    continuationDisabled,
    continuationUnavailable,
    noPendingState,
    nonCanonicalContinuation,
    replayWouldCommit,
    invalidContinuation,
};

// The error's name as the codec's callers log it ("InvalidChecksum").
std::string_view snapshotErrorName(SnapshotError error);
// 0 success, -1 out of memory, -6 too large for the format or a limit, -2 everything else.
int snapshotResultCode(SnapshotError error);

} // namespace vt
