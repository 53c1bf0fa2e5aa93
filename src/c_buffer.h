// A buffer from the C allocator and its owner, which the streams and the
// decoding of their input share.
#pragma once

#include <cstdlib>

namespace pax2vok {

// The owner of a stream's buffer, which comes from the C allocator, not
// operator new, so that the executable needs no C++ run-time library. It
// calls nothing but free, so that even unoptimised code needs no exception
// handler, which would call into that library (std::unique_ptr's parts do).
//
// A buffer may instead be a part of a block owned elsewhere (part_of, see
// share_one_block), which it never frees.
template <typename T>
struct c_buffer {
    T* data = nullptr;
    bool owned = true;

    c_buffer() = default;
    explicit c_buffer(T* block) noexcept : data(block) {}
    c_buffer(const c_buffer&) = delete;
    c_buffer& operator=(const c_buffer&) = delete;
    c_buffer(c_buffer&& other) noexcept : data(other.data), owned(other.owned) {
        other.data = nullptr;
    }
    c_buffer& operator=(c_buffer&& other) noexcept {
        if (this != &other) {
            release();
            data = other.data;
            owned = other.owned;
            other.data = nullptr;
        }
        return *this;
    }
    ~c_buffer() {
        release();
    }
    static c_buffer part_of(T* part) noexcept {
        c_buffer buffer(part);
        buffer.owned = false;
        return buffer;
    }
    void release() noexcept {
        if (owned) {
            std::free(data);
        }
    }

    T* get() const noexcept {
        return data;
    }
    explicit operator bool() const noexcept {
        return data != nullptr;
    }
};

}  // namespace pax2vok
