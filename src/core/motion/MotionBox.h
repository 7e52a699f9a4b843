#pragma once
// A value kept on the heap that copies like a value (a copy holds a copy of the value), for the
// large parts of layer nodes and key frames that few layers have: the node and the frame record,
// which every evaluation walks, keep only a pointer for them. Empty or holding one value.

#include <memory>
#include <utility>

template <class T>
class MotionBox {
public:
    MotionBox() = default;
    // Implicit, so that a variant of boxes takes the value as it took the value itself.
    MotionBox(T value) : m_value(std::make_unique<T>(std::move(value))) {}
    MotionBox(const MotionBox& other) : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr) {}
    MotionBox(MotionBox&&) noexcept = default;
    MotionBox& operator=(const MotionBox& other)
    {
        if (this != &other)
            m_value = other.m_value ? std::make_unique<T>(*other.m_value) : nullptr;
        return *this;
    }
    MotionBox& operator=(MotionBox&&) noexcept = default;

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }
    // A value-initialised value in place of any other.
    T& emplace()
    {
        m_value = std::make_unique<T>();
        return *m_value;
    }
    void reset() { m_value.reset(); }
    T* get() const { return m_value.get(); }
    T* operator->() const { return m_value.get(); }
    T& operator*() const { return *m_value; }

private:
    std::unique_ptr<T> m_value;
};
