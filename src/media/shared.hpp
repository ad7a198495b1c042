// SPDX-License-Identifier: Zlib
#pragma once
// A record with a plain holder count. Every Shared<T> that refers to the
// record is one holder; when the last one lets go, the record (and with it
// T's release in T's destructor) goes. Records are made, held and let go on the main thread alone,
// so the count is not atomic.

#include <cstdint>
#include <utility>

namespace parade {

template <class T>
class Shared {
public:
    Shared() = default;

    template <class... Args>
    static Shared make(Args&&... args) {
        Shared s;
        s.node_ = new Node{1, T(std::forward<Args>(args)...)};  // NOLINT(cppcoreguidelines-owning-memory)
        return s;
    }

    Shared(const Shared& other) noexcept : node_(other.node_) {
        if (node_ != nullptr) ++node_->holders;
    }
    Shared(Shared&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    Shared& operator=(const Shared&) = delete;
    Shared& operator=(Shared&&) = delete;
    ~Shared() { reset(); }

    // Let go of the record now; the release runs if this was its last holder.
    void reset() noexcept {
        Node* node = std::exchange(node_, nullptr);
        if (node != nullptr && --node->holders == 0) {
            delete node;  // NOLINT(cppcoreguidelines-owning-memory)
        }
    }

    [[nodiscard]] std::uint32_t holders() const noexcept { return node_ == nullptr ? 0 : node_->holders; }
    [[nodiscard]] bool empty() const noexcept { return node_ == nullptr; }
    T& operator*() const noexcept { return node_->value; }
    T* operator->() const noexcept { return &node_->value; }

private:
    struct Node {
        std::uint32_t holders;
        T value;
    };
    // Shared by every holder; the count decides who deletes it.
    Node* node_ = nullptr;
};

}  // namespace parade
