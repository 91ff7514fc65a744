#include "Vexo/App/AlertSheet.h"

#include "Platform/Qt/ViewHostWidget.h"
#include "Vexo/App/AwaitAnswer.h"
#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/Dialog.h"
#include "Vexo/Controls/ScreenEffects.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Configuration/ThemeEnvironment.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace korvel {

namespace {

// The dialog of the alert: its buttons first to last from the right, as the window's own
// questions place their confirming button; under the look's screen effects like everything else
// in the window.
ui::View alertView(const Theme& theme, const Alert& alert, std::function<void(int)> press)
{
    std::vector<std::string> titles = alert.buttons;
    if (titles.empty()) titles.push_back("OK");
    std::vector<ui::View> row;
    for (size_t i = titles.size(); i-- > 0;) {
        ui::View button = ui::Button(ui::Text(titles[i]), [press, i] { press(int(i)); })
                              .buttonStyle(DialogButtonStyle(theme, i == 0, true))
                              .id("alert.button." + std::to_string(i));
        if (i == 0) button = button.keyboardShortcut(ui::KeyCombo::of(ui::Key::returnKey));
        if (i + 1 == titles.size()) button = button.keyboardShortcut(ui::KeyCombo::of(ui::Key::escape));
        row.push_back(button);
    }
    std::optional<std::string> message;
    if (!alert.message.empty()) message = alert.message;
    auto dialog = Dialog(alert.title, message, false, DialogButtonRow(row));
    return lookRoot(dialog.overlay(ScreenEffects(theme)), theme);
}

} // namespace

AlertSheet::AlertSheet(QWidget* window, const Theme& theme, const Alert& alert, std::function<void(int)> onEnd)
    : QWidget(window), alert_(alert), onEnd_(std::move(onEnd)), previousFocus_(QApplication::focusWidget())
{
    setObjectName(QStringLiteral("alertSheet"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setGeometry(window->rect());
    window->installEventFilter(this);

    // The buttons' actions run inside the host's event handling: the sheet goes after it.
    auto pressed = [self = QPointer<AlertSheet>(this)](int button) {
        if (self) QMetaObject::invokeMethod(self, [self, button] { if (self) self->press(button); }, Qt::QueuedConnection);
    };
    host_ = new qt::ViewHostWidget([theme, alert, pressed](ui::BuildContext&) { return alertView(theme, alert, pressed); }, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host_);

    raise();
    show();
    host_->refresh();
    host_->setFocus(Qt::OtherFocusReason);
}

AlertSheet::~AlertSheet()
{
    // Gone with its window: nothing there takes the focus back.
    previousFocus_ = nullptr;
    end(-1);
}

AlertSheet* AlertSheet::front(QWidget* window)
{
    AlertSheet* front = nullptr;
    if (!window) return nullptr;
    // Children are kept in stacking order: the last one is in front.
    for (QObject* child : window->children()) {
        if (auto* sheet = dynamic_cast<AlertSheet*>(child); sheet && sheet->onEnd_) front = sheet;
    }
    return front;
}

void AlertSheet::press(int button)
{
    end(button);
    hide();
    deleteLater();
}

void AlertSheet::end(int button)
{
    auto onEnd = std::exchange(onEnd_, nullptr);
    if (!onEnd) return;
    if (previousFocus_ && !AlertSheet::front(parentWidget())) previousFocus_->setFocus();
    onEnd(button);
}

bool AlertSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void AlertSheet::keyPressEvent(QKeyEvent* event)
{
    // Nothing behind the sheet takes the keys its dialog left.
    event->accept();
}

asio::awaitable<int> runAlertSheet(QPointer<QWidget> window, Theme theme, Alert alert)
{
    if (!window) co_return -1;
    auto ending = awaitAnswer<int>([&](std::function<void(int)> resume) {
        if (!window) {
            resume(-1);
            return;
        }
        new AlertSheet(window, theme, alert, std::move(resume));
    });
    co_return co_await std::move(ending);
}

} // namespace korvel
