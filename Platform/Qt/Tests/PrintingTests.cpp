// Printing plain text to PDF, read back with pdftotext and pdfinfo.
#include <QApplication>
#include <QPrintDialog>
#include <QProcess>
#include <QWidget>

#include "Platform/Qt/Printing.h"
#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Testing/TestSupport.h"

namespace korvel::qt {
namespace {

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(Printing, longTextRunsOnOverPagesInAnyFontFamily) {
    testing::application();
    korvel::test::TempFolder folder;
    std::string text;
    for (int i = 1; i <= 400; ++i) text += "line " + std::to_string(i) + ": echo h\u00e9llo\n";
    text += std::string(400, 'x') + "\n";  // wider than the page: wraps instead of being cut
    for (const char* family : {"DejaVu Sans Mono", "No Such Family"}) {
        SCOPED_TRACE(family);
        QString pdf = QString::fromStdString((folder.path / (std::string(family) + ".pdf")).string());
        ASSERT_TRUE(printToPdf({text, family, 9}, pdf));
        QString content = run("pdftotext", {"-layout", pdf, "-"});
        EXPECT_TRUE(content.contains("line 1: echo h\u00e9llo"));
        EXPECT_TRUE(content.contains("line 400: echo h\u00e9llo"));
        EXPECT_EQ(content.count('x'), 400);
        // A missing family falls back to a fixed-pitch font, not the proportional default.
        EXPECT_TRUE(run("pdffonts", {pdf}).contains("Mono")) << run("pdffonts", {pdf}).toStdString();
        QString info = run("pdfinfo", {pdf});
        auto pages = info.section("Pages:", 1).trimmed().section('\n', 0, 0).toInt();
        EXPECT_GE(pages, 5);  // about 80 lines of 9 points a page
    }
}

// The print dialog is a window of its own: it takes the printed window's look, not the toolkit's
// light palette.
TEST(Printing, theDialogFollowsTheLookOfItsWindow) {
    testing::application();
    QWidget window;
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(0x10, 0x12, 0x14));
    dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    window.setPalette(dark);
    window.show();
    showPrintDialog(&window, {"text", "", 9});
    auto* dialog = window.findChild<QPrintDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->palette().color(QPalette::Window), dark.color(QPalette::Window));
    EXPECT_EQ(dialog->palette().color(QPalette::WindowText), dark.color(QPalette::WindowText));
    dialog->reject();
}

}  // namespace
}  // namespace korvel::qt
