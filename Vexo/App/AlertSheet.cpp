#include "Vexo/App/AlertSheet.h"

#include "Vexo/App/AwaitAnswer.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvel {

namespace {

QLabel* plainLabel(const std::string& text, QWidget* parent)
{
    // Program names, hosts and file names are shown as they are, never read as markup.
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

AlertSheet::AlertSheet(QWidget* window, const Alert& alert, std::function<void(int)> onEnd)
    : QWidget(window), onEnd_(std::move(onEnd)), previousFocus_(QApplication::focusWidget())
{
    setObjectName(QStringLiteral("alertSheet"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setGeometry(window->rect());
    window->installEventFilter(this);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("alertPanel"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    panel->setMaximumWidth(440);
    auto* content = new QVBoxLayout(panel);
    content->setContentsMargins(20, 18, 20, 16);
    content->setSpacing(10);
    auto* title = plainLabel(alert.title, panel);
    title->setObjectName(QStringLiteral("alertTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    content->addWidget(title);
    if (!alert.message.empty()) {
        auto* message = plainLabel(alert.message, panel);
        message->setObjectName(QStringLiteral("alertMessage"));
        content->addWidget(message);
    }
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    std::vector<std::string> titles = alert.buttons;
    if (titles.empty()) titles.push_back("OK");
    for (size_t i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(QString::fromStdString(titles[i]).replace('&', QStringLiteral("&&")), panel);
        button->setDefault(i == 0);
        connect(button, &QPushButton::clicked, this, [this, i] { press(int(i)); });
        buttons_.push_back(button);
        row->addWidget(button);
    }
    content->addLayout(row);

    auto* centering = new QVBoxLayout(this);
    centering->addStretch(1);
    centering->addWidget(panel, 0, Qt::AlignHCenter);
    centering->addStretch(2);

    raise();
    show();
    buttons_.front()->setFocus();
}

AlertSheet::~AlertSheet()
{
    // Gone with its window: nothing there takes the focus back.
    previousFocus_ = nullptr;
    end(-1);
}

QPushButton* AlertSheet::button(int index) const
{
    return index >= 0 && size_t(index) < buttons_.size() ? buttons_[size_t(index)] : nullptr;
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

void AlertSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

void AlertSheet::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape: press(int(buttons_.size()) - 1); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        int focused = 0;
        for (size_t i = 0; i < buttons_.size(); ++i) {
            if (buttons_[i]->hasFocus()) focused = int(i);
        }
        press(focused);
        return;
    }
    default: break;
    }
    // Nothing behind the sheet takes keys while it is up.
    event->accept();
}

asio::awaitable<int> runAlertSheet(QPointer<QWidget> window, Alert alert)
{
    if (!window) co_return -1;
    auto ending = awaitAnswer<int>([&](std::function<void(int)> resume) {
        if (!window) {
            resume(-1);
            return;
        }
        new AlertSheet(window, alert, std::move(resume));
    });
    co_return co_await std::move(ending);
}

} // namespace korvel
