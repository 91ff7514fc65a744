#pragma once

#include "Vexo/App/Alerts.h"
#include "Vexo/Configuration/Theme.h"

#include <asio/awaitable.hpp>

#include <QPointer>
#include <QWidget>

#include <functional>

namespace korvel {

namespace qt {
class ViewHostWidget;
}

// An alert shown inside a window, over everything in it, drawn in the window's look: the dialog's
// dimmed backdrop and box with the title, the informative text and the buttons, the first (the
// default, Return) rightmost and the last taking Escape. Ends once, with the button's index, or -1
// when the window goes.
class AlertSheet : public QWidget {
public:
    AlertSheet(QWidget* window, const Theme& theme, const Alert& alert, std::function<void(int)> onEnd);
    ~AlertSheet() override;

    void press(int button);
    const Alert& alert() const { return alert_; }
    // What draws the sheet: its texts and buttons (ids "alert.button.<index>") are views there.
    qt::ViewHostWidget* host() const { return host_; }
    // The sheet in front on that window, if any.
    static AlertSheet* front(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void end(int button);
    Alert alert_;
    std::function<void(int)> onEnd_;
    qt::ViewHostWidget* host_ = nullptr;
    QPointer<QWidget> previousFocus_;
};

// Shows the alert on the window in the theme's look and waits for it to end: the button's index,
// or -1 when there is no window or it went away meanwhile. Main thread.
asio::awaitable<int> runAlertSheet(QPointer<QWidget> window, Theme theme, Alert alert);

} // namespace korvel
