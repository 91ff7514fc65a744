#pragma once

#include <optional>
#include <string>

namespace korvel::files {

// A PNG thumbnail of the file at path, at most pixelSize pixels on its longer side: the
// freedesktop thumbnail cache's entry (~/.cache/thumbnails, named by the MD5 of the file's URI,
// valid only while its Thumb::MTime matches the file), else the image itself decoded with an
// allocation limit. Nothing for folders, files that are not images and files above 64 MB.
std::optional<std::string> thumbnailPNG(const std::string& path, int pixelSize = 192);

// The file URI of an absolute path, escaped as the thumbnail cache names it.
std::string fileURI(const std::string& path);

} // namespace korvel::files
