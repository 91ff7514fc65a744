// Kitty graphics: transmissions (direct, chunked), replies and quiet modes, refused media,
// placements anchored on cells, deletion, storage bounds.

#include "engine/Kitty/KittyCommand.h"
#include "engine/Tests/TerminalTestSupport.h"
#include "engine/TerminalCore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using vt::test::Recorder;

std::string base64(std::string_view bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string apc(std::string_view control, std::string_view payload = {})
{
    std::string out = "\x1b_G" + std::string(control);
    if (!payload.empty())
        out += ";" + std::string(payload);
    return out + "\x1b\\";
}

// The smallest header a PNG file starts with: signature and an IHDR chunk of width x height.
std::string pngHeader(std::uint32_t width, std::uint32_t height)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    png += std::string("\0\0\0\x0d", 4) + "IHDR";
    for (std::uint32_t v : {width, height}) {
        png += char(v >> 24);
        png += char((v >> 16) & 0xFF);
        png += char((v >> 8) & 0xFF);
        png += char(v & 0xFF);
    }
    png += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0') + std::string(12, '\0');
    return png;
}

vt::ImageStorage& storage(Recorder& r) { return *r.terminal.core().screen().images; }

TEST(KittyGraphics, TransmissionsAndReplies)
{
    const std::string rgbPixel = base64(std::string("\x10\x20\x30", 3));
    struct Case {
        std::string input;
        std::string reply;
        std::size_t images;
    };
    const Case cases[] = {
        {apc("a=t,f=24,s=1,v=1,i=1", rgbPixel), "\x1b_Gi=1;OK\x1b\\", 1},
        {apc("f=32,s=2,v=1,i=2", base64(std::string(8, 'x'))), "\x1b_Gi=2;OK\x1b\\", 1},
        {apc("a=t,f=24,s=1,v=1", rgbPixel), "", 1},                     // no id: stored, no reply
        {apc("a=t,f=24,s=1,v=1,i=3,q=1", rgbPixel), "", 1},             // q=1: no OK
        {apc("a=t,f=24,s=2,v=2,i=4,q=1", rgbPixel), "\x1b_Gi=4;ENODATA: insufficient image data\x1b\\", 0},
        {apc("a=t,f=24,s=2,v=2,i=4,q=2", rgbPixel), "", 0},             // q=2: no errors either
        {apc("a=t,f=24,s=1,v=1,i=5,I=6", rgbPixel), "\x1b_Gi=5,I=6;EINVAL: i and I given together\x1b\\", 0},
        {apc("a=t,f=24,s=1,v=1,i=7,o=z", rgbPixel), "\x1b_Gi=7;EINVAL: compressed data is not supported\x1b\\", 0},
        {apc("a=t,f=16,s=1,v=1,i=8", rgbPixel), "\x1b_Gi=8;EINVAL: unknown format\x1b\\", 0},
        {apc("a=t,f=24,i=9", rgbPixel), "\x1b_Gi=9;EINVAL: width and height are needed\x1b\\", 0},
        {apc("a=t,f=24,s=99999,v=1,i=10", rgbPixel), "\x1b_Gi=10;EFBIG: image too large\x1b\\", 0},
        {apc("a=t,f=24,s=1,v=1,i=11", "@@@@"), "\x1b_Gi=11;EINVAL: bad base64 data\x1b\\", 0},
        {apc("a=t,f=100,i=12", base64("not a png file at all, really")), "\x1b_Gi=12;EBADPNG: not a PNG file\x1b\\", 0},
        {apc("a=t,f=100,i=13", base64(pngHeader(2, 3))), "\x1b_Gi=13;OK\x1b\\", 1},
        {apc("a=q,f=24,s=1,v=1,i=31", rgbPixel), "\x1b_Gi=31;OK\x1b\\", 0}, // a query keeps nothing
        {apc("a=q,f=24,s=2,v=2,i=31", rgbPixel), "\x1b_Gi=31;ENODATA: insufficient image data\x1b\\", 0},
        {apc("a=t,f=24,s=1,v=1,i=14,x=abc", rgbPixel), "", 0},          // malformed: names nothing to answer
        {apc("a=p,i=77"), "\x1b_Gi=77;ENOENT: no such image\x1b\\", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        Recorder r;
        r << c.input;
        EXPECT_EQ(r.replies, c.reply);
        EXPECT_EQ(storage(r).images().size(), c.images);
    }

    Recorder r;
    r << apc("a=t,f=24,s=1,v=1,i=1", rgbPixel) << apc("a=t,f=100,i=2", base64(pngHeader(2, 3)));
    const vt::KittyImage* pixel = storage(r).image(1);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->format, vt::ImageFormat::rgb);
    EXPECT_EQ(pixel->data, std::string("\x10\x20\x30", 3));
    const vt::KittyImage* png = storage(r).image(2);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->format, vt::ImageFormat::png);
    EXPECT_EQ(png->width, 2u);
    EXPECT_EQ(png->height, 3u);
    EXPECT_EQ(png->data, pngHeader(2, 3)); // kept as sent, not decoded

    // An image number alone: the terminal picks the id and says which.
    r.replies.clear();
    r << apc("a=t,f=24,s=1,v=1,I=42", rgbPixel);
    const vt::KittyImage* numbered = storage(r).imageByNumber(42);
    ASSERT_NE(numbered, nullptr);
    EXPECT_EQ(r.replies, "\x1b_Gi=" + std::to_string(numbered->id) + ",I=42;OK\x1b\\");
    // Sending the same id again replaces the image.
    r << apc("a=t,f=24,s=1,v=1,i=1", base64(std::string("\1\2\3", 3)));
    EXPECT_EQ(storage(r).image(1)->data, std::string("\1\2\3", 3));
}

