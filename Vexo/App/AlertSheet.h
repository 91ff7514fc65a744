#pragma once

#include "Vexo/App/Alerts.h"

#include <asio/awaitable.hpp>

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

namespace korvel {

// An alert shown inside a window, over everything in it: a dimmed backdrop and a panel with the
// title, the informative text and the buttons (the first is the default: Return presses the
// focused button, Escape the last). Ends once, with the button's index, or -1 when the window goes.
class AlertSheet : public QWidget {
public:
    AlertSheet(QWidget* window, const Alert& alert, std::function<void(int)> onEnd);
    ~AlertSheet() override;

    void press(int button);
    QPushButton* button(int index) const;
    // The sheet in front on that window, if any.
    static AlertSheet* front(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void end(int button);
    std::function<void(int)> onEnd_;
    std::vector<QPushButton*> buttons_;
    QPointer<QWidget> previousFocus_;
};

// Shows the alert on the window and waits for it to end: the button's index, or -1 when there is
// no window or it went away meanwhile. Main thread.
asio::awaitable<int> runAlertSheet(QPointer<QWidget> window, Alert alert);

} // namespace korvel
