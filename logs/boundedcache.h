#pragma once

#include <cstddef>
#include <deque>
#include <unordered_map>
#include <utility>

namespace Kestrova::Utility {

// A map that forgets its oldest entries beyond a size. References to entries stay valid until
// the entry is forgotten or the map cleared.
template <typename Key, typename Value>
class TBoundedCache
{
public:
    explicit TBoundedCache(std::size_t limit) : limit(limit) {}
    const Value *Find(const Key &key) const
    {
        const auto found = entries.find(key);
        return found == entries.end() ? nullptr : &found->second;
    }
    Value *Find(const Key &key)
    {
        const auto found = entries.find(key);
        return found == entries.end() ? nullptr : &found->second;
    }
    Value &Insert(const Key &key, Value value)
    {
        while (entries.size() >= limit && !order.empty()) {
            entries.erase(order.front());
            order.pop_front();
        }
        order.push_back(key);
        return entries.insert_or_assign(key, std::move(value)).first->second;
    }
    void Clear()
    {
        entries.clear();
        order.clear();
    }
    std::size_t Size() const { return entries.size(); }

private:
    std::size_t limit;
    std::unordered_map<Key, Value> entries;
    std::deque<Key> order;
};

} // namespace Kestrova::Utility
