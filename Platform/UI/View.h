#pragma once
// Views are values: a tree of immutable nodes built from the models on every update. Modifiers
// wrap a view in a new node. The host (`ViewHost`) turns the tree into elements with identity,
// lays them out (propose / choose / place) and draws them into a display list.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Alignment.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/DisplayList.h"
#include "Platform/UI/Environment.h"
#include "Platform/UI/Gestures.h"
#include "Platform/UI/Glow.h"
#include "Platform/UI/Path.h"
#include "Platform/UI/State.h"
#include "Platform/UI/TextMeasuring.h"

// `View::task` names a coroutine type; declaring it here keeps Asio out of every view file.
// Code that writes a task includes <asio/awaitable.hpp> itself.
namespace asio {
class any_io_executor;
template <typename T, typename Executor>
class awaitable;
}  // namespace asio

namespace korvel::ui {

class Node;
class View;
class BuildContext;

using Identity = std::uint64_t;

// A shape: a path for any rectangle.
struct Shape {
    std::function<Path(const Rect&)> path;
    Path operator()(const Rect& r) const { return path(r); }
    // The same shape inset by `amount` on every side.
    Shape inset(double amount) const {
        auto p = path;
        return {[p, amount](const Rect& r) { return p(r.insetBy(amount, amount)); }};
    }
    // A view filling the shape (with the environment's foreground when no paint is given).
    View fill(std::optional<Paint> paint = std::nullopt) const;
    // Stroke centred on the outline.
    View stroke(Paint paint, StrokeStyle style = {}) const;
    // Stroke that stays inside the outline.
    View strokeBorder(Paint paint, StrokeStyle style = {}) const;
};

Shape Rectangle();
Shape RoundedRectangle(double radius, CornerStyle style = CornerStyle::continuous);
Shape UnevenRoundedRectangle(CornerRadii radii, CornerStyle style = CornerStyle::continuous);
Shape Capsule();
Shape Circle();
Shape Ellipse();
// From the middle of the left edge to the middle of the right edge.
Shape Line();
Shape PathShape(std::function<Path(const Rect&)> fn);

// Accessibility traits.
enum Trait : unsigned {
    button = 1, header = 2, selected = 4, image = 8, staticText = 16, toggle = 32, link = 64, updatesFrequently = 128,
    adjustable = 256,  // set by `accessibilityAdjustableAction`
    modal = 512,       // while shown, assistive technologies see only this element
};
enum class AccessibilityAdjustment { increment, decrement };
enum class AccessibilityChildren { combine, contain, ignore };

// Keys, independent of the toolkit. Printable keys are their Unicode code point.
enum class Key : std::uint32_t {
    returnKey = 0x110000, escape, tab, backspace, deleteKey, up, down, left, right, home, end, pageUp, pageDown, space = ' '
};
enum Modifier : unsigned { shift = 1, control = 2, alt = 4, meta = 8 };
struct KeyCombo {
    std::uint32_t key = 0;
    unsigned modifiers = 0;
    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
    static KeyCombo of(char32_t c, unsigned mods = 0) { return {std::uint32_t(c), mods}; }
    static KeyCombo of(Key k, unsigned mods = 0) { return {std::uint32_t(k), mods}; }
};

enum class ButtonRole { none, cancel, destructive };

struct MenuItem {
    MenuItem(std::string t = {}, std::function<void()> a = {}, bool enabled = true)
        : title(std::move(t)), action(std::move(a)), isEnabled(enabled) {}
    std::string title;
    std::function<void()> action;
    bool isEnabled = true;
    bool isChecked = false;
    bool isSeparator = false;
    std::optional<KeyCombo> shortcut;
    std::vector<MenuItem> submenu;
    std::string subtitle;  // a detail shown beside the title
    ButtonRole role = ButtonRole::none;  // destructive items are drawn as the platform marks them
    static MenuItem separator() { MenuItem m; m.isSeparator = true; return m; }
};

struct ButtonConfiguration;
using ButtonStyle = std::function<View(const ButtonConfiguration&)>;
struct ToggleConfiguration;
using ToggleStyle = std::function<View(const ToggleConfiguration&)>;
struct PickerConfiguration;
using PickerStyle = std::function<View(const PickerConfiguration&)>;

// Frame bounds; an absent bound does not constrain. Built fluently:
// `FlexFrame().minWidth(80).maxWidth(infinity).alignment(Alignment::leading())`.
struct FlexFrame {
    std::optional<double> minW, idealW, maxW, minH, idealH, maxH;
    Alignment align = Alignment::center();
    FlexFrame& minWidth(double v) { minW = v; return *this; }
    FlexFrame& idealWidth(double v) { idealW = v; return *this; }
    FlexFrame& maxWidth(double v) { maxW = v; return *this; }
    FlexFrame& minHeight(double v) { minH = v; return *this; }
    FlexFrame& idealHeight(double v) { idealH = v; return *this; }
    FlexFrame& maxHeight(double v) { maxH = v; return *this; }
    FlexFrame& alignment(Alignment a) { align = a; return *this; }
};

class View {
public:
    View();  // the empty view: no size, skipped by stacks
    explicit View(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    const std::shared_ptr<const Node>& node() const { return node_; }
    bool isEmpty() const;

    // Layout
    View padding(double amount = 8) const { return padding(allEdges, amount); }
    View padding(Edges edges, double amount) const;
    View padding(EdgeInsets insets) const;
    View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = Alignment::center()) const;
    View frame(FlexFrame bounds) const;
    View fixedSize(bool horizontal = true, bool vertical = true) const;
    View layoutPriority(double priority) const;
    View overlay(View content, Alignment alignment = Alignment::center()) const;
    View background(View content, Alignment alignment = Alignment::center()) const;
    View background(Color color) const;
    View offset(double x, double y) const;
    View zIndex(double z) const;
    View alignmentGuide(HorizontalAlignment guide, std::function<double(ViewDimensions)> value) const;
    View alignmentGuide(VerticalAlignment guide, std::function<double(ViewDimensions)> value) const;
    // Keeps its size and place but draws nothing and takes no hits.
    View hidden(bool isHidden = true) const;
    View id(std::uint64_t value) const;
    View id(const std::string& value) const;
    View onFrameChange(std::function<void(Rect)> action) const;

