#pragma once
// Printing a tab's text: plain text in the terminal's font family at a small fixed size, black on
// white whatever the look, wrapped at the page's width and continued on as many pages as needed.
#include <QString>
#include <string>

class QPrinter;
class QWidget;

namespace korvel::qt {

struct PlainTextPrint {
    std::string text;
    std::string fontFamily;  // the system's fixed-pitch font when not installed
    double pointSize = 9;
};

void printPlainText(QPrinter& printer, const PlainTextPrint& print);
// Writes the pages into a PDF file; false when it could not be written.
bool printToPdf(const PlainTextPrint& print, const QString& path);
// The print dialog, modal to `window`; prints when the user accepts it.
void showPrintDialog(QWidget* window, PlainTextPrint print);

}  // namespace korvel::qt
