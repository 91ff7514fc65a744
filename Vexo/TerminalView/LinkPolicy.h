#pragma once

#include <string_view>

namespace korvel {

// Whether a link found in the terminal may be handed to the desktop's opener: only schemes users
// expect a click to open (web, mail, ftp and local files), never anything that runs or installs
// (custom handlers, javascript:, data:), and nothing with blanks or control characters in it, C1
// controls and bidirectional formatting characters included.
bool isOpenableLink(std::string_view url);

} // namespace korvel