    // Drawing
    // Adds amount (0...1) to every colour channel of the content, like a brightness control.
    View brightness(double amount) const;
    View opacity(double value) const;
    View compositingGroup() const;
    View clipShape(Shape shape, bool antialias = true) const;
    View clipped() const;
    View cornerRadius(double radius) const { return clipShape(RoundedRectangle(radius, CornerStyle::circular)); }
    View shadow(Color color, double radius, double x = 0, double y = 0) const;
    View blur(double radius) const;
    // On a platform view or text field: the look's glow around what it draws (`applyGlow`).
    View platformGlow(std::optional<GlowEffects> effects, GlowLevel level) const;
    // Drawing and hit-testing turned or scaled about `anchor`; layout keeps the untransformed frame.
    View rotationEffect(Angle angle, UnitPoint anchor = UnitPoint::center()) const;
    View scaleEffect(double scale, UnitPoint anchor = UnitPoint::center()) const { return scaleEffect(scale, scale, anchor); }
    View scaleEffect(double x, double y, UnitPoint anchor = UnitPoint::center()) const;

    // Text and colour (environment)
    View foreground(Paint paint) const;
    View font(Font font) const;
    View fontWeight(FontWeight weight) const;
    View bold() const { return fontWeight(FontWeight::bold); }
    View tracking(double amount) const;
    View textCase(TextCase c) const;
    View lineLimit(std::optional<int> lines) const;
    View lineSpacing(double spacing) const;
    View monospacedDigit() const;
    View minimumScaleFactor(double factor) const;
    View truncationMode(TruncationMode mode) const;
    View multilineTextAlignment(TextAlignment alignment) const;
    // Applies the application's text role table (see `TextRoleStylingKey`).
    template <class Role>
    View textRole(Role role) const { return textRoleNumber(static_cast<int>(role)); }
    View textRoleNumber(int role) const;
    template <EnvironmentKey K>
    View environment(typename K::Value value) const;
    View transformEnvironment(std::function<void(Environment&)> change) const;
    View disabled(bool isDisabled = true) const;
    // The texts inside can be selected with the pointer (a drag, a double click for a word, a
    // triple click for all) and copied with Ctrl+C or their context menu.
    View textSelection(bool enabled = true) const;

