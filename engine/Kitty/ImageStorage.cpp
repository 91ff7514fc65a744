#include "engine/Kitty/ImageStorage.h"

#include "engine/PageList.h"

#include <algorithm>
#include <set>

namespace vt {

ImageStorage::ImageStorage(PageList& pages, std::size_t byteLimit) : pages_(pages), byteLimit_(byteLimit) {}

ImageStorage::~ImageStorage()
{
    for (auto& [key, placement] : placements_) {
        if (placement.pin)
            pages_.destroyPin(placement.pin);
    }
}

const KittyImage* ImageStorage::image(std::uint32_t id) const
{
    const auto it = images_.find(id);
    return it == images_.end() ? nullptr : &it->second;
}

const KittyImage* ImageStorage::imageByNumber(std::uint32_t number) const
{
    const KittyImage* newest = nullptr;
    if (number == 0)
        return nullptr;
    for (const auto& [id, image] : images_) {
        if (image.number == number && (!newest || image.serial > newest->serial))
            newest = &image;
    }
    return newest;
}

std::uint32_t ImageStorage::assignImageId()
{
    for (;;) {
        const std::uint32_t id = nextImageId_++;
        if (nextImageId_ == 0)
            nextImageId_ = 0x80000000u;
        if (id != 0 && !images_.contains(id))
            return id;
    }
}

void ImageStorage::evictFor(std::size_t bytes)
{
    while (!images_.empty() && (totalBytes_ + bytes > byteLimit_ || images_.size() >= limits::kittyMaxImages)) {
        auto oldest = std::min_element(images_.begin(), images_.end(),
            [](const auto& a, const auto& b) { return a.second.serial < b.second.serial; });
        removeImage(oldest->first);
    }
}

bool ImageStorage::addImage(KittyImage image)
{
    if (image.data.size() > byteLimit_)
        return false;
    removeImage(image.id);
    evictFor(image.data.size());
    image.serial = nextSerial_++;
    totalBytes_ += image.data.size();
    const std::uint32_t id = image.id;
    images_.emplace(id, std::move(image));
    changed();
    return true;
}

bool ImageStorage::setImageData(std::uint32_t id, std::string data)
{
    const auto it = images_.find(id);
    if (it == images_.end())
        return false;
    const std::size_t others = totalBytes_ - it->second.data.size();
    if (data.size() > byteLimit_ - std::min(others, byteLimit_)) {
        removeImage(id);
        return false;
    }
    totalBytes_ = others + data.size();
    it->second.data = std::move(data);
    changed();
    return true;
}

void ImageStorage::removeImage(std::uint32_t id)
{
    const auto it = images_.find(id);
    if (it == images_.end())
        return;
    for (auto p = placements_.begin(); p != placements_.end();) {
        if (p->first.imageId == id)
            removePlacementAt(p++);
        else
            ++p;
    }
    totalBytes_ -= it->second.data.size();
    images_.erase(it);
    changed();
}

void ImageStorage::setByteLimit(std::size_t bytes)
{
    byteLimit_ = bytes;
    evictFor(0);
}

void ImageStorage::addPlacement(KittyPlacement placement)
{
    if (auto it = placements_.find(placement.key); it != placements_.end())
        removePlacementAt(it);
    while (placements_.size() >= limits::kittyMaxPlacements) {
        auto oldest = std::min_element(placements_.begin(), placements_.end(),
            [](const auto& a, const auto& b) { return a.second.serial < b.second.serial; });
        removePlacementAt(oldest);
    }
    placement.serial = nextSerial_++;
    const PlacementKey key = placement.key;
    placements_.emplace(key, placement);
    changed();
}

const KittyPlacement* ImageStorage::placement(const PlacementKey& key) const
{
    const auto it = placements_.find(key);
    return it == placements_.end() ? nullptr : &it->second;
}

void ImageStorage::removePlacementAt(std::map<PlacementKey, KittyPlacement>::iterator it)
{
    if (it->second.pin)
        pages_.destroyPin(it->second.pin);
    placements_.erase(it);
    changed();
}

bool ImageStorage::hasPlacements(std::uint32_t imageId) const
{
    const auto it = placements_.lower_bound(PlacementKey{imageId, false, 0});
    return it != placements_.end() && it->first.imageId == imageId;
}

std::size_t ImageStorage::removePlacements(const std::function<bool(const KittyPlacement&)>& match, bool freeImages)
{
    std::set<std::uint32_t> touched;
    std::size_t removed = 0;
    for (auto it = placements_.begin(); it != placements_.end();) {
        if (match(it->second)) {
            touched.insert(it->first.imageId);
            removePlacementAt(it++);
            ++removed;
        } else {
            ++it;
        }
    }
    if (freeImages) {
        for (std::uint32_t id : touched) {
            if (!hasPlacements(id))
                removeImage(id);
        }
    }
    return removed;
}

void ImageStorage::prune()
{
    // Repeated, since a placement that goes may leave placements relative to it without a parent.
    for (bool again = true; again;) {
        again = false;
        for (auto it = placements_.begin(); it != placements_.end();) {
            const auto& p = it->second;
            const bool lost = p.location == PlacementLocation::cell && (!p.pin || !p.pin->valid || !p.pin->node);
            const bool orphan = p.location == PlacementLocation::relative && !placements_.contains(p.parent);
            if (lost || orphan) {
                removePlacementAt(it++);
                again = true;
            } else {
                ++it;
            }
        }
    }
}

void ImageStorage::clear()
{
    for (auto& [key, placement] : placements_) {
        if (placement.pin)
            pages_.destroyPin(placement.pin);
    }
    placements_.clear();
    images_.clear();
    totalBytes_ = 0;
    loading.reset();
    changed();
}

} // namespace vt
