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
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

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

// The number of worker threads RcppParallel will use: its
// RCPP_PARALLEL_NUM_THREADS setting (from setThreadOptions()), else the
// hardware's.
inline std::size_t worker_count()
{
    const char* setting = std::getenv("RCPP_PARALLEL_NUM_THREADS");
    const int threads = setting ? std::atoi(setting) : 0;
    if(threads > 0)
        return static_cast<std::size_t>(threads);
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

// Calls f(begin, end) on pieces covering [0, n): on worker threads when
// `parallel`, else once with (0, n). There are at most two pieces per
// thread, so that a piece may set up scratch space as large as the whole
// problem, and none smaller than min_piece unless n is. f must not call R.
// An exception thrown by f is rethrown here, on the calling thread.
template <class F>
void for_ranges(std::size_t n, bool parallel, F f, std::size_t min_piece = 1024)
{
    if(n == 0)
        return;
    if(!parallel)
    {
        f(std::size_t(0), n);
        return;
    }
    RangeWorker<F> worker(f);
    const std::size_t pieces = 2 * worker_count();
    const std::size_t grain = std::max<std::size_t>(min_piece, (n + pieces - 1) / pieces);
    RcppParallel::parallelFor(0, n, worker, grain);
    if(worker.failure)
        std::rethrow_exception(worker.failure);
    if(worker.done != n)
        Rcpp::stop("a worker thread stopped before finishing its part of the work");
}

} // namespace korvane

#endif
