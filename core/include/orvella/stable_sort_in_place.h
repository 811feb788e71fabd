#pragma once

#include <utility>

namespace orvella {

// Sorts [first, last) by key(element), keeping elements of equal key in their order, in place and
// without allocating (std::stable_sort may take a buffer): an insertion sort, linear on input
// that is sorted already, as a block's events nearly always are. Safe on an audio thread.
template <class RandomIt, class Key>
void stable_sort_in_place(RandomIt first, RandomIt last, Key key) {
    if (first == last) return;
    for (RandomIt i = first + 1; i != last; ++i) {
        auto moving = std::move(*i);
        const auto k = key(moving);
        RandomIt j = i;
        while (j != first && key(*(j - 1)) > k) {
            *j = std::move(*(j - 1));
            --j;
        }
        *j = std::move(moving);
    }
}

}  // namespace orvella
