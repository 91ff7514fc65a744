#pragma once
// The views: text, images, shapes, stacks, containers and controls.
#include <functional>

#include "Platform/UI/AttributedText.h"
#include "Platform/UI/Node.h"

namespace korvel::ui {

class Text : public View {
public:
    explicit Text(std::string text);
    // Runs in their own fonts, colours and underlines, wrapped as one paragraph.
    explicit Text(AttributedString text);
};

// The texts of the last update that the user does not see whole: cut with an ellipsis or at the
// edge of their frame, or broken across lines inside a word. Each as "text (why)".
std::vector<std::string> cutTexts(const ViewHost& host);

// An image: one of the layer's own symbols ("plus", "xmark", "chevron.down", ...) drawn in the
// foreground colour at the font's size, or an image file drawn into its frame.
class Image : public View {
public:
    static Image symbol(std::string name);
    static Image file(std::string path, Size naturalSize);
    View resizable() const;
    // Resizable, as large as fits the offer while keeping its natural aspect ratio.
    View scaledToFit() const;
    static bool hasSymbol(std::string_view name);

private:
    using View::View;
};

// A colour filling the space offered.
class ColorView : public View {
public:
    explicit ColorView(Color color);
};

class Spacer : public View {
public:
    explicit Spacer(std::optional<double> minLength = std::nullopt);
};

class HStack : public View {
public:
    HStack(std::vector<View> children) : HStack(VerticalAlignment::center(), std::nullopt, std::move(children)) {}
    HStack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<View> children);
};

class VStack : public View {
public:
    VStack(std::vector<View> children) : VStack(HorizontalAlignment::center(), std::nullopt, std::move(children)) {}
    VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<View> children);
};

class ZStack : public View {
public:
    ZStack(std::vector<View> children, Alignment alignment = Alignment::center());
};

// Rows of cells in columns; a column is as wide as its widest cell.
class GridRow : public View {
public:
    GridRow(std::vector<View> cells, std::optional<VerticalAlignment> alignment = std::nullopt);
};
class Grid : public View {
public:
    Grid(std::vector<View> rows, Alignment alignment = Alignment::center(), std::optional<double> horizontalSpacing = std::nullopt,
         std::optional<double> verticalSpacing = std::nullopt);
};
// On a grid cell: the horizontal alignment of its whole column.
View gridColumnAlignment(View cell, HorizontalAlignment alignment);

// Shows the first child whose ideal size fits the offered size along `axes` (the last otherwise).
class ViewThatFits : public View {
public:
    enum AxisSet : unsigned { horizontal = 1, vertical = 2, both = 3 };
    ViewThatFits(std::vector<View> children, unsigned axes = both);
};

struct ScrollProxy;
class ScrollView : public View {
public:
    enum AxisSet : unsigned { horizontal = 1, vertical = 2 };
    ScrollView(View content, unsigned axes = vertical, bool showsIndicators = true);
};

// Hands its content a proxy that scrolls an enclosing scroll view to a view with an `id`.
struct ScrollProxy {
    ViewHost* host = nullptr;
    // anchor: where the target should end up; absent scrolls as little as makes it visible.
    void scrollTo(std::uint64_t id, std::optional<UnitPoint> anchor = std::nullopt,
                  std::optional<Animation> animation = std::nullopt) const;
};
class ScrollViewReader : public View {
public:
    explicit ScrollViewReader(std::function<View(ScrollProxy)> content);
};

struct ButtonConfiguration {
    View label;
    bool isPressed = false;
    bool isHovered = false;
    bool isEnabled = true;
    ButtonRole role = ButtonRole::none;
    // Tab left the keyboard on a button, so Return presses that one: this button (`isFocused`) or
    // another (`isAnotherFocused`, and a dialog's default button does not take Return meanwhile).
    bool isFocused = false;
    bool isAnotherFocused = false;
};
class Button : public View {
public:
    Button(View label, std::function<void()> action, ButtonRole role = ButtonRole::none);
    Button(std::string title, std::function<void()> action) : Button(Text(std::move(title)), std::move(action)) {}
};
// Draws the label as it is (no chrome); the default.
ButtonStyle plainButtonStyle();

// A control that opens a menu on click (or runs `primaryAction`, opening the menu on press-and-hold).
class MenuButton : public View {
public:
    MenuButton(View label, std::vector<MenuItem> items, std::function<void()> primaryAction = {});
};

struct ToggleConfiguration {
    View label;
    bool isOn = false;
    bool isEnabled = true;
    std::function<void()> toggle;
};
class Toggle : public View {
public:
    Toggle(View label, Binding<bool> isOn);
};
ToggleStyle checkboxToggleStyle();
ToggleStyle switchToggleStyle(Color tint = Color::rgb(0x0a84ff));

class Stepper : public View {
public:
    Stepper(std::string label, std::function<void()> onIncrement, std::function<void()> onDecrement);
    // Bound to an integer, limited to [lower, upper], moving by `step`.
    Stepper(std::string label, Binding<long long> value, long long lower, long long upper, long long step = 1);
};

// What a picker style draws: the titles, which one is chosen, and how to choose another.
struct PickerConfiguration {
    std::string label;
    std::vector<std::string> titles;
    std::optional<size_t> selected;  // none when the selection matches no option
    std::function<void(size_t)> select;
    bool isEnabled = true;
};

