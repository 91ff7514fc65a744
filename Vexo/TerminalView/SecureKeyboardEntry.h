#pragma once

#include <memory>

class QKeyEvent;
class QObject;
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
// every enable must be matched by exactly one disable, and the keyboard is grabbed while the
// count is above 0. Main thread only.
//
// While a key that window managers use for their shortcuts (Alt, Super/Meta) is held, the grab is
// given back so the window manager's own grabs (Alt+Tab, say) fire instead of the keys reaching the
// password; it is taken again when those modifiers are up, as seen by a key reaching the owner. After
// the window was switched away meanwhile, the next grab also waits for a key to reach its owner.
class SecureKeyboardEntry {
public:
    static SecureKeyboardEntry& shared();

    void enable(QWidget* owner);
    void disable(QWidget* owner);
    int count() const { return count_; }
    bool isEnabled() const { return count_ > 0; }
    // Enabled, but the grab is given back while a window manager's modifier is held.
    bool isYielding() const { return isYielding_; }

    // Replaces the grabbing (tests record it); returns the previous one.
    std::unique_ptr<SecureInputGrabbing> setGrabbing(std::unique_ptr<SecureInputGrabbing> grabbing);

private:
    SecureKeyboardEntry();
    ~SecureKeyboardEntry();
    friend class SecureKeyWatcher;
    void grab(QWidget* owner);
    void release();
    void retake();
    void keyPressed(const QKeyEvent& event);
    void keyReleased(const QKeyEvent& event);

    std::unique_ptr<SecureInputGrabbing> grabbing_;
    std::unique_ptr<QObject> watcher_;
    QWidget* owner_ = nullptr;
    int count_ = 0;
    bool isYielding_ = false;
    bool awaitsKey_ = false;
};

} // namespace korvel
