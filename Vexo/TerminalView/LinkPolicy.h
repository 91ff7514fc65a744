#pragma once

#include <string_view>

namespace korvel {

// Whether a link found in the terminal may be handed to the desktop's opener: only schemes users
// expect a click to open (web, mail, ftp), never anything that runs or installs (custom handlers,
// javascript:, data:), and nothing with blanks or control characters in it, C1 controls and
// bidirectional formatting characters included. File URLs are not for the opener: a local file
// opens in a file tab, and one on another host opens nowhere.
bool isOpenableLink(std::string_view url);

} // namespace korvel
