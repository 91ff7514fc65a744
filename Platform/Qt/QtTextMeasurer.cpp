#include "Platform/Qt/QtTextMeasurer.h"

#include <QGuiApplication>
#include <QScreen>

namespace korvel::qt {

double fontDpi() {
    if (auto* screen = QGuiApplication::primaryScreen()) return screen->logicalDotsPerInchY();
    return 96;
}

QFont toQFont(const ui::Font& font) {
    QString family = font.family.empty() ? (font.monospaced ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"))
                                         : QString::fromStdString(font.family);
    QFont f(family);
    f.setPointSizeF(std::max(0.5, font.size * 72.0 / fontDpi()));
    f.setWeight(QFont::Weight(int(font.weight)));
    f.setItalic(font.italic);
    f.setHintingPreference(QFont::PreferNoHinting);  // positions match the measured advances
    if (font.monospaced) f.setStyleHint(QFont::Monospace);
    // Without shaping, scripts that need none are drawn character by character: no ligatures.
    if (!font.ligatures) f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

size_t QtTextMeasurer::FontHash::operator()(const ui::Font& f) const {
    size_t h = std::hash<std::string>()(f.family);
    h ^= std::hash<double>()(f.size) + 0x9e3779b9 + (h << 6) + (h >> 2);
    h ^= size_t(f.weight) * 31 + size_t(f.italic) * 7 + size_t(f.monospaced) * 3 + size_t(f.ligatures) * 131;
    return h;
}

QtTextMeasurer::Entry& QtTextMeasurer::entryFor(const ui::Font& font) const {
    auto& e = cache_[font];
    if (!e.metrics) e.metrics = std::make_unique<QFontMetricsF>(toQFont(font));
    return e;
}

ui::FontMetrics QtTextMeasurer::metrics(const ui::Font& font) const {
    const auto& m = metricsFor(font);
    return {m.ascent(), m.descent(), std::max(0.0, m.leading())};
}

double QtTextMeasurer::digitWidth(const ui::Font& font) const {
    auto& e = entryFor(font);
    if (e.digitWidth < 0) {
        e.digitWidth = 0;
        for (char c = '0'; c <= '9'; ++c) e.digitWidth = std::max(e.digitWidth, e.metrics->horizontalAdvance(QChar(c)));
    }
    return e.digitWidth;
}

double QtTextMeasurer::advance(std::string_view text, const ui::Font& font, bool tabularDigits) const {
    auto& entry = entryFor(font);
    auto& cache = tabularDigits ? entry.tabularAdvances : entry.advances;
    if (auto it = cache.find(text); it != cache.end()) return it->second;
    if (cache.size() > 8192) cache.clear();
    double w = measure(text, font, tabularDigits);
    cache.emplace(std::string(text), w);
    return w;
}

double QtTextMeasurer::measure(std::string_view text, const ui::Font& font, bool tabularDigits) const {
    QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const auto& m = metricsFor(font);
    if (!tabularDigits) return m.horizontalAdvance(s);
    double w = 0, digit = digitWidth(font);
    QString run;
    for (QChar c : s) {
        if (c.isDigit()) {
            w += m.horizontalAdvance(run) + digit;
            run.clear();
        } else {
            run += c;
        }
    }
    return w + m.horizontalAdvance(run);
}

std::string QtTextMeasurer::uppercased(std::string_view text) const {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUpper().toStdString();
}

std::string QtTextMeasurer::lowercased(std::string_view text) const {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

const QtTextMeasurer& qtTextMeasurer() {
    static QtTextMeasurer measurer;
    return measurer;
}

}  // namespace korvel::qt
