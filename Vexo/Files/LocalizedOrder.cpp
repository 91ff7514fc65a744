#include "Vexo/Files/LocalizedOrder.h"

#include "Platform/Text/Text.h"

#include <algorithm>
#include <numeric>

namespace korvel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

LocalizedOrderKey::LocalizedOrderKey(std::string_view name) {
    if (isAscii(name)) {
        folded_.assign(name);
        for (auto& c : folded_) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    } else {
        folded_ = text::nfc(text::lowercased(text::nfc(name)));
    }
}

int LocalizedOrderKey::compare(const LocalizedOrderKey& other) const {
    const std::string_view a = folded_;
    const std::string_view b = other.folded_;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ai = i;
            size_t bj = j;
            while (ai < a.size() && a[ai] == '0') ++ai;
            while (bj < b.size() && b[bj] == '0') ++bj;
            size_t ae = ai;
            size_t be = bj;
            while (ae < a.size() && isDigit(a[ae])) ++ae;
            while (be < b.size() && isDigit(b[be])) ++be;
            // Without leading zeros, the longer run is the larger number.
            if (ae - ai != be - bj) {
                return ae - ai < be - bj ? -1 : 1;
            }
            if (int c = a.substr(ai, ae - ai).compare(b.substr(bj, be - bj)); c != 0) {
                return c < 0 ? -1 : 1;
            }
            i = ae;
            j = be;
            continue;
        }
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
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
