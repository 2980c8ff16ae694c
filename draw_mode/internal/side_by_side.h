#pragma once
// Two independent jobs on two threads at once.

#include <exception>

namespace quarlen::draw {

// Runs `first` and `second` on two threads of an OpenMP team (one after the other when OpenMP gives
// one thread), so that a serial job such as drawing noise overlaps other work. Parallel loops inside
// either job run on its thread alone. A failure in either is rethrown once both have finished.
template <class First, class Second>
void run_side_by_side(First&& first, Second&& second) {
    std::exception_ptr failure[2];
#pragma omp parallel sections num_threads(2)
    {
#pragma omp section
        {
            try {
                first();
            } catch (...) {
                failure[0] = std::current_exception();
            }
        }
#pragma omp section
        {
            try {
                second();
            } catch (...) {
                failure[1] = std::current_exception();
            }
        }
    }
    for (const std::exception_ptr& f : failure)
        if (f) std::rethrow_exception(f);
}

}  // namespace quarlen::draw
