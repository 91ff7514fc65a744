/*
 * Lays plain text out as a text document in one font and prints it. The PDF and dialog routes
 * share that step and differ in the printer they hand it: one is pointed at a file, the other is
 * set up by the user and used only after acceptance.
 */
#include "Platform/Qt/Printing.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>

namespace korvel::qt {

namespace {
QFont printFont(const PlainTextPrint& print) {
    QString family = QString::fromStdString(print.fontFamily);
    // An unknown family would be silently substituted, perhaps by a proportional font that breaks
    // column alignment.
    QFont font = !family.isEmpty() && QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setPointSizeF(print.pointSize);
    return font;
}
}  // namespace

void printPlainText(QPrinter& printer, const PlainTextPrint& print) {
    QTextDocument document;
    document.setDefaultFont(printFont(print));
    document.setPlainText(QString::fromStdString(print.text));
    QTextCursor all(&document);
    all.select(QTextCursor::Document);
    QTextCharFormat black;
    black.setForeground(Qt::black);
    black.setBackground(Qt::white);
    // Merging changes the two colours alone and keeps the document's font.
    all.mergeCharFormat(black);
    // Long lines wrap at the page's width rather than leave it.
    QTextOption wrapping(Qt::AlignLeft | Qt::AlignTop);
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(wrapping);
    // No page size is set on the document, so print() lays it out for the printer's own page.
    document.print(&printer);
}

bool printToPdf(const PlainTextPrint& print, const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printPlainText(printer, print);
    return QFileInfo(path).size() > 0;
}

void showPrintDialog(QWidget* window, PlainTextPrint print) {
    auto* printer = new QPrinter(QPrinter::HighResolution);
    auto* dialog = new QPrintDialog(printer, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A dialog is a window of its own and would take the toolkit's palette: it takes the look of
    // the window it prints.
    if (window) dialog->setPalette(window->window()->palette());
    // The text is captured by value because open() returns before the user answers; the parentless
    // printer is freed on cancel too.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, printer, print](int result) {
        if (result == QDialog::Accepted) printPlainText(*printer, print);
        delete printer;
        (void)dialog;
    });
    dialog->open();
}

}  // namespace korvel::qt
