#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace korvel::qt {

// The X server's keyboard layout through xkbcommon: what a key gives at a modifier state, so the
// view knows a key's unshifted character and its characters without control and alt. Absent when
// the toolkit does not run on X11 (the callers then fall back on the toolkit's own text).
// Main thread only.
class KeyboardLayout {
public:
    // The layout of the application's X display, made on first use; null without X11.
    static KeyboardLayout* shared();
    // Reads the layout again on next use; the X server's keymap notifications call it.
    static void reload();

    ~KeyboardLayout();

    // The UTF-32 character of an X key code under an X modifier state (low 8 bits: the core
    // modifiers; bits 13-14: the layout group); 0 when the key gives none.
    uint32_t character(uint32_t keycode, uint32_t state) const;
    std::string characters(uint32_t keycode, uint32_t state) const;
    // The digit the key gives at any level of the state's layout group ("1" for the key that
    // gives "&" unshifted on AZERTY), or 0.
    uint32_t digit(uint32_t keycode, uint32_t state) const;

private:
    struct Handles;
    explicit KeyboardLayout(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles_;
};

} // namespace korvel::qt
