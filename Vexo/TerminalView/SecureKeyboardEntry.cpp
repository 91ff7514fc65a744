#include "Vexo/TerminalView/SecureKeyboardEntry.h"

#include "Platform/Log/Logger.h"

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

} // namespace

SecureKeyboardEntry& SecureKeyboardEntry::shared()
{
    static SecureKeyboardEntry entry;
    return entry;
}

SecureKeyboardEntry::SecureKeyboardEntry() : grabbing_(std::make_unique<WidgetKeyboardGrab>()) {}

void SecureKeyboardEntry::enable(QWidget* owner)
{
    ++count_;
    if (count_ == 1 || owner != owner_) {
        if (owner_ && owner_ != owner) {
            grabbing_->release(owner_);
        }
        owner_ = owner;
        grabbing_->grab(owner);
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
        grabbing_->release(owner_ ? owner_ : owner);
        owner_ = nullptr;
        log.info("Secure keyboard entry is off");
    }
}

std::unique_ptr<SecureInputGrabbing> SecureKeyboardEntry::setGrabbing(std::unique_ptr<SecureInputGrabbing> grabbing)
{
    std::swap(grabbing, grabbing_);
    return grabbing;
}

} // namespace korvel
