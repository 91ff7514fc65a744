#include "Platform/Files/Thumbnails.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Paths/Paths.h"

// Qt Gui's image reading and writing need no display.
#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>

namespace korvel::files {

namespace {

constexpr int64_t imageFileLimit = 64 * 1024 * 1024;
constexpr int allocationLimitMB = 256;

// A tEXt entry of PNG data (the thumbnail cache keeps Thumb::MTime there); read directly since
// Qt's reader splits keys at colons.
std::optional<std::string> pngText(std::string_view png, std::string_view key) {
    if (png.size() < 8 || png.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return std::nullopt;
    size_t offset = 8;
    while (offset + 12 <= png.size()) {
        const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(png[i])); };
        const uint32_t length = byte(offset) << 24 | byte(offset + 1) << 16 | byte(offset + 2) << 8 | byte(offset + 3);
        const auto type = png.substr(offset + 4, 4);
        if (length > png.size() - offset - 12) return std::nullopt;
        const auto data = png.substr(offset + 8, length);
        if (type == "IDAT" || type == "IEND") return std::nullopt;
        if (type == "tEXt") {
            const auto nul = data.find('\0');
            if (nul != std::string_view::npos && data.substr(0, nul) == key) return std::string(data.substr(nul + 1));
        }
        offset += 12 + length;
    }
    return std::nullopt;
}

std::optional<QImage> decode(const std::string& bytes, int pixelSize, const std::optional<int64_t>& requiredMTime) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(allocationLimitMB);
    if (!reader.canRead()) return std::nullopt;
    if (requiredMTime && pngText(bytes, "Thumb::MTime") != std::to_string(*requiredMTime)) return std::nullopt;
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > pixelSize || size.height() > pixelSize)) {
        reader.setScaledSize(size.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (image.width() > pixelSize || image.height() > pixelSize) {
        image = image.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

std::optional<std::string> encodePNG(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return std::string(png.constData(), static_cast<size_t>(png.size()));
}

} // namespace

std::string fileURI(const std::string& path) {
    static const std::string_view allowed = "-._~!$&'()*+,;=:@/";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || allowed.find(static_cast<char>(c)) != std::string_view::npos) {
            uri.push_back(static_cast<char>(c));
        } else {
            static const char hex[] = "0123456789ABCDEF";
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

std::optional<std::string> thumbnailPNG(const std::string& path, int pixelSize) {
    const auto item = status(path);
    if (!item || item->type != ItemStatus::Type::regular) return std::nullopt;

    const std::string absolute = resolvingSymlinks(path);
    const auto uri = fileURI(absolute);
    const auto hash = QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5).toHex();
    const auto cache = paths::cacheHome() / "thumbnails";
    for (const char* size : {"xx-large", "x-large", "large", "normal"}) {
        const auto file = cache / size / (hash.toStdString() + ".png");
        const auto read = readRegularFile(file.string(), imageFileLimit);
        if (read.outcome != ReadResult::Outcome::read) continue;
        if (auto image = decode(read.bytes, pixelSize, item->modifiedSeconds)) return encodePNG(*image);
    }

    // Read through a descriptor that cannot block and with a bound; QImageReader then decodes
    // from memory with its allocation limit.
    const auto read = readRegularFile(absolute, imageFileLimit);
    if (read.outcome != ReadResult::Outcome::read) return std::nullopt;
    if (auto image = decode(read.bytes, pixelSize, std::nullopt)) return encodePNG(*image);
    return std::nullopt;
}

} // namespace korvel::files
