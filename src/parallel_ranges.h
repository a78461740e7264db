// Running a loop over [0, n) on RcppParallel's worker threads or on the
// calling thread, with the same code either way.
#ifndef KORVANE_PARALLEL_RANGES_H
#define KORVANE_PARALLEL_RANGES_H

// RcppParallel's RMatrix.h, which is not used here, derives from the
// deprecated std::iterator; its include guard keeps it out of the build.
#ifndef __RCPP_PARALLEL_RMATRIX__
#define __RCPP_PARALLEL_RMATRIX__
#endif
#include <RcppParallel.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>

namespace korvane
{

template <class F>
struct RangeWorker : public RcppParallel::Worker
{
    F& f;
    std::mutex mutex;
    std::exception_ptr failure;
    std::atomic<std::size_t> done{0};

    explicit RangeWorker(F& f_) : f(f_) {}

    void operator()(std::size_t begin, std::size_t end) override
    {
        try
        {
            f(begin, end);
            done += end - begin;
        }
        catch(...)
        {
            std::lock_guard<std::mutex> hold(mutex);
            if(!failure)
                failure = std::current_exception();
        }
    }
};

// Calls f(begin, end) on pieces covering [0, n): on worker threads when
// `parallel`, else once with (0, n). f must not call R. An exception thrown
// by f is rethrown here, on the calling thread.
template <class F>
void for_ranges(std::size_t n, bool parallel, F f)
{
    if(n == 0)
        return;
    if(!parallel)
    {
        f(std::size_t(0), n);
        return;
    }
    RangeWorker<F> worker(f);
    // a few pieces per thread: each may set up per-piece scratch space
    const std::size_t grain = std::max<std::size_t>(1024, n / 16);
    RcppParallel::parallelFor(0, n, worker, grain);
    if(worker.failure)
        std::rethrow_exception(worker.failure);
    if(worker.done != n)
        Rcpp::stop("a worker thread stopped before finishing its part of the work");
}

} // namespace korvane

#endif
