#include "Platform/Qt/KeyboardLayout.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace korvel::qt {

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

// The toolkit does not tell when the X server's keymap changes (setxkbmap, a tool remapping a
// spare key to type a character): the server's own notifications do. The filter only watches;
// every event goes on to the toolkit.
class KeymapWatcher : public QAbstractNativeEventFilter {
public:
    explicit KeymapWatcher(xcb_connection_t* connection)
    {
        xcb_query_extension_reply_t* reply =
            xcb_query_extension_reply(connection, xcb_query_extension(connection, 9, "XKEYBOARD"), nullptr);
        if (reply && reply->present) {
            xkbEvent_ = reply->first_event;
        }
        free(reply);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7F;
        // XKB's new-keyboard (0) and map (1) notifications carry their kind in the second byte.
        const uint8_t xkbKind = reinterpret_cast<const uint8_t*>(event)[1];
        if (kind == XCB_MAPPING_NOTIFY || (xkbEvent_ >= 0 && kind == xkbEvent_ && xkbKind <= 1)) {
            KeyboardLayout::reload();
        }
        return false;
    }

private:
    int xkbEvent_ = -1;
};

void watchKeymap(xcb_connection_t* connection)
{
    static KeymapWatcher* watcher = nullptr;
    if (!watcher && QCoreApplication::instance()) {
        watcher = new KeymapWatcher(connection);
        QCoreApplication::instance()->installNativeEventFilter(watcher);
    }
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
    watchKeymap(connection);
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

uint32_t KeyboardLayout::digit(uint32_t keycode, uint32_t state) const
{
    xkb_keymap* keymap = handles_->keymap;
    const xkb_layout_index_t group = (state >> 13) & 0x3;
    if (group >= xkb_keymap_num_layouts_for_key(keymap, keycode)) {
        return 0;
    }
    for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, keycode, group); ++level) {
        const xkb_keysym_t* symbols = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, keycode, group, level, &symbols) == 1 && symbols[0] >= XKB_KEY_0 &&
            symbols[0] <= XKB_KEY_9) {
            return U'0' + (symbols[0] - XKB_KEY_0);
        }
    }
    return 0;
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

} // namespace korvel::qt
