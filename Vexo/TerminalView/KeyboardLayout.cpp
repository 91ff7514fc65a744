#include "Vexo/TerminalView/KeyboardLayout.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace korvel {

struct KeyboardLayout::Handles {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    ~Handles()
    {
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }
};

namespace {

std::unique_ptr<KeyboardLayout>& instance()
{
    static std::unique_ptr<KeyboardLayout> layout;
    return layout;
}

bool& attempted()
{
    static bool value = false;
    return value;
}

} // namespace

KeyboardLayout::KeyboardLayout(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
KeyboardLayout::~KeyboardLayout() = default;

KeyboardLayout* KeyboardLayout::shared()
{
    if (attempted()) {
        return instance().get();
    }
    attempted() = true;
    auto* application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = application ? application->connection() : nullptr;
    if (!connection) {
        return nullptr;
    }
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        return nullptr;
    }
    auto handles = std::make_unique<Handles>();
    handles->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (!handles->context || device < 0) {
        return nullptr;
    }
    handles->keymap = xkb_x11_keymap_new_from_device(handles->context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!handles->keymap) {
        return nullptr;
    }
    handles->state = xkb_state_new(handles->keymap);
    if (!handles->state) {
        return nullptr;
    }
    instance().reset(new KeyboardLayout(std::move(handles)));
    return instance().get();
}

void KeyboardLayout::reload()
{
    instance().reset();
    attempted() = false;
}

uint32_t KeyboardLayout::character(uint32_t keycode, uint32_t state) const
{
    // In an xkbcommon keymap made from an X server, modifier indices 0...7 are the core
    // modifiers in the order of the X state bits.
    xkb_state_update_mask(handles_->state, state & 0xFF, 0, 0, 0, 0, (state >> 13) & 0x3);
    return xkb_state_key_get_utf32(handles_->state, keycode);
}

std::string KeyboardLayout::characters(uint32_t keycode, uint32_t state) const
{
    xkb_state_update_mask(handles_->state, state & 0xFF, 0, 0, 0, 0, (state >> 13) & 0x3);
    char buffer[64];
    int length = xkb_state_key_get_utf8(handles_->state, keycode, buffer, sizeof buffer);
    if (length <= 0) {
        return {};
    }
    return std::string(buffer, std::min<size_t>(size_t(length), sizeof buffer - 1));
}

} // namespace korvel
