#pragma once

#include <string>
#include <string_view>

namespace korvel {

// Shows items through the desktop: reveals them in the file manager or opens them with their
// default application. What the desktop answers is not looked at.
class FileShowing {
public:
    virtual ~FileShowing() = default;
    virtual void reveal(const std::string& path) = 0;
    // Opens a document; the caller has made sure it is no program (see mustRevealInstead).
    virtual void open(const std::string& path) = 0;
    // Opens a document in the desktop's application for plain text, whatever its own type.
    virtual void openAsText(const std::string& path) { open(path); }
};

// Whether opening the item would run it: an executable file, a launcher (.desktop) or a program's
// MIME type. Such items are revealed instead.
bool mustRevealInstead(const std::string& path);

// A path with every byte but unreserved ones and "/" percent-encoded (file URLs, trash records).
std::string percentEncodedPath(std::string_view path);

// The freedesktop desktop: org.freedesktop.FileManager1.ShowItems over the session bus (gdbus),
// and the MIME handler (gio open, else xdg-open) for documents, each run without a shell.
class DesktopFiles : public FileShowing {
public:
    void reveal(const std::string& path) override;
    void open(const std::string& path) override;
    // The application comes from the desktop's text/plain association and is handed the file; the
    // file itself is never run. Without such an application the file opens as `open` does.
    void openAsText(const std::string& path) override;
};

} // namespace korvel
