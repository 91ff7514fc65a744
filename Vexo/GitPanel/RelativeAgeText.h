#pragma once

#include "Vexo/Git/RelativeAge.h"

#include <string>

namespace korvel {

// The age of a commit or stash as the rows show it, from the string catalog ("5 min ago").
std::string relativeAgeText(RelativeAge age);

} // namespace korvel
