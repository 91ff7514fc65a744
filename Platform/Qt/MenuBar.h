#pragma once
// A window's menu bar built from `ui::MenuBarContents`. Items keep their shortcuts (active while
// this window is the active one); an item runs only when the contents asked at that moment still
// have it enabled.
#include <QMenuBar>

#include "Platform/UI/MenuBar.h"

namespace korvel::qt {

class MenuBar : public QMenuBar {
public:
    explicit MenuBar(ui::MenuBarContents contents, QWidget* parent = nullptr);
    // Builds every menu anew from the contents (also done when the window becomes active).
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill(QMenu* menu, const std::vector<ui::MenuItem>& items, std::vector<size_t> path);
    void run(const std::vector<size_t>& path);
    ui::MenuBarContents contents_;
};

}  // namespace korvel::qt
