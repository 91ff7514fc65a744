#include "Vexo/Git/GitText.h"

#include <charconv>
#include <cmath>

namespace korvel::gittext {

std::vector<std::string_view> split(std::string_view text, char separator, bool dropEmpty)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find(separator, start);
        auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!dropEmpty || !part.empty())
            parts.push_back(part);
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::vector<std::string_view> splitMax(std::string_view text, std::string_view separator, std::size_t maxSplits)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (parts.size() < maxSplits) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos)
            break;
        parts.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<std::string_view> splitMax(std::string_view text, char separator, std::size_t maxSplits)
{
    return splitMax(text, std::string_view(&separator, 1), maxSplits);
}

std::vector<std::string_view> terminatedFields(std::string_view text, char terminator)
{
    if (text.empty())
        return {};
    auto fields = split(text, terminator, false);
    if (text.back() == terminator)
        fields.pop_back();
    return fields;
}

std::optional<long long> integer(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> number(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::chrono::system_clock::time_point dateFromSeconds(double seconds)
{
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(seconds)));
}

std::string_view prefixCharacters(std::string_view text, std::size_t count)
{
    std::size_t index = 0;
    while (index < text.size() && count > 0) {
        ++index;
        while (index < text.size() && (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80)
            ++index;
        --count;
    }
    return text.substr(0, index);
}

} // namespace korvel::gittext
