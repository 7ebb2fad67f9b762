#pragma once
// A fixed-capacity list of the most recently inserted elements, newest first.
// UniquingLRUCache keeps each element once: an element is the same as another when
// their id() are equal (elements without id() compare with ==, which for lens
// specifications is their SKU), and inserting it again moves it to the front.
//
// Not thread-safe: its users touch it from one queue.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace app {

template<typename T>
class LRUCache {
public:
    // Keeps the first `capacity` elements of `elements`, in order.
    explicit LRUCache(std::size_t capacity, std::vector<T> elements = {}) : capacity_(capacity), array_(std::move(elements))
    {
        if (array_.size() > capacity_)
            array_.resize(capacity_);
    }
    virtual ~LRUCache() = default;

    // Puts the element at the front, dropping the oldest when the list is full.
    // A cache of capacity 0 keeps nothing.
    virtual void insert(T element)
    {
        if (capacity_ == 0)
            return;
        trimTo(capacity_ - 1);
        array_.insert(array_.begin(), std::move(element));
    }

    std::size_t capacity() const { return capacity_; }
    // The elements, newest first.
    const std::vector<T> &elements() const { return array_; }
    // Replaces the list as it is (no trimming until the next insert).
    void setElements(std::vector<T> elements) { array_ = std::move(elements); }

protected:
    // Drops the oldest elements until at most `count` remain.
    void trimTo(std::size_t count)
    {
        if (array_.size() > count)
            array_.resize(count);
    }
    std::size_t capacity_;
    std::vector<T> array_;
};

template<typename T>
class UniquingLRUCache : public LRUCache<T> {
public:
    using LRUCache<T>::LRUCache;

    void insert(T element) override
    {
        auto &array = this->array_;
        const auto same = std::find_if(array.begin(), array.end(), [&](const T &e) {
            if constexpr (requires { e.id() == element.id(); })
                return e.id() == element.id();
            else
                return e == element;
        });
        if (same != array.end()) {
            array.erase(same);
            array.insert(array.begin(), std::move(element));
            return;
        }
        LRUCache<T>::insert(std::move(element));
    }
};

}  // namespace app