    // Interaction
    View onTapGesture(std::function<void()> action) const { return onTapGesture(1, std::move(action)); }
    View onTapGesture(int count, std::function<void()> action) const;
    View onHover(std::function<void(bool)> action) const;
    View contentShape(Shape shape) const;
    View allowsHitTesting(bool enabled) const;
    View contextMenu(std::vector<MenuItem> items) const;
    View help(std::string tooltip) const;
    View keyboardShortcut(KeyCombo combo) const;
    View focusable(bool isFocusable = true) const;
    // The focus mark of the controls inside is drawn within their frame, its corners rounded at
    // most `cornerRadius`: for parts that abut their neighbours (a stepper's halves), which a mark
    // around them would spill over.
    View focusMarkInside(double cornerRadius) const;
    View focused(Binding<bool> isFocused) const;
    // Focus bound to one value of several (fields of a form, the terminal): this view has the focus
    // while the binding holds `value`; losing it empties the binding.
    template <class T>
    View focused(Binding<std::optional<T>> focus, T value) const {
        return focused(Binding<bool>([focus, value] { return focus.get() == value; },
                                     [focus, value](bool on) {
                                         if (on) focus.set(value);
                                         else if (focus.get() == value) focus.set(std::nullopt);
                                     }));
    }
    // Called for key presses while this view or one inside it has the focus; true consumes.
    View onKeyPress(std::function<bool(KeyCombo)> action) const;
    View onSubmit(std::function<void()> action) const;
    View onExitCommand(std::function<void()> action) const;
    View draggable(std::string payload) const;
    // Dragging this view carries `payload`; `onDragStart` runs as the drag begins.
    View draggable(DragPayload payload, std::function<void()> onDragStart = {}) const;
    // Takes plain-text drops.
    View dropDestination(std::function<bool(const std::string&, Point)> onDrop,
                         std::function<void(bool)> isTargeted = {}) const;
    View dropDestination(DropDelegate delegate) const;
    View gesture(DragGesture drag) const;
    View pointerShape(PointerShape shape) const;
    // Dragging this area moves the window.
    View windowDragArea() const;
    // A dialog, sheet or panel that, while shown, takes the keyboard and the pointer: shortcuts,
    // Return, Escape and Tab reach only views inside it, and clicks outside it reach nothing
    // behind it (a panel that closes on such a click is told through `onPressOutside`).
    View modal(bool isModal = true, std::function<void()> onPressOutside = {}) const;
    View buttonStyle(ButtonStyle style) const;
    View toggleStyle(ToggleStyle style) const;
    // How pickers inside draw their choice (a pop-up menu when unset).
    View pickerStyle(PickerStyle style) const;
    View labelsHidden() const;

    // Accessibility
    View accessibilityLabel(std::string label) const;
    View accessibilityValue(std::string value) const;
    View accessibilityHidden(bool hidden = true) const;
    View accessibilityAddTraits(unsigned traits) const;
    View accessibilityElement(AccessibilityChildren children) const;
    // Makes the element adjustable (a slider's increment and decrement).
    View accessibilityAdjustableAction(std::function<void(AccessibilityAdjustment)> action) const;
    // A named action assistive technologies offer beside the element's others ("Edit", "Unset").
    View accessibilityAction(std::string name, std::function<void()> action) const;
    // What an assistive technology's press does, in place of a tap (a row whose click only selects
    // it, but whose press opens it).
    View accessibilityDefaultAction(std::function<void()> action) const;

