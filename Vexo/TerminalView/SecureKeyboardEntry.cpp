#include "Vexo/TerminalView/SecureKeyboardEntry.h"

#include "Platform/Log/Logger.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

namespace korvel {

namespace {

const Logger log{"SecureKeyboardEntry"};

// QWidget's keyboard grab is an X11 keyboard grab of its window under the xcb platform.
class WidgetKeyboardGrab : public SecureInputGrabbing {
public:
    void grab(QWidget* owner) override
    {
        if (owner) {
            owner->grabKeyboard();
        }
    }
    void release(QWidget* owner) override
    {
        if (owner && QWidget::keyboardGrabber() == owner) {
            owner->releaseKeyboard();
        }
    }
};

// The modifiers window managers bind their shortcuts to. AltGr is left out: it types characters.
constexpr Qt::KeyboardModifiers windowManagerModifiers = Qt::AltModifier | Qt::MetaModifier;

bool isWindowManagerModifier(int key)
{
    switch (key) {
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: return true;
    default: return false;
    }
}

} // namespace

// Sees the owner's keys, grabbed or not: while the grab is given back, a key still reaching the
// owner means its window has the X input focus, so taking the grab again cannot steal the keyboard
// from a window the window manager switched to.
class SecureKeyWatcher : public QObject {
public:
    explicit SecureKeyWatcher(SecureKeyboardEntry& entry) : entry_(entry) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            entry_.keyPressed(static_cast<const QKeyEvent&>(*event));
        } else if (event->type() == QEvent::KeyRelease) {
            entry_.keyReleased(static_cast<const QKeyEvent&>(*event));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    SecureKeyboardEntry& entry_;
};

SecureKeyboardEntry& SecureKeyboardEntry::shared()
{
    static SecureKeyboardEntry entry;
    return entry;
}

SecureKeyboardEntry::SecureKeyboardEntry()
    : grabbing_(std::make_unique<WidgetKeyboardGrab>()), watcher_(std::make_unique<SecureKeyWatcher>(*this))
{
}

SecureKeyboardEntry::~SecureKeyboardEntry() = default;

void SecureKeyboardEntry::enable(QWidget* owner)
{
    ++count_;
    if (count_ == 1 || owner != owner_) {
        if (owner_ && owner_ != owner) {
            release();
        }
        grab(owner);
        log.info("Secure keyboard entry is on");
    }
}

void SecureKeyboardEntry::disable(QWidget* owner)
{
    if (count_ == 0) {
        log.fault("Secure keyboard entry was disabled more often than enabled");
        return;
    }
    --count_;
    if (count_ == 0) {
        // Turned off while given back: the window manager's switch took the window away, and the
        // focus events around the end of its grab can make the window look active for a moment
        // before the switch lands, so the next grab waits for a key to reach the window.
        awaitsKey_ = awaitsKey_ || isYielding_;
        if (!owner_) {
            grabbing_->release(owner);
        }
        release();
        log.info("Secure keyboard entry is off");
    }
}

void SecureKeyboardEntry::grab(QWidget* owner)
{
    owner_ = owner;
    if (owner) {
        owner->installEventFilter(watcher_.get());
    }
    isYielding_ = awaitsKey_ && owner;
    if (!isYielding_) {
        grabbing_->grab(owner);
    }
}

void SecureKeyboardEntry::retake()
{
    if (owner_->isActiveWindow()) {
        isYielding_ = false;
        awaitsKey_ = false;
        grabbing_->grab(owner_);
    }
}

void SecureKeyboardEntry::release()
{
    if (owner_) {
        owner_->removeEventFilter(watcher_.get());
        grabbing_->release(owner_);
    }
    owner_ = nullptr;
    isYielding_ = false;
}

void SecureKeyboardEntry::keyPressed(const QKeyEvent& event)
{
    if (count_ == 0 || !owner_) {
        return;
    }
    if (isWindowManagerModifier(event.key())) {
        if (!isYielding_) {
            isYielding_ = true;
            grabbing_->release(owner_);
        }
        return;
    }
    // The modifier's release went to the window manager (its switcher came back to this window):
    // a plain key shows the modifiers are up.
    if (isYielding_ && !(event.modifiers() & windowManagerModifiers)) {
        retake();
    }
}

void SecureKeyboardEntry::keyReleased(const QKeyEvent& event)
{
    if (!isYielding_ || count_ == 0 || !owner_ || !isWindowManagerModifier(event.key())) {
        return;
    }
    // The other Alt or Super may still be down; ask the server for the state after this release.
    if (QGuiApplication::queryKeyboardModifiers() & windowManagerModifiers) {
        return;
    }
    retake();
}

std::unique_ptr<SecureInputGrabbing> SecureKeyboardEntry::setGrabbing(std::unique_ptr<SecureInputGrabbing> grabbing)
{
    std::swap(grabbing, grabbing_);
    return grabbing;
}

} // namespace korvel
