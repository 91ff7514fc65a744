#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace korvel {

// An immutable list that its copies share. The history panel's state is copied and compared on
// every redraw and key, and a shell history may hold hundreds of thousands of commands: copying
// the state copies one pointer, and two copies of one list compare equal without a walk.
template<class T>
class SharedList {
public:
    SharedList() = default;
    SharedList(std::vector<T> items)
        : items_(items.empty() ? nullptr : std::make_shared<const std::vector<T>>(std::move(items))) {}
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

    const std::vector<T>& items() const { return items_ ? *items_ : none(); }
    // The storage itself: the same pointer for every copy of this list, null when it is empty.
    const std::shared_ptr<const std::vector<T>>& storage() const { return items_; }

    size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    const T& operator[](size_t i) const { return items()[i]; }
    const T& front() const { return items().front(); }
    const T& back() const { return items().back(); }
    auto begin() const { return items().begin(); }
    auto end() const { return items().end(); }

    bool operator==(const SharedList& other) const { return items_ == other.items_ || items() == other.items(); }

private:
    static const std::vector<T>& none()
    {
        static const std::vector<T> empty;
        return empty;
    }
    std::shared_ptr<const std::vector<T>> items_;
};

} // namespace korvel
