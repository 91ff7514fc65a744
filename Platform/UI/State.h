#pragma once
// View state and models: `State` lives by view identity across rebuilds, `Binding` is a two-way
// view of a value, `Published` values of an `Observable` model notify only on a real change.
#include <concepts>
#include <functional>
#include <map>
#include <memory>

namespace korvel::ui {

template <class T>
class Binding {
public:
    Binding() = default;
    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}
    static Binding constant(T value) {
        return Binding([value] { return value; }, [](T) {});
    }
    T get() const { return get_ ? get_() : T{}; }
    void set(T value) const { if (set_) set_(std::move(value)); }
    T operator*() const { return get(); }
    explicit operator bool() const { return static_cast<bool>(get_); }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

namespace detail {
struct StateBoxBase {
    virtual ~StateBoxBase() = default;
    std::function<void()> changed;  // set by the host: schedules a rebuild
};
template <class T>
struct StateBox : StateBoxBase {
    T value;
    explicit StateBox(T v) : value(std::move(v)) {}
};
}  // namespace detail

// A handle to view-local state; copies share the value. Writing always schedules a rebuild
// unless the type has equality and the value is unchanged.
template <class T>
class State {
public:
    State() = default;
    explicit State(std::shared_ptr<detail::StateBox<T>> box) : box_(std::move(box)) {}
    const T& get() const { return box_->value; }
    const T& operator*() const { return box_->value; }
    const T* operator->() const { return &box_->value; }
    void set(T value) const {
        if constexpr (std::equality_comparable<T>) {
            if (box_->value == value) return;
        }
        box_->value = std::move(value);
        if (box_->changed) box_->changed();
    }
    Binding<T> binding() const {
        auto box = box_;
        State self(box);
        return Binding<T>([box] { return box->value; }, [self](T v) { self.set(std::move(v)); });
    }

private:
    std::shared_ptr<detail::StateBox<T>> box_;
};

// Models that views follow. Observers are called synchronously on the model's thread.
class Observable {
public:
    using Token = std::shared_ptr<void>;
    // Keep the token for as long as the callback should run.
    Token observe(std::function<void()> fn) {
        auto id = nextId_++;
        observers_->emplace(id, std::move(fn));
        std::weak_ptr<std::map<int, std::function<void()>>> weak = observers_;
        return std::shared_ptr<void>(nullptr, [weak, id](void*) {
            if (auto o = weak.lock()) o->erase(id);
        });
    }
    void notifyObservers() {
        auto copy = *observers_;
        for (auto& [id, fn] : copy) fn();
    }

protected:
    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

private:
    std::shared_ptr<std::map<int, std::function<void()>>> observers_ = std::make_shared<std::map<int, std::function<void()>>>();
    int nextId_ = 0;
};

// A stored property of an Observable: writing an equal value notifies nobody; a type without
// equality notifies on every write; `modify` (an in-place edit) always notifies.
template <class T>
class Published {
public:
    Published(Observable& owner, T initial = T{}) : owner_(owner), value_(std::move(initial)) {}
    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }
    operator const T&() const { return value_; }
    void set(T value) {
        if constexpr (std::equality_comparable<T>) {
            if (value_ == value) return;
        }
        value_ = std::move(value);
        owner_.notifyObservers();
    }
    Published& operator=(T value) { set(std::move(value)); return *this; }
    template <class F>
    void modify(F&& edit) {
        edit(value_);
        owner_.notifyObservers();
    }

private:
    Observable& owner_;
    T value_;
};

}  // namespace korvel::ui
