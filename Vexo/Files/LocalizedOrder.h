#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The file browser's order of names, the user's locale's (École and Émile before Zebra): letter
// case ignored, runs of digits compared as numbers (file9 before file10), canonically equivalent
// spellings equal. Names that compare equal keep their relative order when sorted with a stable
// sort.
class LocalizedOrderKey {
public:
    explicit LocalizedOrderKey(std::string_view name);
    // Negative, zero or positive, as a three-way comparison.
    int compare(const LocalizedOrderKey& other) const;
    bool operator<(const LocalizedOrderKey& other) const { return compare(other) < 0; }

private:
    std::string key_;
};

bool localizedStandardLess(std::string_view a, std::string_view b);

// Sorts names in the order above, stable.
void sortLocalized(std::vector<std::string>& names);

// Names ordered by their Unicode scalar values after canonical (NFC) normalisation.
bool canonicalScalarLess(std::string_view a, std::string_view b);

} // namespace korvel
