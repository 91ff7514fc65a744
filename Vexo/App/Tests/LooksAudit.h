#pragma once
// What the user cannot read on a window as it stands on the display: texts of the view layer cut
// short, larger than their frame or broken inside a word, or without the readable contrast on what
// lies under them; toolkit labels given less than their wrapped height, buttons whose title does
// not fit, and fields whose text, placeholder or selection does not read on what lies under them.
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/UI/Views.h"
#include "Vexo/Controls/Tests/ControlsTestSupport.h"
#include "Vexo/Controls/ThemeStyle.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>

#include <string>
#include <vector>

namespace korvel::looks {

inline ThemeColor themeColor(const QColor& c)
{
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

inline std::string name(const QWidget* widget)
{
    return widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName().toStdString();
}

// Every problem on the visible widgets of `top`, each as "where: text (why)".
inline std::vector<std::string> unreadableOrCut(QWidget* top, const ThemeColor& base)
{
    std::vector<std::string> out;
    auto readable = [&](const QWidget* w, const std::string& what, const QColor& fg, const ThemeColor& under) {
        const double ratio = contrastRatio(themeColor(fg), under);
        if (ratio < readableContrast) out.push_back(name(w) + ": " + what + " (contrast " + std::to_string(ratio) + ")");
    };
    std::vector<QWidget*> widgets{top};
    for (auto* child : top->findChildren<QWidget*>()) widgets.push_back(child);
    for (QWidget* w : widgets) {
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
        if (auto* host = dynamic_cast<qt::ViewHostWidget*>(w)) {
            host->refresh();
            for (const auto& cut : ui::cutTexts(host->host())) out.push_back(name(w) + ": " + cut);
            for (const auto& unreadable : controlstest::unreadableTexts(host->host().displayList(), base))
                out.push_back(name(w) + ": " + unreadable);
            // Its fields draw on what the views put under them.
            for (auto* edit : host->findChildren<QLineEdit*>()) {
                if (!edit->isVisible() || !edit->isEnabled()) continue;
                const QPoint middle = edit->geometry().center();
                const ThemeColor under = controlstest::backdropAt(host->host().displayList(), {double(middle.x()), double(middle.y())}, base);
                readable(edit, "field text", edit->palette().color(QPalette::Text), under);
                if (edit->text().isEmpty() && !edit->placeholderText().isEmpty())
                    readable(edit, "placeholder " + edit->placeholderText().toStdString(), edit->palette().color(QPalette::PlaceholderText), under);
                readable(edit, "selected text", edit->palette().color(QPalette::HighlightedText), themeColor(edit->palette().color(QPalette::Highlight)));
            }
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            const std::string text = label->text().toStdString();
            if (label->wordWrap() ? label->height() < label->heightForWidth(label->width()) : label->width() < label->sizeHint().width())
                out.push_back(name(w) + ": " + text + " (cut)");
            readable(label, text, label->palette().color(QPalette::WindowText), themeColor(label->palette().color(QPalette::Window)));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
            const std::string text = button->text().toStdString();
            if (button->width() < button->fontMetrics().horizontalAdvance(button->text()))
                out.push_back(name(w) + ": " + text + " (cut)");
            readable(button, text, button->palette().color(QPalette::ButtonText), themeColor(button->palette().color(QPalette::Button)));
        } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
            readable(bar, "menu bar", bar->palette().color(QPalette::ButtonText), themeColor(bar->palette().color(QPalette::Button)));
            readable(bar, "menu bar", bar->palette().color(QPalette::WindowText), themeColor(bar->palette().color(QPalette::Window)));
        }
    }
    return out;
}

} // namespace korvel::looks
