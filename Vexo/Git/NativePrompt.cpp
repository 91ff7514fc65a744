#include "Vexo/Git/NativePrompt.h"

#include "Platform/Text/Text.h"

namespace korvel {

namespace {

// C0 controls, DEL and C1 controls become U+FFFD: a folder or branch name must not be able to send
// escape sequences to the terminal. The text is valid UTF-8 here.
std::string replacingControls(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte == 0x7F) {
            result += "\uFFFD";
        } else if (byte == 0xC2 && index + 1 < text.size() && static_cast<unsigned char>(text[index + 1]) >= 0x80
                   && static_cast<unsigned char>(text[index + 1]) <= 0x9F) {
            result += "\uFFFD";
            ++index;
        } else {
            result += text[index];
        }
    }
    return result;
}

std::string withoutTrailingSlash(std::string text)
{
    if (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    return text;
}

} // namespace

std::string NativePrompt::displayDirectory(std::string_view home) const
{
    auto path = text::nfc(text::repairingUtf8(withoutTrailingSlash(directory.string())));
    auto homePath = text::nfc(text::repairingUtf8(withoutTrailingSlash(std::string(home))));
    std::string shown = path;
    if (!homePath.empty() && (path == homePath || (path.starts_with(homePath) && path.size() > homePath.size()
                                                      && path[homePath.size()] == '/' && homePath != "/")))
        shown = "~" + path.substr(homePath.size());
    return replacingControls(shown);
}

std::string NativePrompt::text(std::string_view home) const
{
    auto line = displayDirectory(home);
    if (!git || git->kind != GitWidget::Kind::status)
        return line;
    line += " on " + replacingControls(text::repairingUtf8(git->status.branch));
    auto marks = git->status.marks();
    if (!marks.empty())
        line += " [" + marks + "]";
    return line;
}

} // namespace korvel
