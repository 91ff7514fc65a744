#pragma once
// Pickers drawn by a picker style. Internal to Platform/UI.
#include "Platform/UI/ViewHost.h"

namespace korvel::ui::detail {

// A picker drawn by `style`, with arrow keys and accessibility around it.
View styledPicker(BuildContext& cx, const PickerStyle& style, const std::string& label, const Binding<std::string>& selection,
                  const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace korvel::ui::detail