// Picks one of `options` (value, title); drawn as a pop-up button with a menu of the titles unless a
// `pickerStyle` says otherwise. Styled pickers take arrow keys while focused and read as a group
// labelled `label` whose value is the chosen title.
class Picker : public View {
public:
    Picker(std::string label, Binding<std::string> selection, std::vector<std::pair<std::string, std::string>> options);
    // With a divider in its menu after each option whose index is listed.
    Picker(std::string label, Binding<std::string> selection, std::vector<std::pair<std::string, std::string>> options,
           std::vector<size_t> dividersAfter);
    // Any value type with equality (enumerations, optionals).
    template <class T>
    Picker(std::string label, Binding<T> selection, std::vector<std::pair<T, std::string>> options)
        : Picker(std::move(label), indexBinding(selection, options), indexedTitles(options)) {}

private:
    template <class T>
    static Binding<std::string> indexBinding(Binding<T> selection, const std::vector<std::pair<T, std::string>>& options) {
        std::vector<T> values;
        for (const auto& o : options) values.push_back(o.first);
        return Binding<std::string>(
            [selection, values] {
                T current = selection.get();
                for (size_t i = 0; i < values.size(); ++i)
                    if (values[i] == current) return std::to_string(i);
                return std::string();
            },
            [selection, values](std::string index) {
                size_t i = std::stoul(index);
                if (i < values.size()) selection.set(values[i]);
            });
    }
    template <class T>
    static std::vector<std::pair<std::string, std::string>> indexedTitles(const std::vector<std::pair<T, std::string>>& options) {
        std::vector<std::pair<std::string, std::string>> out;
        for (size_t i = 0; i < options.size(); ++i) out.emplace_back(std::to_string(i), options[i].second);
        return out;
    }
};
// The pop-up button with a menu (the default).
PickerStyle menuPickerStyle();
// A row of segments in an outline, the chosen one filled.
struct SegmentedPickerColors {
    Paint outline = Color::rgb(0x8e8e93);
    Paint selectedFill = Color::rgb(0x0a84ff);
    Paint selectedText = Color::white();
    Paint text = Color::black();
};
PickerStyle segmentedPickerStyle(SegmentedPickerColors colors = {});
// A column of options, each with a square mark, the chosen one filled.
PickerStyle radioGroupPickerStyle(Paint mark = Color::black(), Paint text = Color::black());
// The same choice as menu items with a check mark, for placing inside a menu.
std::vector<MenuItem> pickerMenuItems(Binding<std::string> selection, const std::vector<std::pair<std::string, std::string>>& options);

// A platform view embedded at the frame layout gives it (the terminal view, text fields).
class PlatformViewHandle {
public:
    virtual ~PlatformViewHandle() = default;
    virtual Size idealSize() const { return {10, 10}; }
    PlatformGlow glow;  // set by `platformGlow`, drawn by the backend
};

// A one-line text field, backed by the toolkit's line edit. Each keystroke writes `text`; Return
// runs `onSubmit`, Escape `onExitCommand`; focus follows `focused`.
class TextField : public View {
public:
    TextField(std::string label, Binding<std::string> text, bool updatesFromBinding = true);
};

// What the toolkit sees of one text field; kept by identity across updates.
class TextFieldHandle : public PlatformViewHandle {
public:
    std::string label;
    std::string text;  // the binding's text at the last update
    bool updatesFromBinding = true;
    TextStyle style;
    Paint color;
    std::optional<Color> placeholderColor;  // the toolkit's own when absent
    std::optional<FieldColors> lookColors;  // for what the views above leave unset
    bool isEnabled = true;
    // Set by the host; the backend calls them from the toolkit's signals.
    std::function<void(std::string)> edited;
    std::function<void()> submitted;
    std::function<void()> cancelled;
    std::function<void(bool)> focusChanged;
    bool wantsFocus = false;
    Size idealSize() const override { return {100, style.font.size * 1.6}; }
};

class PlatformView : public View {
public:
    explicit PlatformView(std::shared_ptr<PlatformViewHandle> handle);
};

// Immediate drawing into the view's rectangle, in its own coordinates.
class GraphicsContext {
public:
    GraphicsContext(DisplayList& list, Point origin, const TextMeasuring& measurer) : list_(list), origin_(origin), measurer_(measurer) {}
    void fill(const Path& path, Paint paint, FillRule rule = FillRule::nonZero);
    void fill(const Rect& rect, Paint paint) { fill(Path::rect(rect), std::move(paint)); }
    void stroke(const Path& path, Paint paint, StrokeStyle style = {});
    void drawText(const std::string& text, Point topLeading, Font font, Paint paint);
    void clip(const Path& path);
    void save() { list_.save(); }
    void restore() { list_.restore(); }
    const TextMeasuring& measurer() const { return measurer_; }

private:
    Paint resolve(Paint p, const Path& path) const;
    DisplayList& list_;
    Point origin_;
    const TextMeasuring& measurer_;
};
class Canvas : public View {
public:
    explicit Canvas(std::function<void(GraphicsContext&, Size)> draw);
};

// A view built by a function with access to state and environment (a component).
class Dynamic : public View {
public:
    explicit Dynamic(std::function<View(BuildContext&)> body);
};

// Rebuilt on a schedule: every `interval` seconds (aligned to multiples of it), with the time of
// the host's clock. A minimum interval of 0 rebuilds on every frame while it is shown.
class TimelineView : public View {
public:
    TimelineView(double interval, std::function<View(double now)> content);
};

// Views for each item, identified by `id(item)` rather than position.
template <class Items, class IdFn, class MakeFn>
std::vector<View> forEach(const Items& items, IdFn id, MakeFn make) {
    std::vector<View> views;
    for (const auto& item : items) views.push_back(make(item).id(id(item)));
    return views;
}

}  // namespace korvel::ui
