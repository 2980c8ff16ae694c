#pragma once
// A monotone priority queue of cells keyed by non-negative heights: every key pushed is at least the
// last key popped, which is what a flood from the outlets upwards needs. Keys are the bits of
// non-negative floats, which order as the floats do. Buckets by the highest bit in which a key differs
// from the last popped one (a radix heap), so a push is O(1) and a pop moves each entry at most 32 times
// over its life. Entries of equal key come out last in, first out: an order fixed by the pushes alone.

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quarlen::erosion {

class RadixHeap {
public:
    struct Entry {
        std::uint32_t key;
        std::int32_t cell;
    };

    static std::uint32_t key_of(float height) {
        std::uint32_t bits;
        std::memcpy(&bits, &height, sizeof bits);
        return bits;
    }

    bool empty() const { return size_ == 0; }

    void clear() {
        for (auto& bucket : buckets_) bucket.clear();
        last_ = 0;
        size_ = 0;
    }

    // key must be at least the last key popped.
    void push(std::uint32_t key, std::int32_t cell) {
        buckets_[bucket_of(key)].push_back({key, cell});
        ++size_;
    }

    // The entry with the smallest key.
    Entry pop() {
        if (buckets_[0].empty()) {
            int b = 1;
            while (buckets_[b].empty()) ++b;
            std::vector<Entry>& from = buckets_[b];
            std::uint32_t smallest = from[0].key;
            for (const Entry& e : from) smallest = e.key < smallest ? e.key : smallest;
            last_ = smallest;
            for (const Entry& e : from) buckets_[bucket_of(e.key)].push_back(e);
            from.clear();
        }
        const Entry top = buckets_[0].back();
        buckets_[0].pop_back();
        --size_;
        return top;
    }

private:
    int bucket_of(std::uint32_t key) const { return key == last_ ? 0 : 32 - std::countl_zero(key ^ last_); }

    std::vector<Entry> buckets_[33];
    std::uint32_t last_ = 0;
    std::size_t size_ = 0;
};

}  // namespace quarlen::erosion
