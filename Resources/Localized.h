#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace korvel {

// The interface's texts by dotted key, from the string catalog in the bundle resources
// (shareDir()/strings.json), in the language of the user's locale where the catalog has a
// translation. A missing key yields the key itself and is logged once.
std::string localized(std::string_view key);

// "tab.close" with "classic" (or ".classic") looks up "tab.close.classic", falling back to the
// plain key when the catalog has no such variant.
std::string localizedVariant(std::string_view key, std::string_view variant);

using FormatArgument = std::variant<std::string, long long>;

// Fills %@ (a string) and %lld (an integer) in order; %1$@ / %2$lld pick an argument by position;
// %% is a percent sign.
std::string formatCatalogText(std::string_view format, const std::vector<FormatArgument>& arguments);

namespace detail {
template<class A> FormatArgument formatArgument(A&& a) {
    using D = std::decay_t<A>;
    if constexpr (std::is_same_v<D, bool>)
        return static_cast<long long>(a);
    else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>)
        return static_cast<long long>(a);
    else
        return std::string(std::string_view(a));
}
} // namespace detail

// The catalog key of a format key: the key as it stands when it names its placeholders
// ("fileTab.lines %lld"), else the key followed by one placeholder per argument, separated by
// blanks ("pairing.ask.title " with a text gives "pairing.ask.title %@").
std::string catalogKey(std::string_view key, const std::vector<FormatArgument>& arguments);

// The text of a catalog key for these arguments: for a counted text, the form of the plural
// category of its first integer argument in the language of the text ("1 line", "2 lines";
// "0 ligne" in French, "5 linii" in Polish).
std::string localizedFor(std::string_view key, const std::vector<FormatArgument>& arguments);

// Makes the plural rules of the language counted texts are read in, on this thread: their first
// use registers thread-local storage under the dynamic loader's lock.
void preparePluralRules();

// A format key's text with its arguments filled in: strings (anything convertible to
// std::string_view) for %@, integers for %lld.
template<class... Args>
std::string localizedFormat(std::string_view key, Args&&... args) {
    std::vector<FormatArgument> arguments{detail::formatArgument(std::forward<Args>(args))...};
    return formatCatalogText(localizedFor(catalogKey(key, arguments), arguments), arguments);
}

} // namespace korvel
