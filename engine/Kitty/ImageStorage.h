#pragma once

// A screen's kitty graphics images and their placements. Images are kept as the program sent
// them (raw pixels, or PNG bytes not decoded); placements on a cell hold a pin on the screen's
// page list, so they follow scrolling and reflow and go when their row leaves the scrollback.
// Nothing here draws: the renderer reads the storage.

#include "engine/Limits.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vt {

class PageList;
struct PageNode;
struct Pin;

// Pixel formats with the engine's codes.
enum class ImageFormat : std::uint8_t {
    rgb = 0,
    rgba = 1,
    png = 2,
    grayAlpha = 3,
    gray = 4,
};

struct KittyImage {
    std::uint32_t id = 0;
    std::uint32_t number = 0; // the program's image number (I), 0 when none
    std::uint32_t width = 0;  // pixels (for PNG read from its header)
    std::uint32_t height = 0;
    ImageFormat format = ImageFormat::rgba;
    std::uint8_t flags = 0;
    std::string data;         // pixels, or the PNG file's bytes
    std::uint64_t serial = 0; // order of arrival: the oldest goes first when room is needed
};

struct PlacementKey {
    std::uint32_t imageId = 0;
    bool internal = false; // the placement id was given by the terminal, not the program
    std::uint32_t placementId = 0;
    auto operator<=>(const PlacementKey&) const = default;
};

enum class PlacementLocation : std::uint8_t {
    cell = 0,     // anchored on a cell (pin)
    virtualCells = 1, // shown through placeholder characters
    relative = 2, // relative to a parent placement
};

struct KittyPlacement {
    PlacementKey key;
    PlacementLocation location = PlacementLocation::cell;
    Pin* pin = nullptr; // location cell
    PlacementKey parent; // location relative
    std::int32_t parentOffsetX = 0;
    std::int32_t parentOffsetY = 0;
    std::uint32_t sourceX = 0;
    std::uint32_t sourceY = 0;
    std::uint32_t sourceWidth = 0;  // 0: to the image's edge
    std::uint32_t sourceHeight = 0;
    std::uint32_t cellOffsetX = 0;
    std::uint32_t cellOffsetY = 0;
    std::uint32_t columns = 0; // as asked; 0: from the image size
    std::uint32_t rows = 0;
    std::int32_t zIndex = 0;
    std::uint64_t serial = 0;
};

// A chunked transmission that has begun and not ended.
struct KittyLoading {
    KittyImage image;
    std::string carry; // base64 characters not yet decoded
    char action = 't';
    std::uint8_t quiet = 0;
    bool replyWithId = false; // the program named the image (i or I)
    bool idAssigned = false;  // the id came from the terminal (I only)
    // Placement keys of a=T, kept until the image is complete.
    std::uint32_t placementId = 0;
    std::uint32_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    std::uint32_t cellOffsetX = 0, cellOffsetY = 0, columns = 0, rows = 0, cursorMovement = 0, virtualPlacement = 0;
    std::int32_t zIndex = 0;
    std::uint32_t parentImageId = 0, parentPlacementId = 0;
    std::int32_t parentOffsetX = 0, parentOffsetY = 0;
};

class ImageStorage {
public:
    explicit ImageStorage(PageList& pages, std::size_t byteLimit = limits::kittyImageStorageBytes);
    ~ImageStorage();
    ImageStorage(const ImageStorage&) = delete;
    ImageStorage& operator=(const ImageStorage&) = delete;

    // Images.
    const KittyImage* image(std::uint32_t id) const;
    const KittyImage* imageByNumber(std::uint32_t number) const; // the newest with that number
    // Adds or replaces (same id: the old image and its placements go). Older images are evicted
    // while the total would exceed the limit. False when the image alone exceeds it.
    bool addImage(KittyImage image);
    void removeImage(std::uint32_t id);
    // An id for an image the program did not name (skips ids in use).
    std::uint32_t assignImageId();
    const std::unordered_map<std::uint32_t, KittyImage>& images() const { return images_; }

    // Placements. Adding one with an existing key replaces it; past the count bound the oldest
    // placement goes.
    void addPlacement(KittyPlacement placement);
    std::uint32_t assignPlacementId() { return nextPlacementId_++; }
    const KittyPlacement* placement(const PlacementKey& key) const;
    const std::map<PlacementKey, KittyPlacement>& placements() const { return placements_; }
    // Removes the placements `match` selects; with `freeImages`, images left without placements
    // among those touched go too. Returns how many placements went.
    std::size_t removePlacements(const std::function<bool(const KittyPlacement&)>& match, bool freeImages);
    // Drops placements whose cell left the scrollback (or whose screen was cleared by a reset).
    void prune();
    bool hasPlacements(std::uint32_t imageId) const;

    void clear();
    std::size_t totalBytes() const { return totalBytes_; }
    std::size_t byteLimit() const { return byteLimit_; }
    void setByteLimit(std::size_t bytes); // evicts the oldest images above it
    std::uint64_t changeCounter() const { return changeCounter_; }
    std::uint32_t nextImageId() const { return nextImageId_; }
    std::uint32_t nextPlacementId() const { return nextPlacementId_; }

    std::optional<KittyLoading> loading;

    // Restoring a snapshot: an image's data arrives after the image (false when it does not fit,
    // and the image is dropped), and the id counters continue where they stood.
    bool setImageData(std::uint32_t id, std::string data);
    void restoreCounters(std::uint32_t nextImageId, std::uint32_t nextPlacementId)
    {
        nextImageId_ = nextImageId;
        nextPlacementId_ = nextPlacementId;
    }

    PageList& pages() { return pages_; }

private:
    void removePlacementAt(std::map<PlacementKey, KittyPlacement>::iterator it);
    void evictFor(std::size_t bytes);
    void changed() { ++changeCounter_; }

    PageList& pages_;
    std::unordered_map<std::uint32_t, KittyImage> images_;
    std::map<PlacementKey, KittyPlacement> placements_;
    std::size_t totalBytes_ = 0;
    std::size_t byteLimit_;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t changeCounter_ = 0;
    std::uint32_t nextImageId_ = 0x80000000u;
    std::uint32_t nextPlacementId_ = 1;
};

} // namespace vt