TEST(KittyGraphics, FileTemporaryFileAndSharedMemoryAreRefused)
{
    // A real file the program names: the terminal must not read it.
    const auto path = std::filesystem::temp_directory_path() / "korvel-kitty-secret.rgb";
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(3, 'S');
    }
    for (const char medium : {'f', 't', 's'}) {
        SCOPED_TRACE(medium);
        Recorder r;
        r << apc(std::string("a=t,f=24,s=1,v=1,i=5,t=") + medium, base64(path.string()));
        EXPECT_EQ(r.replies, "\x1b_Gi=5;EINVAL: only direct transmission is accepted\x1b\\");
        EXPECT_TRUE(storage(r).images().empty());
    }
    EXPECT_TRUE(std::filesystem::exists(path)); // a temporary-file transmission deletes nothing either
    std::filesystem::remove(path);
}

TEST(KittyGraphics, ChunkedTransmission)
{
    std::string pixels;
    for (int i = 0; i < 4 * 5 * 4; ++i)
        pixels += char(i * 7);
    const std::string data = base64(pixels);
    // Chunks cut at places that are not multiples of four, written in pieces.
    Recorder r;
    r << apc("a=t,f=32,s=4,v=5,i=9,m=1", data.substr(0, 10));
    EXPECT_TRUE(storage(r).loading.has_value());
    const std::string middle = apc("m=1", data.substr(10, 50));
    r << middle.substr(0, 7) << middle.substr(7);
    EXPECT_EQ(r.replies, "");
    r << apc("m=0", data.substr(60));
    EXPECT_FALSE(storage(r).loading.has_value());
    EXPECT_EQ(r.replies, "\x1b_Gi=9;OK\x1b\\");
    ASSERT_NE(storage(r).image(9), nullptr);
    EXPECT_EQ(storage(r).image(9)->data, pixels);

    // A later chunk's q overrides the first's; padding inside chunks is accepted.
    Recorder quiet;
    quiet << apc("a=t,f=24,s=2,v=1,i=3,m=1", base64("abc")) << apc("m=0,q=1", base64("def"));
    EXPECT_EQ(quiet.replies, "");
    EXPECT_EQ(storage(quiet).image(3)->data, "abcdef");

    // A bad chunk ends the transmission with an error, and the next command starts afresh.
    Recorder bad;
    bad << apc("a=t,f=24,s=2,v=1,i=4,m=1", base64("abc")) << apc("m=1", "!!!!");
    EXPECT_EQ(bad.replies, "\x1b_Gi=4;EINVAL: bad base64 data\x1b\\");
    EXPECT_FALSE(storage(bad).loading.has_value());
    bad << apc("a=t,f=24,s=1,v=1,i=5", base64("xyz"));
    EXPECT_NE(storage(bad).image(5), nullptr);
}

