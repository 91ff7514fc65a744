#pragma once

#include <string>

namespace korvel {

// Hands a link to the desktop's opener (never to a shell).
class LinkOpening {
public:
    virtual ~LinkOpening() = default;
    virtual void open(const std::string& url) = 0;
};

// The desktop's own opener (xdg-open behind QDesktopServices).
class DesktopLinkOpener : public LinkOpening {
public:
    void open(const std::string& url) override;
};

} // namespace korvel
