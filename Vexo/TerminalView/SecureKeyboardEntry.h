#pragma once

#include <memory>

class QWidget;

namespace korvel {

// Takes or gives back the whole keyboard (an X11 keyboard grab), so no other client sees the keys.
class SecureInputGrabbing {
public:
    virtual ~SecureInputGrabbing() = default;
    virtual void grab(QWidget* owner) = 0;
    virtual void release(QWidget* owner) = 0;
};

// Secure keyboard entry for the whole process, counted like the platform call it stands for:
// every enable must be matched by exactly one disable, and the keyboard stays grabbed while the
// count is above 0. Main thread only.
class SecureKeyboardEntry {
public:
    static SecureKeyboardEntry& shared();

    void enable(QWidget* owner);
    void disable(QWidget* owner);
    int count() const { return count_; }
    bool isEnabled() const { return count_ > 0; }

    // Replaces the grabbing (tests record it); returns the previous one.
    std::unique_ptr<SecureInputGrabbing> setGrabbing(std::unique_ptr<SecureInputGrabbing> grabbing);

private:
    SecureKeyboardEntry();
    std::unique_ptr<SecureInputGrabbing> grabbing_;
    QWidget* owner_ = nullptr;
    int count_ = 0;
};

} // namespace korvel