TEST(KittyGraphics, TransmissionsStopAtTheStorageBound)
{
    Recorder r;
    storage(r).setByteLimit(700);
    const std::string chunk = base64(std::string(600, 'p'));
    r << apc("a=t,f=32,s=20,v=20,i=1,m=1", chunk) << apc("m=1", chunk);
    EXPECT_EQ(r.replies, "\x1b_Gi=1;EFBIG: image too large\x1b\\");
    EXPECT_FALSE(storage(r).loading.has_value());
    // Later chunks of the abandoned transmission start nothing on their own.
    r.replies.clear();
    r << apc("m=0", chunk);
    EXPECT_TRUE(storage(r).images().empty());

    // Oldest images go first when a new one needs the room.
    const std::string image = base64(std::string(300, 'q')); // 10x10 RGB
    r << apc("a=t,f=24,s=10,v=10,i=1", image) << apc("a=t,f=24,s=10,v=10,i=2", image) << apc("a=t,f=24,s=10,v=10,i=3", image);
    EXPECT_EQ(storage(r).image(1), nullptr);
    EXPECT_NE(storage(r).image(2), nullptr);
    EXPECT_NE(storage(r).image(3), nullptr);
    EXPECT_LE(storage(r).totalBytes(), 700u);
}

TEST(KittyGraphics, PlacementsFollowTheirCellAndMoveTheCursor)
{
    Recorder r(20, 5);
    r.terminal.resize(vt::ColumnCount(20), vt::RowCount(5), 10, 20);
    r.terminal.set(vt::Option::scrollbackLimit, std::uint64_t{3});
    const std::string image = base64(std::string(25 * 45 * 3, 'z')); // 25x45 px: 3 columns, 3 rows
    r << "ab" << apc("a=T,f=24,s=25,v=45,i=1,p=7", image);
    EXPECT_EQ(r.replies, "\x1b_Gi=1,p=7;OK\x1b\\");
    const vt::KittyPlacement* p = storage(r).placement({1, false, 7});
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->pin, nullptr);
    EXPECT_EQ(p->pin->x, 2);
    EXPECT_EQ(r.cursor(), (std::pair{5, 2})); // after the image, on its last row

    // C=1 leaves the cursor; a placement without p gets a terminal-made key.
    r << "\x1b[H" << apc("a=p,i=1,C=1,c=2,r=1");
    EXPECT_EQ(r.cursor(), (std::pair{0, 0}));
    EXPECT_EQ(storage(r).placements().size(), 2u);
    // Putting the same key again replaces the placement.
    r << apc("a=p,i=1,p=7,C=1");
    EXPECT_EQ(storage(r).placements().size(), 2u);

    // Scrolling carries the anchor; past the scrollback the placement goes.
    r << "\x1b[3;1H" << apc("a=p,i=1,p=8,C=1");
    r << "\x1b[5;1H\n\n";
    const vt::KittyPlacement* moved = storage(r).placement({1, false, 8});
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(r.terminal.core().pages().screenRowOf(moved->pin->node, moved->pin->y), std::optional<std::uint64_t>(2));
    EXPECT_EQ(r.terminal.core().pages().totalRows(), 7u); // two rows went into the scrollback above it
    r << "\n\n\n\n\n\n\n\n\n\n" << apc("a=p,i=99"); // any command prunes
    EXPECT_EQ(storage(r).placement({1, false, 8}), nullptr);
    EXPECT_NE(storage(r).image(1), nullptr); // the image stays

    // Relative and virtual placements.
    r.replies.clear();
    r << apc("a=p,i=1,p=20,C=1") << apc("a=p,i=1,p=21,P=1,Q=20,H=2,V=-1") << apc("a=p,i=1,p=22,U=1");
    EXPECT_EQ(storage(r).placement({1, false, 21})->location, vt::PlacementLocation::relative);
    EXPECT_EQ(storage(r).placement({1, false, 22})->location, vt::PlacementLocation::virtualCells);
    r << apc("a=p,i=1,p=23,P=1,Q=99");
    EXPECT_TRUE(r.replies.ends_with("\x1b_Gi=1,p=22;OK\x1b\\\x1b_Gi=1,p=23;ENOPARENT: no such parent placement\x1b\\"));
    // Deleting the parent takes the relative placement with it.
    r << apc("a=d,d=i,i=1,p=20");
    EXPECT_EQ(storage(r).placement({1, false, 21}), nullptr);
}

