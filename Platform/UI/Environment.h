#pragma once
// Environment values: typed keys with defaults, passed down the view tree. A key is a type with a
// `Value` and a static `defaultValue()`; the application defines its own (the theme) the same way.
#include <concepts>
#include <memory>

namespace korvel::ui {

template <class K>
concept EnvironmentKey = requires {
    typename K::Value;
    { K::defaultValue() } -> std::convertible_to<typename K::Value>;
};

class Environment {
public:
    template <EnvironmentKey K>
    const typename K::Value& get() const {
        for (const Entry* e = head_.get(); e; e = e->next.get())
            if (e->key == &tag<K>) return *static_cast<const typename K::Value*>(e->value.get());
        static const typename K::Value fallback = K::defaultValue();
        return fallback;
    }
    template <EnvironmentKey K>
    void set(typename K::Value value) {
        head_ = std::make_shared<const Entry>(Entry{&tag<K>, std::make_shared<const typename K::Value>(std::move(value)), head_});
    }
    // Read, change and store a value in one step (text style modifiers use it).
    template <EnvironmentKey K, class F>
    void update(F&& change) {
        typename K::Value v = get<K>();
        change(v);
        set<K>(std::move(v));
    }

private:
    struct Entry {
        const void* key;
        std::shared_ptr<const void> value;
        std::shared_ptr<const Entry> next;
    };
    template <class K>
    static inline const char tag = 0;
    std::shared_ptr<const Entry> head_;
};

}  // namespace korvel::ui
