#include "Platform/Files/Thumbnails.h"
#include "Platform/Testing/TestSupport.h"

#include "Platform/Files/FileSystem.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace korvel;
namespace fs = std::filesystem;

namespace {

QImage decoded(const std::string& png) {
    return QImage::fromData(QByteArray::fromStdString(png), "PNG");
}

std::string pngOf(int width, int height, QColor color, const QString& mtime = {}) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    if (!mtime.isEmpty()) image.setText("Thumb::MTime", mtime);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

class ThumbnailsTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }
    std::string write(const std::string& name, const std::string& bytes) { return folder.write(name, bytes); }
    korvel::test::TempFolder folder{"korvel-thumb"};
    const fs::path& root = folder.path;
};

TEST_F(ThumbnailsTest, FileURIsAreEscaped) {
    EXPECT_EQ(files::fileURI("/home/me/My File#1.png"), "file:///home/me/My%20File%231.png");
    EXPECT_EQ(files::fileURI("/a/\xC3\xA9"), "file:///a/%C3%A9");
}

TEST_F(ThumbnailsTest, DecodesImagesScaledDown) {
    const auto path = write("big.png", pngOf(800, 400, Qt::red));
    const auto thumbnail = files::thumbnailPNG(path);
    ASSERT_TRUE(thumbnail);
    const auto image = decoded(*thumbnail);
    EXPECT_EQ(image.size(), QSize(192, 96));
    const auto small = files::thumbnailPNG(write("small.png", pngOf(10, 20, Qt::red)));
    ASSERT_TRUE(small);
    EXPECT_EQ(decoded(*small).size(), QSize(10, 20));
}

TEST_F(ThumbnailsTest, NothingForTextFoldersAndFifos) {
    EXPECT_FALSE(files::thumbnailPNG(write("a.txt", "hello")));
    EXPECT_FALSE(files::thumbnailPNG(root.string()));
    const auto fifo = (root / "fifo.png").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(files::thumbnailPNG(fifo));
}

TEST_F(ThumbnailsTest, UsesTheCacheOnlyWhileItMatchesTheFile) {
    const auto path = write("photo.png", pngOf(50, 50, Qt::red));
    const auto hash = QCryptographicHash::hash(QByteArray::fromStdString(files::fileURI(path)),
        QCryptographicHash::Md5).toHex().toStdString();
    const auto mtime = files::status(path)->modifiedSeconds;
    const auto cached = write("cache/thumbnails/normal/" + hash + ".png", pngOf(30, 30, Qt::blue, QString::number(mtime)));
    auto thumbnail = files::thumbnailPNG(path);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(decoded(*thumbnail).size(), QSize(30, 30));
    EXPECT_EQ(decoded(*thumbnail).pixelColor(0, 0), QColor(Qt::blue));

    write("cache/thumbnails/normal/" + hash + ".png", pngOf(30, 30, Qt::blue, QString::number(mtime - 100)));
    thumbnail = files::thumbnailPNG(path);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(decoded(*thumbnail).size(), QSize(50, 50)); // stale entry: the image itself
}

} // namespace