TEST(KittyGraphics, AnchorOnABlankRowDroppedByAResizeGoesWithIt)
{
    // A resize drops blank rows below the cursor, and an image anchored there with its row, as on
    // a pruned row; its anchor never points at a row that is gone.
    Recorder r(40, 12);
    r.terminal.resize(vt::ColumnCount(40), vt::RowCount(12), 7, 15);
    r << "top\x1b[9;1H" << apc("a=T,f=24,s=1,v=1,i=7,p=1,C=1", base64("abc")) << "\x1b[3;1H";
    r.terminal.resize(vt::ColumnCount(30), vt::RowCount(6), 7, 15);
    EXPECT_EQ(r.row(0), "top");
    r << apc("a=p,i=99"); // any command prunes
    EXPECT_EQ(storage(r).placement({7, false, 1}), nullptr);
    EXPECT_NE(storage(r).image(7), nullptr);
}

TEST(KittyGraphics, Deletion)
{
    const std::string image = base64(std::string(10 * 20 * 3, 'd')); // one cell at 10x20
    auto setUp = [&](Recorder& r) {
        r.terminal.resize(vt::ColumnCount(20), vt::RowCount(5), 10, 20);
        r << apc("a=t,f=24,s=10,v=20,i=1", image) << apc("a=t,f=24,s=10,v=20,i=2", image)
          << apc("a=t,f=24,s=10,v=20,i=3", image);
        r << "\x1b[1;1H" << apc("a=p,i=1,p=1,C=1") << "\x1b[2;3H" << apc("a=p,i=2,p=1,C=1,z=4")
          << "\x1b[3;5H" << apc("a=p,i=3,p=1,C=1,z=-2");
        r.replies.clear();
    };
    struct Case {
        std::string command;
        std::vector<std::uint32_t> placed; // images that keep a placement
        std::vector<std::uint32_t> kept;   // images that stay stored
    };
    const Case cases[] = {
        {"d=a", {}, {1, 2, 3}},
        {"d=A", {}, {}},
        {"d=i,i=2", {1, 3}, {1, 2, 3}},
        {"d=I,i=2", {1, 3}, {1, 3}},
        {"d=I,i=2,p=9", {1, 2, 3}, {1, 2, 3}}, // no such placement: the image keeps it
        {"d=p,x=3,y=2", {1, 3}, {1, 2, 3}},
        {"d=q,x=3,y=2,z=1", {1, 2, 3}, {1, 2, 3}},
        {"d=x,x=5", {1, 2}, {1, 2, 3}},
        {"d=Y,y=1", {2, 3}, {2, 3}},
        {"d=z,z=-2", {1, 2}, {1, 2, 3}},
        {"d=R,x=2,y=3", {1}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Recorder r;
        setUp(r);
        r << apc("a=d," + c.command);
        std::vector<std::uint32_t> placed;
        for (const auto& [key, p] : storage(r).placements())
            placed.push_back(key.imageId);
        std::vector<std::uint32_t> kept;
        for (std::uint32_t id : {1u, 2u, 3u}) {
            if (storage(r).image(id))
                kept.push_back(id);
        }
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(r.replies, "");
    }
    // By image number: the newest image with that number.
    Recorder numbered;
    numbered.terminal.resize(vt::ColumnCount(20), vt::RowCount(5), 10, 20);
    numbered << apc("a=T,f=24,s=10,v=20,I=5", image) << apc("a=T,f=24,s=10,v=20,I=6", image);
    ASSERT_EQ(storage(numbered).placements().size(), 2u);
    numbered << apc("a=d,d=N,I=5");
    EXPECT_EQ(storage(numbered).imageByNumber(5), nullptr);
    EXPECT_NE(storage(numbered).imageByNumber(6), nullptr);
    EXPECT_EQ(storage(numbered).placements().size(), 1u);

    // d=c: what covers the cursor cell.
    Recorder r;
    setUp(r);
    r << "\x1b[2;3H" << apc("a=d,d=c");
    EXPECT_EQ(storage(r).placement({2, false, 1}), nullptr);
    EXPECT_NE(storage(r).placement({1, false, 1}), nullptr);
}

TEST(KittyGraphics, ScreensKeepTheirOwnImagesAndResetClearsThem)
{
    Recorder r;
    const std::string pixel = base64("abc");
    r << apc("a=t,f=24,s=1,v=1,i=1", pixel) << "\x1b[?1049h" << apc("a=t,f=24,s=1,v=1,i=2", pixel);
    EXPECT_NE(r.terminal.core().alternate.images->image(2), nullptr);
    EXPECT_EQ(r.terminal.core().alternate.images->image(1), nullptr);
    r << "\x1b[?1049l";
    EXPECT_NE(storage(r).image(1), nullptr);
    r << "\x1b" "c";
    EXPECT_TRUE(r.terminal.core().primary.images->images().empty());
    EXPECT_TRUE(r.terminal.core().alternate.images->images().empty());
}

TEST(KittyGraphics, CommandParsing)
{
    std::string error;
    auto c = vt::parseKittyCommand("Ga=T,f=100,i=4294967295,z=-5,H=-2147483648,q=2;payload", error);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->action, 'T');
    EXPECT_EQ(c->format, 100u);
    EXPECT_EQ(c->imageId, 4294967295u);
    EXPECT_EQ(c->zIndex, -5);
    EXPECT_EQ(c->parentOffsetX, INT32_MIN);
    EXPECT_EQ(c->quiet, 2);
    EXPECT_EQ(c->payload, "payload");
    for (const char* bad : {"Gi=4294967296", "Gi=-1", "Ga=tt", "Gq=3", "Gm=2", "Gz=2147483648", "Gi", "Gi=", "G=1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(vt::parseKittyCommand(bad, error).has_value());
        EXPECT_TRUE(error.starts_with("EINVAL"));
    }
    // Unknown keys of later protocol versions are read and left alone.
    EXPECT_TRUE(vt::parseKittyCommand("Ga=t,Z=3,k=x", error).has_value());

    std::string carry;
    std::string out;
    EXPECT_TRUE(vt::decodeBase64Chunk("aGVsbG8gd2", carry, out));
    EXPECT_TRUE(vt::decodeBase64Chunk("9ybGQ", carry, out));
    EXPECT_TRUE(vt::finishBase64(carry, out));
    EXPECT_EQ(out, "hello world");
}

} // namespace
