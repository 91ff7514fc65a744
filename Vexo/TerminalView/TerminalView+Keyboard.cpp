#include "Vexo/TerminalView/KeyMapping.h"
#include "Platform/Qt/KeyboardLayout.h"
#include "Vexo/TerminalView/TerminalView.h"
#include "Vexo/TerminalView/ViewShortcuts.h"

#include <QCursor>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWindow>

namespace korvel {

namespace {

// X core modifier state bits.
constexpr uint32_t xShift = 1, xLock = 2, xControl = 4, xMod1 = 8;

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: return true;
    default: return false;
    }
}

// For events the platform gave no scan code (synthesised ones): the evdev code of common keys.
uint32_t evdevCodeOfQtKey(int key)
{
    static const std::pair<int, uint32_t> table[] = {
        {Qt::Key_A, 30}, {Qt::Key_B, 48}, {Qt::Key_C, 46}, {Qt::Key_D, 32}, {Qt::Key_E, 18}, {Qt::Key_F, 33},
        {Qt::Key_G, 34}, {Qt::Key_H, 35}, {Qt::Key_I, 23}, {Qt::Key_J, 36}, {Qt::Key_K, 37}, {Qt::Key_L, 38},
        {Qt::Key_M, 50}, {Qt::Key_N, 49}, {Qt::Key_O, 24}, {Qt::Key_P, 25}, {Qt::Key_Q, 16}, {Qt::Key_R, 19},
        {Qt::Key_S, 31}, {Qt::Key_T, 20}, {Qt::Key_U, 22}, {Qt::Key_V, 47}, {Qt::Key_W, 17}, {Qt::Key_X, 45},
        {Qt::Key_Y, 21}, {Qt::Key_Z, 44}, {Qt::Key_1, 2},  {Qt::Key_2, 3},  {Qt::Key_3, 4},  {Qt::Key_4, 5},
        {Qt::Key_5, 6},  {Qt::Key_6, 7},  {Qt::Key_7, 8},  {Qt::Key_8, 9},  {Qt::Key_9, 10}, {Qt::Key_0, 11},
        {Qt::Key_Return, 28}, {Qt::Key_Enter, 96}, {Qt::Key_Escape, 1}, {Qt::Key_Backspace, 14}, {Qt::Key_Tab, 15},
        {Qt::Key_Backtab, 15}, {Qt::Key_Space, 57}, {Qt::Key_Minus, 12}, {Qt::Key_Equal, 13}, {Qt::Key_BracketLeft, 26},
        {Qt::Key_BracketRight, 27}, {Qt::Key_Backslash, 43}, {Qt::Key_Semicolon, 39}, {Qt::Key_Apostrophe, 40},
        {Qt::Key_QuoteLeft, 41}, {Qt::Key_Comma, 51}, {Qt::Key_Period, 52}, {Qt::Key_Slash, 53},
        {Qt::Key_Up, 103}, {Qt::Key_Down, 108}, {Qt::Key_Left, 105}, {Qt::Key_Right, 106}, {Qt::Key_Home, 102},
        {Qt::Key_End, 107}, {Qt::Key_PageUp, 104}, {Qt::Key_PageDown, 109}, {Qt::Key_Insert, 110},
        {Qt::Key_Delete, 111}, {Qt::Key_F1, 59}, {Qt::Key_F2, 60}, {Qt::Key_F3, 61}, {Qt::Key_F4, 62},
        {Qt::Key_F5, 63}, {Qt::Key_F6, 64}, {Qt::Key_F7, 65}, {Qt::Key_F8, 66}, {Qt::Key_F9, 67}, {Qt::Key_F10, 68},
        {Qt::Key_F11, 87}, {Qt::Key_F12, 88}, {Qt::Key_F13, 183}, {Qt::Key_F14, 184}, {Qt::Key_F15, 185},
        {Qt::Key_F16, 186}, {Qt::Key_F17, 187}, {Qt::Key_F18, 188}, {Qt::Key_F19, 189}, {Qt::Key_F20, 190},
        {Qt::Key_F21, 191}, {Qt::Key_F22, 192}, {Qt::Key_F23, 193}, {Qt::Key_F24, 194}, {Qt::Key_Menu, 127},
        {Qt::Key_Print, 99}, {Qt::Key_ScrollLock, 70}, {Qt::Key_Pause, 119}, {Qt::Key_Help, 138},
    };
    for (const auto& [qtKey, code] : table) {
        if (qtKey == key) {
            return code;
        }
    }
    return 0;
}