    // Lifecycle
    View onAppear(std::function<void()> action) const;
    View onDisappear(std::function<void()> action) const;
    // `action(old, new)` after an update in which `value` changed (compared with ==).
    template <class T>
    View onChange(T value, std::function<void(const T&, const T&)> action) const;
    // A coroutine on the host's executor, started on appearance, cancelled on disappearance and
    // restarted (the old one cancelled) whenever `id` changes.
    // An exception escaping the coroutine is logged under the host's category.
    View task(std::function<asio::awaitable<void, asio::any_io_executor>()> work, std::uint64_t id = 0) const;
    View transition(Transition transition) const;
    // Animates the layout changes inside when `valueHash` changes.
    View animation(std::optional<Animation> animation, std::uint64_t valueHash) const;

private:
    View changeValue(std::shared_ptr<void> holder, std::function<bool(const void*, const void*)> equal,
                     std::function<void(const void*, const void*)> action) const;
    std::shared_ptr<const Node> node_;
};

// Environment keys of the layer itself.
struct TextStyleKey {
    using Value = TextStyle;
    static TextStyle defaultValue() { return {}; }
};
struct ForegroundKey {
    using Value = Paint;
    static Paint defaultValue() { return Color::black(); }
};
enum class ColorScheme { light, dark };
struct ColorSchemeKey {
    using Value = ColorScheme;
    static ColorScheme defaultValue() { return ColorScheme::light; }
};
// Texts can be selected with the pointer and copied (`textSelection`).
struct TextSelectionKey {
    using Value = bool;
    static bool defaultValue() { return false; }
};
// What a text's selection is underlaid with; unset, the text's own colour, faint enough that the
// text reads on it in every look.
struct TextSelectionColorKey {
    using Value = std::optional<Color>;
    static Value defaultValue() { return std::nullopt; }
};
struct IsEnabledKey {
    using Value = bool;
    static bool defaultValue() { return true; }
};
// The colour of a text field's placeholder; unset, the toolkit's own.
struct PlaceholderColorKey {
    using Value = std::optional<Color>;
    static Value defaultValue() { return std::nullopt; }
};
// The colours of the look that a text field takes where its views set none: its text (and caret),
// placeholder, and selected text on its selection. Without them the toolkit's own apply.
struct FieldColors {
    Color text, placeholder, selection, selectedText;
    friend bool operator==(const FieldColors&, const FieldColors&) = default;
};
struct FieldColorsKey {
    using Value = std::optional<FieldColors>;
    static Value defaultValue() { return std::nullopt; }
};
// The window is the active (key) window.
struct AppearsActiveKey {
    using Value = bool;
    static bool defaultValue() { return true; }
};
struct ReduceMotionKey {
    using Value = bool;
    static bool defaultValue() { return false; }
};
struct LabelsHiddenKey {
    using Value = bool;
    static bool defaultValue() { return false; }
};
struct ButtonStyleKey {
    using Value = ButtonStyle;
    static ButtonStyle defaultValue() { return {}; }
};
struct ToggleStyleKey {
    using Value = ToggleStyle;
    static ToggleStyle defaultValue() { return {}; }
};
struct PickerStyleKey {
    using Value = PickerStyle;
    static PickerStyle defaultValue() { return {}; }
};
// The mark of the control that Tab moved the keyboard to: an outline `outset` points outside its
// frame (inside when negative), drawn only after keyboard navigation, never after a click.
struct FocusMark {
    Paint paint = Color::rgb(0x0a84ff);
    double width = 2;
    double outset = 2;
    double cornerRadius = 4;
    std::vector<double> dash;  // empty for a solid line
};
struct FocusMarkKey {
    using Value = FocusMark;
    static FocusMark defaultValue() { return {}; }
};
// The animation of the current update (set by `animation` and `ViewHost::withAnimation`).
struct AnimationKey {
    using Value = std::optional<Animation>;
    static Value defaultValue() { return std::nullopt; }
};
// The hook behind `View::textRole`: the application fills it (with its theme's role table) so
// that a role number becomes a font and effects; the layer itself knows no roles. Unset, a
// role changes nothing.
struct TextRoleStylingKey {
    using Value = std::function<View(View content, int role, const Environment& environment)>;
    static Value defaultValue() { return {}; }
};

template <EnvironmentKey K>
View View::environment(typename K::Value value) const {
    auto shared = std::make_shared<typename K::Value>(std::move(value));
    return transformEnvironment([shared](Environment& e) { e.set<K>(*shared); });
}

template <class T>
View View::onChange(T value, std::function<void(const T&, const T&)> action) const {
    auto holder = std::make_shared<T>(std::move(value));
    return changeValue(
        holder, [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); },
        [action](const void* a, const void* b) { action(*static_cast<const T*>(a), *static_cast<const T*>(b)); });
}

// Stable hashing for ids and animation values.
std::uint64_t hashValue(std::string_view text);
inline std::uint64_t hashCombine(std::uint64_t a, std::uint64_t b) {
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

}  // namespace korvel::ui
