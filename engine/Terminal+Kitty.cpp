// Kitty graphics commands (APC G): transmission, placement, deletion and queries. Images are
// stored per screen (Kitty/ImageStorage.h); nothing is drawn here.
//
// Only direct transmission (t=d) is accepted: the file, temporary-file and shared-memory media
// would let any program that writes to the terminal make it read files of the user's choosing,
// so they are answered with an error.

#include "engine/Kitty/KittyCommand.h"
#include "engine/TerminalCore.h"

#include <algorithm>
#include <cstring>

namespace vt {

namespace {

std::uint32_t bytesPerPixel(ImageFormat format)
{
    switch (format) {
    case ImageFormat::rgb: return 3;
    case ImageFormat::rgba: return 4;
    case ImageFormat::grayAlpha: return 2;
    case ImageFormat::gray: return 1;
    case ImageFormat::png: return 0;
    }
    return 0;
}

std::uint32_t readBigEndian32(const std::string& data, std::size_t at)
{
    return (std::uint32_t{static_cast<std::uint8_t>(data[at])} << 24) | (std::uint32_t{static_cast<std::uint8_t>(data[at + 1])} << 16)
        | (std::uint32_t{static_cast<std::uint8_t>(data[at + 2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(data[at + 3])};
}

// Checks a finished image's data; "" when it is good, else the error reply's text. PNG files are
// kept undecoded: only their signature and header size are read.
std::string validateImage(KittyImage& image)
{
    if (image.format == ImageFormat::png) {
        static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
        if (image.data.size() < 24 || std::memcmp(image.data.data(), signature, 8) != 0 || image.data.compare(12, 4, "IHDR") != 0)
            return "EBADPNG: not a PNG file";
        image.width = readBigEndian32(image.data, 16);
        image.height = readBigEndian32(image.data, 20);
        if (image.width == 0 || image.height == 0 || image.width > limits::kittyMaxImageDimension
            || image.height > limits::kittyMaxImageDimension)
            return "EINVAL: image dimensions out of range";
        return {};
    }
    const std::uint64_t expected = std::uint64_t{image.width} * image.height * bytesPerPixel(image.format);
    if (image.data.size() < expected)
        return "ENODATA: insufficient image data";
    image.data.resize(static_cast<std::size_t>(expected));
    return {};
}

// An image larger than the storage could never be kept, so its transmission stops there.
std::size_t transmissionBound(const ImageStorage& storage)
{
    return std::min(limits::kittyMaxImageBytes, storage.byteLimit());
}

// APC G i=<id>,I=<number>,p=<placement>;<message> ST, naming only what is set.
std::string kittyReply(std::uint32_t id, std::uint32_t number, std::uint32_t placement, std::string_view message)
{
    std::string out = "\x1b_G";
    if (id)
        out += "i=" + std::to_string(id);
    if (number)
        out += std::string(id ? "," : "") + "I=" + std::to_string(number);
    if (placement)
        out += ",p=" + std::to_string(placement);
    out += ';';
    out += message;
    out += "\x1b\\";
    return out;
}

} // namespace

void TerminalCore::kittyGraphics(std::string_view apc)
{
    ImageStorage& storage = *screen().images;
    storage.prune();
    std::string error;
    auto parsed = parseKittyCommand(apc, error);

    auto reply = [&](std::uint32_t id, std::uint32_t number, std::uint32_t placement, std::uint8_t quiet, std::string_view message) {
        const bool ok = message == "OK";
        if ((ok && quiet >= 1) || quiet >= 2 || (id == 0 && number == 0))
            return;
        writeBack(kittyReply(id, number, placement, message));
    };

    // A transmission in progress takes every graphics command as its next chunk.
    if (storage.loading) {
        KittyLoading& load = *storage.loading;
        if (!parsed) {
            reply(load.replyWithId ? load.image.id : 0, load.image.number, 0, load.quiet, error);
            storage.loading.reset();
            return;
        }
        if (parsed->quietGiven)
            load.quiet = parsed->quiet;
        if (!decodeBase64Chunk(parsed->payload, load.carry, load.image.data)) {
            reply(load.replyWithId ? load.image.id : 0, load.image.number, 0, load.quiet, "EINVAL: bad base64 data");
            storage.loading.reset();
            return;
        }
        if (load.image.data.size() > transmissionBound(storage)) {
            reply(load.replyWithId ? load.image.id : 0, load.image.number, 0, load.quiet, "EFBIG: image too large");
            storage.loading.reset();
            return;
        }
        if (parsed->more)
            return;
        KittyLoading done = std::move(*storage.loading);
        storage.loading.reset();
        kittyFinishTransmission(done);
        return;
    }

    if (!parsed)
        return; // nothing names an image to answer for
    const KittyCommand& command = *parsed;
    switch (command.action) {
    case 't':
    case 'T':
    case 'q': {
        KittyLoading load;
        load.action = command.action;
        load.quiet = command.quiet;
        load.replyWithId = command.imageId != 0 || command.imageNumber != 0;
        load.image.id = command.imageId;
        load.image.number = command.imageNumber;
        load.image.width = command.width;
        load.image.height = command.height;
        load.placementId = command.placementId;
        load.sourceX = command.sourceX;
        load.sourceY = command.sourceY;
        load.sourceWidth = command.sourceWidth;
        load.sourceHeight = command.sourceHeight;
        load.cellOffsetX = command.cellOffsetX;
        load.cellOffsetY = command.cellOffsetY;
        load.columns = command.columns;
        load.rows = command.rows;
        load.cursorMovement = command.cursorMovement;
        load.virtualPlacement = command.virtualPlacement;
        load.zIndex = command.zIndex;
        load.parentImageId = command.parentImageId;
        load.parentPlacementId = command.parentPlacementId;
        load.parentOffsetX = command.parentOffsetX;
        load.parentOffsetY = command.parentOffsetY;
        auto fail = [&](std::string_view message) {
            reply(command.imageId, command.imageNumber, 0, command.quiet, message);
        };
        if (command.imageId != 0 && command.imageNumber != 0)
            return fail("EINVAL: i and I given together");
        if (command.medium != 'd')
            return fail("EINVAL: only direct transmission is accepted");
        if (command.compression != 0)
            return fail("EINVAL: compressed data is not supported");
        switch (command.format) {
        case 24: load.image.format = ImageFormat::rgb; break;
        case 32: load.image.format = ImageFormat::rgba; break;
        case 100: load.image.format = ImageFormat::png; break;
        default: return fail("EINVAL: unknown format");
        }
        if (load.image.format != ImageFormat::png) {
            if (command.width == 0 || command.height == 0)
                return fail("EINVAL: width and height are needed");
            if (command.width > limits::kittyMaxImageDimension || command.height > limits::kittyMaxImageDimension
                || std::uint64_t{command.width} * command.height * bytesPerPixel(load.image.format) > limits::kittyMaxImageBytes)
                return fail("EFBIG: image too large");
        }
        if (command.imageNumber != 0 && command.action != 'q') {
            load.image.id = storage.assignImageId();
            load.idAssigned = true;
        }
        if (!decodeBase64Chunk(command.payload, load.carry, load.image.data))
            return fail("EINVAL: bad base64 data");
        if (load.image.data.size() > transmissionBound(storage))
            return fail("EFBIG: image too large");
        if (command.more) {
            storage.loading = std::move(load);
            return;
        }
        kittyFinishTransmission(load);
        return;
    }
    case 'p': {
        const KittyImage* image = command.imageId ? storage.image(command.imageId) : storage.imageByNumber(command.imageNumber);
        const std::uint32_t id = image ? image->id : command.imageId;
        if (command.imageId == 0 && command.imageNumber == 0)
            return; // nothing to place, and nothing to answer to
        if (!image)
            return reply(command.imageId, command.imageNumber, command.placementId, command.quiet, "ENOENT: no such image");
        KittyLoading loading;
        loading.placementId = command.placementId;
        loading.sourceX = command.sourceX;
        loading.sourceY = command.sourceY;
        loading.sourceWidth = command.sourceWidth;
        loading.sourceHeight = command.sourceHeight;
        loading.cellOffsetX = command.cellOffsetX;
        loading.cellOffsetY = command.cellOffsetY;
        loading.columns = command.columns;
        loading.rows = command.rows;
        loading.cursorMovement = command.cursorMovement;
        loading.virtualPlacement = command.virtualPlacement;
        loading.zIndex = command.zIndex;
        loading.parentImageId = command.parentImageId;
        loading.parentPlacementId = command.parentPlacementId;
        loading.parentOffsetX = command.parentOffsetX;
        loading.parentOffsetY = command.parentOffsetY;
        const std::string result = kittyPlace(*image, loading);
        reply(id, command.imageNumber, command.placementId, command.quiet, result);
        return;
    }
    case 'd':
        kittyDelete(command);
        return;
    default:
        // Animation and composition (a=f, a=a, a=c) need frames, which are not kept.
        reply(command.imageId, command.imageNumber, 0, command.quiet, "EINVAL: action not supported");
        return;
    }
}

void TerminalCore::kittyFinishTransmission(KittyLoading& load)
{
    ImageStorage& storage = *screen().images;
    const std::uint32_t replyId = load.image.id;
    const std::uint32_t replyNumber = load.image.number;
    auto reply = [&](std::string_view message, std::uint32_t placement) {
        const bool ok = message == "OK";
        if ((ok && load.quiet >= 1) || load.quiet >= 2 || !load.replyWithId)
            return;
        writeBack(kittyReply(replyId, replyNumber, placement, message));
    };
    if (!finishBase64(load.carry, load.image.data))
        return reply("EINVAL: bad base64 data", 0);
    if (std::string error = validateImage(load.image); !error.empty())
        return reply(error, 0);
    if (load.action == 'q')
        return reply("OK", 0); // a query checks the data and keeps nothing
    if (load.image.id == 0)
        load.image.id = storage.assignImageId();
    KittyImage image = std::move(load.image);
    const std::uint32_t id = image.id;
    load.image.id = id;
    if (!storage.addImage(std::move(image)))
        return reply("ENOSPC: image storage is full", 0);
    if (load.action == 'T') {
        const KittyImage* stored = storage.image(id);
        const std::string result = kittyPlace(*stored, load);
        return reply(result, load.placementId);
    }
    reply("OK", 0);
}

std::string TerminalCore::kittyPlace(const KittyImage& image, const KittyLoading& loading)
{
    ImageStorage& storage = *screen().images;
    KittyPlacement placement;
    placement.key.imageId = image.id;
    if (loading.placementId != 0) {
        placement.key.placementId = loading.placementId;
    } else {
        placement.key.internal = true;
        placement.key.placementId = storage.assignPlacementId();
    }
    placement.sourceX = loading.sourceX;
    placement.sourceY = loading.sourceY;
    placement.sourceWidth = loading.sourceWidth;
    placement.sourceHeight = loading.sourceHeight;
    placement.cellOffsetX = loading.cellOffsetX;
    placement.cellOffsetY = loading.cellOffsetY;
    placement.columns = loading.columns;
    placement.rows = loading.rows;
    placement.zIndex = loading.zIndex;

    if (loading.parentImageId != 0) {
        const PlacementKey parent{loading.parentImageId, false, loading.parentPlacementId};
        if (parent.imageId == image.id && parent.placementId == placement.key.placementId)
            return "EINVAL: a placement cannot be its own parent";
        const KittyPlacement* p = storage.placement(parent);
        if (!p)
            return "ENOPARENT: no such parent placement";
        // Chains are kept short, and a chain that comes back to this placement is refused.
        std::size_t depth = 1;
        for (const KittyPlacement* q = p; q && q->location == PlacementLocation::relative; q = storage.placement(q->parent)) {
            if (q->parent == placement.key)
                return "ECYCLE: placement chain loops";
            if (++depth > 8)
                return "ETOODEEP: placement chain too long";
        }
        placement.location = PlacementLocation::relative;
        placement.parent = parent;
        placement.parentOffsetX = loading.parentOffsetX;
        placement.parentOffsetY = loading.parentOffsetY;
        storage.addPlacement(placement);
        return "OK";
    }
    if (loading.virtualPlacement != 0) {
        placement.location = PlacementLocation::virtualCells;
        storage.addPlacement(placement);
        return "OK";
    }

    Screen& s = screen();
    const RowRef& row = activeRow(s.cursor.y);
    placement.location = PlacementLocation::cell;
    placement.pin = storage.pages().createPin(row.node, row.y, s.cursor.x);
    storage.addPlacement(placement);

    if (loading.cursorMovement != 1) {
        // The cursor goes to the first cell after the image, on its last row.
        const std::uint32_t cellW = std::max<std::uint32_t>(cellWidth, 1);
        const std::uint32_t cellH = std::max<std::uint32_t>(cellHeight, 1);
        const std::uint64_t pixelsWide = (loading.sourceWidth ? loading.sourceWidth : (image.width > loading.sourceX ? image.width - loading.sourceX : 0))
            + std::uint64_t{loading.cellOffsetX};
        const std::uint64_t pixelsHigh = (loading.sourceHeight ? loading.sourceHeight : (image.height > loading.sourceY ? image.height - loading.sourceY : 0))
            + std::uint64_t{loading.cellOffsetY};
        const std::uint64_t cols = loading.columns ? loading.columns : (pixelsWide + cellW - 1) / cellW;
        const std::uint64_t rowsSpanned = loading.rows ? loading.rows : (pixelsHigh + cellH - 1) / cellH;
        const std::uint64_t down = std::min<std::uint64_t>(rowsSpanned > 0 ? rowsSpanned - 1 : 0, std::uint64_t{rows} + scrollbackLimit.value_or(0));
        for (std::uint64_t i = 0; i < down; ++i)
            index();
        s.cursor.x = static_cast<std::uint16_t>(std::min<std::uint64_t>(std::uint64_t{s.cursor.x} + cols, columns - 1u));
        s.cursor.pendingWrap = false;
        lastCellValid = false;
    }
    return "OK";
}

void TerminalCore::kittyDelete(const KittyCommand& command)
{
    ImageStorage& storage = *screen().images;
    const bool freeImages = command.deleteTarget >= 'A' && command.deleteTarget <= 'Z';
    const char target = static_cast<char>(freeImages ? command.deleteTarget - 'A' + 'a' : command.deleteTarget);

    // The cells a placement on a cell covers, in active-area rows (may start above the top).
    struct Area {
        std::int64_t top = 0;
        std::int64_t left = 0;
        std::int64_t bottom = -1;
        std::int64_t right = -1;
    };
    const PageList& list = *screen().pages;
    auto area = [&](const KittyPlacement& p) -> std::optional<Area> {
        if (p.location != PlacementLocation::cell || !p.pin || !p.pin->valid || !p.pin->node)
            return std::nullopt;
        const auto screenRow = list.screenRowOf(p.pin->node, p.pin->y);
        const KittyImage* image = storage.image(p.key.imageId);
        if (!screenRow || !image)
            return std::nullopt;
        const std::uint32_t cellW = std::max<std::uint32_t>(cellWidth, 1);
        const std::uint32_t cellH = std::max<std::uint32_t>(cellHeight, 1);
        const std::uint64_t wide = (p.sourceWidth ? p.sourceWidth : (image->width > p.sourceX ? image->width - p.sourceX : 0)) + std::uint64_t{p.cellOffsetX};
        const std::uint64_t high = (p.sourceHeight ? p.sourceHeight : (image->height > p.sourceY ? image->height - p.sourceY : 0)) + std::uint64_t{p.cellOffsetY};
        const std::int64_t cols = static_cast<std::int64_t>(p.columns ? p.columns : std::max<std::uint64_t>((wide + cellW - 1) / cellW, 1));
        const std::int64_t spanned = static_cast<std::int64_t>(p.rows ? p.rows : std::max<std::uint64_t>((high + cellH - 1) / cellH, 1));
        Area a;
        a.top = static_cast<std::int64_t>(*screenRow) - static_cast<std::int64_t>(list.totalRows() - rows);
        a.left = p.pin->x;
        a.bottom = a.top + spanned - 1;
        a.right = a.left + cols - 1;
        return a;
    };
    auto covers = [&](const KittyPlacement& p, std::optional<std::int64_t> x, std::optional<std::int64_t> y) {
        const auto a = area(p);
        if (!a)
            return false;
        return (!x || (*x >= a->left && *x <= a->right)) && (!y || (*y >= a->top && *y <= a->bottom));
    };
    // Cell coordinates in delete commands are 1-based.
    const std::int64_t cx = static_cast<std::int64_t>(command.sourceX) - 1;
    const std::int64_t cy = static_cast<std::int64_t>(command.sourceY) - 1;

    switch (target) {
    case 'a':
        storage.removePlacements([](const KittyPlacement&) { return true; }, freeImages);
        break;
    case 'i':
    case 'n': {
        const KittyImage* image = target == 'i' ? storage.image(command.imageId) : storage.imageByNumber(command.imageNumber);
        if (!image)
            break;
        const std::uint32_t id = image->id;
        const std::uint32_t placementId = command.placementId;
        storage.removePlacements(
            [&](const KittyPlacement& p) { return p.key.imageId == id && (placementId == 0 || (!p.key.internal && p.key.placementId == placementId)); },
            false);
        if (freeImages && !storage.hasPlacements(id))
            storage.removeImage(id);
        break;
    }
    case 'c': {
        const std::int64_t x = screen().cursor.x;
        const std::int64_t y = screen().cursor.y;
        storage.removePlacements([&](const KittyPlacement& p) { return covers(p, x, y); }, freeImages);
        break;
    }
    case 'p':
        storage.removePlacements([&](const KittyPlacement& p) { return covers(p, cx, cy); }, freeImages);
        break;
    case 'q':
        storage.removePlacements([&](const KittyPlacement& p) { return p.zIndex == command.zIndex && covers(p, cx, cy); }, freeImages);
        break;
    case 'x':
        storage.removePlacements([&](const KittyPlacement& p) { return covers(p, cx, std::nullopt); }, freeImages);
        break;
    case 'y':
        storage.removePlacements([&](const KittyPlacement& p) { return covers(p, std::nullopt, cy); }, freeImages);
        break;
    case 'z':
        storage.removePlacements([&](const KittyPlacement& p) { return p.zIndex == command.zIndex; }, freeImages);
        break;
    case 'r': {
        const std::uint32_t low = command.sourceX;
        const std::uint32_t high = command.sourceY;
        storage.removePlacements([&](const KittyPlacement& p) { return p.key.imageId >= low && p.key.imageId <= high; }, false);
        if (freeImages) {
            std::vector<std::uint32_t> ids;
            for (const auto& [id, image] : storage.images()) {
                if (id >= low && id <= high && !storage.hasPlacements(id))
                    ids.push_back(id);
            }
            for (std::uint32_t id : ids)
                storage.removeImage(id);
        }
        break;
    }
    default:
        break; // animation frames (f) are not kept; unknown targets do nothing
    }
    storage.prune();
}

} // namespace vt