// The keypad's second meanings (Num Lock off).
std::optional<vt::Key> keypadKey(int key)
{
    switch (key) {
    case Qt::Key_Home: return vt::Key::numpadHome;
    case Qt::Key_End: return vt::Key::numpadEnd;
    case Qt::Key_Up: return vt::Key::numpadUp;
    case Qt::Key_Down: return vt::Key::numpadDown;
    case Qt::Key_Left: return vt::Key::numpadLeft;
    case Qt::Key_Right: return vt::Key::numpadRight;
    case Qt::Key_PageUp: return vt::Key::numpadPageUp;
    case Qt::Key_PageDown: return vt::Key::numpadPageDown;
    case Qt::Key_Insert: return vt::Key::numpadInsert;
    case Qt::Key_Delete: return vt::Key::numpadDelete;
    case Qt::Key_Clear: return vt::Key::numpadBegin;
    default: return std::nullopt;
    }
}

uint16_t engineModifiers(Qt::KeyboardModifiers modifiers, uint32_t nativeState)
{
    uint16_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= vt::mods::shift;
    if (modifiers & Qt::ControlModifier) bits |= vt::mods::control;
    if (modifiers & Qt::AltModifier) bits |= vt::mods::alt;
    if (modifiers & Qt::MetaModifier) bits |= vt::mods::super;
    if (nativeState & xLock) bits |= vt::mods::capsLock;
    return bits;
}

uint32_t firstCodepoint(const QString& text)
{
    if (text.isEmpty()) {
        return 0;
    }
    return text.toUcs4().value(0);
}

} // namespace

bool TerminalView::runShortcut(QKeyEvent* event)
{
    auto command = viewCommand(event->key(), event->modifiers());
    if (!command) {
        return false;
    }
    switch (*command) {
    case ViewCommand::copy: copy(); break;
    case ViewCommand::paste: paste(); break;
    case ViewCommand::selectAll: selectAll(); break;
    case ViewCommand::jumpToPreviousCommand: jumpToPreviousCommand(); break;
    case ViewCommand::jumpToNextCommand: jumpToNextCommand(); break;
    }
    return true;
}

