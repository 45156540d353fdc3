#pragma once
#include <cstddef>
#include <new>
#include <utility>

namespace zrsrv {
namespace crypto {

// Storage for one implementation object inside the public object that owns
// it, so the wrappers never make a separate allocation. The implementation
// classes are defined in the .cpp files; Construct checks that they fit.
template <class Base, size_t Size>
class InPlaceImpl {
public:
    InPlaceImpl() = default;
    InPlaceImpl(const InPlaceImpl &) = delete;
    InPlaceImpl &operator=(const InPlaceImpl &) = delete;
    ~InPlaceImpl()
    {
        if (m_impl)
            m_impl->~Base();
    }

    template <class Impl, class... Args>
    Base *Construct(Args &&...args)
    {
        static_assert(sizeof(Impl) <= Size, "implementation does not fit its storage");
        static_assert(alignof(Impl) <= alignof(std::max_align_t), "implementation over-aligned");
        m_impl = new (m_storage) Impl(std::forward<Args>(args)...);
        return m_impl;
    }

    Base *get() const { return m_impl; }

private:
    Base *m_impl = nullptr;
    alignas(std::max_align_t) unsigned char m_storage[Size];
};

} // namespace crypto
} // namespace zrsrv
