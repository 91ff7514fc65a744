#include "Vexo/Files/LocalizedOrder.h"

#include "Platform/Text/Text.h"

#include <algorithm>
#include <numeric>

namespace korvel {

namespace {

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

LocalizedOrderKey::LocalizedOrderKey(std::string_view name) : key_(text::collationKey(name)) {}

int LocalizedOrderKey::compare(const LocalizedOrderKey& other) const {
    const int c = key_.compare(other.key_);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool localizedStandardLess(std::string_view a, std::string_view b) {
    return LocalizedOrderKey(a) < LocalizedOrderKey(b);
}

void sortLocalized(std::vector<std::string>& names) {
    std::vector<LocalizedOrderKey> keys;
    keys.reserve(names.size());
    for (const auto& name : names) {
        keys.emplace_back(name);
    }
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return keys[x] < keys[y]; });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (auto index : order) {
        sorted.push_back(std::move(names[index]));
    }
    names = std::move(sorted);
}

bool canonicalScalarLess(std::string_view a, std::string_view b) {
    // UTF-8 byte order is scalar order; ASCII needs no normalisation.
    if (isAscii(a) && isAscii(b)) {
        return a < b;
    }
    return text::nfc(a) < text::nfc(b);
}

} // namespace korvel