void TerminalView::sendKey(QKeyEvent* event, uint8_t action)
{
    const uint32_t native = event->nativeModifiers();
    const uint32_t scanCode = event->nativeScanCode();
    KeyEventFacts facts;
    facts.action = action;
    facts.evdevCode = scanCode >= 8 ? scanCode - 8 : evdevCodeOfQtKey(event->key());
    facts.modifiers = engineModifiers(event->modifiers(), native);
    const bool controlOrAlt = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    // The event's own text is what the key typed under the keymap the toolkit keeps up to date
    // (a tool that types through a remapped spare key, a layout switched a moment ago). The
    // layout only answers what the text cannot: the letter under Ctrl or Alt, the unshifted key.
    const QString eventText = event->text();
    const bool printable = !eventText.isEmpty() && eventText.at(0).unicode() >= 0x20 && eventText.at(0).unicode() != 0x7F;
    auto* layout = scanCode >= 8 ? qt::KeyboardLayout::shared() : nullptr;
    if (layout) {
        // Control and alt are taken out so Ctrl-C still names the letter c.
        facts.characters = printable ? eventText.toStdString() : layout->characters(scanCode, native & ~(xControl | xMod1));
        facts.unshiftedCodepoint = layout->character(scanCode, native & ~0xFFu);
        if (facts.unshiftedCodepoint == 0 && printable) {
            facts.unshiftedCodepoint = QString(eventText).toLower().toUcs4().value(0);
        }
    } else {
        QString text = eventText;
        if (controlOrAlt || !printable) {
            int key = event->key();
            if (key >= Qt::Key_A && key <= Qt::Key_Z) {
                bool upper = (event->modifiers() & Qt::ShiftModifier) != 0;
                text = QChar(upper ? key : key - Qt::Key_A + 'a');
            } else if (key >= Qt::Key_Space && key < Qt::Key_A) {
                text = QChar(key);
            }
        }
        facts.characters = text.toStdString();
        int key = event->key();
        facts.unshiftedCodepoint = key >= Qt::Key_A && key <= Qt::Key_Z ? uint32_t(key - Qt::Key_A + 'a')
                                   : key >= Qt::Key_Space && key < Qt::Key_A ? uint32_t(key)
                                                                              : firstCodepoint(eventText);
    }
    KeyPress press = keyPress(facts, std::nullopt);
    if (event->modifiers() & Qt::KeypadModifier) {
        if (auto key = keypadKey(event->key())) {
            press.key = static_cast<uint16_t>(*key);
        }
    } else if (const uint32_t named = event->key() >= Qt::Key_Escape ? evdevCodeOfQtKey(event->key()) : 0;
               named != 0 && static_cast<uint16_t>(keyForEvdevCode(named)) != press.key) {
        // The layout moved a key without text (CapsLock made Escape, a spare key a tool gave F13):
        // the program gets the key the layout names, as typed, with no text from the physical key.
        // Letters, digits and punctuation keep their physical key, so Ctrl+letter names the same
        // key on every layout.
        press.key = static_cast<uint16_t>(keyForEvdevCode(named));
        press.text.reset();
        press.consumedModifiers = 0;
        press.unshiftedCodepoint = 0;
    }
    if (action == 0) {
        press.text.reset();
        press.consumedModifiers = 0;
    }
    session_->send(press);
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    if (!session_) {
        event->ignore();
        return;
    }
    restartBlink(blink, *renderer_, [this] { return startBlinkTask(); },
                 [this] {
                     needsDraw = true;
                     markChanged();
                 });
    if (isModifierKey(event->key())) {
        updateHover(engineModifiers(event->modifiers(), 0), mapFromGlobal(QCursor::pos()));
        return;
    }
    if (runShortcut(event)) {
        return;
    }
    beginKeystroke();
    sendKey(event, event->isAutoRepeat() ? 2 : 1);
}

void TerminalView::keyReleaseEvent(QKeyEvent* event)
{
    if (!session_) {
        event->ignore();
        return;
    }
    if (isModifierKey(event->key())) {
        updateHover(engineModifiers(event->modifiers(), 0), mapFromGlobal(QCursor::pos()));
        return;
    }
    // X11 reports a held key as release and press pairs; only the real release counts.
    if (event->isAutoRepeat() || viewCommand(event->key(), event->modifiers())) {
        return;
    }
    sendKey(event, 0);
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    const std::string commit = event->commitString().toStdString();
    if (!commit.empty() && session_) {
        beginKeystroke();
        session_->send(Session::Text{commit});
    }
    setMarkedText(event->preeditString().toStdString());
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: {
        auto [cellWidth, cellHeight] = cellPointSize();
        int column = cursor_ ? cursor_->column : 0;
        int row = cursor_ ? cursor_->row : 0;
        return QRectF(contentInsets_.left + cellWidth * column, contentInsets_.top + cellHeight * row, cellWidth, cellHeight);
    }
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor: return QString();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: return 0;
    case Qt::ImHints: return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default: return QWidget::inputMethodQuery(query);
    }
}

} // namespace korvel
