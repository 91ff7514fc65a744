#pragma once

#include <functional>
#include <map>
#include <memory>

namespace korvel {

// The observers of a main-thread model: told after each real change. A registration lasts as long
// as its token.
class Observers {
public:
    using Token = std::shared_ptr<void>;

    Token observe(std::function<void()> observer)
    {
        auto id = next_++;
        observers_->emplace(id, std::move(observer));
        std::weak_ptr<std::map<int, std::function<void()>>> list = observers_;
        return Token(nullptr, [list, id](void*) {
            if (auto observers = list.lock()) observers->erase(id);
        });
    }

    void notify() const
    {
        // Copied first: an observer may register or drop observers.
        auto snapshot = *observers_;
        for (auto& [id, observer] : snapshot) {
            if (observers_->contains(id)) observer();
        }
    }

    // Stores value and notifies when it differs from the stored one.
    template<class T, class U>
    bool assign(T& field, U&& value)
    {
        if (field == value) return false;
        field = std::forward<U>(value);
        notify();
        return true;
    }

private:
    std::shared_ptr<std::map<int, std::function<void()>>> observers_ = std::make_shared<std::map<int, std::function<void()>>>();
    int next_ = 0;
};

} // namespace korvel
