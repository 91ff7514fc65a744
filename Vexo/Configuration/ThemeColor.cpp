#include "Vexo/Configuration/ThemeColor.h"

#include <functional>

size_t std::hash<korvel::ThemeColor>::operator()(const korvel::ThemeColor& color) const noexcept
{
    // Adding 0.0 turns -0 into +0, so equal colours hash alike.
    size_t seed = 0;
    for (double component : {color.red, color.green, color.blue, color.opacity})
        korvel::hashCombine(seed, std::hash<double>{}(component + 0.0));
    return seed;
}
