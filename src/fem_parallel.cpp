// Linear elements in the plane, with the triangle rows split over threads.
//
// The triangle matrix is checked on the calling thread before the run, so the
// worker reads R's storage without checks and never calls R. The result
// vectors are allocated on the calling thread with room for nine triplets per
// triangle; the rows are cut into fixed chunks and each chunk writes its
// triplets straight into its own stretch of those vectors, so the threads
// share no growing array and take no lock on the fast path. Chunks that left
// out degenerate triangles are closed up afterwards, in chunk order, which
// gives the triplets in the same order as the serial routine.
//
// A failure inside a worker call is recorded and rethrown on the calling
// thread once parallelFor has returned; chunks_done catches a backend that
// swallows an exception that escaped the record.
#include "fem_linear.h"
#include "routines.h"

// RcppParallel's RMatrix.h, which this file does not use, derives from the
// deprecated std::iterator; its include guard keeps it out of the build.
#define __RCPP_PARALLEL_RMATRIX__
#include <RcppParallel.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

using namespace korvane;

namespace
{

const std::size_t chunk_rows = 4096;

struct FemWorker : public RcppParallel::Worker
{
    const double* vertex_data;
    std::size_t vertex_nrow;
    std::size_t vertex_ncol;
    const int* triangle_data;
    std::size_t triangle_nrow;
    std::size_t triangle_ncol;
    TripletCursor out; // the start of the result vectors
    std::vector<std::size_t> kept; // triangles kept, per chunk
    std::mutex mutex; // guards failure
    std::exception_ptr failure;
    std::atomic<std::size_t> chunks_done{0};

    FemWorker(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles,
              const TripletCursor& result)
        : vertex_data(vertices.begin()), vertex_nrow(vertices.nrow()),
          vertex_ncol(vertices.ncol()), triangle_data(triangles.begin()),
          triangle_nrow(triangles.nrow()), triangle_ncol(triangles.ncol()), out(result),
          kept((triangle_nrow + chunk_rows - 1) / chunk_rows, 0)
    {}

    std::size_t n_chunks() const { return kept.size(); }

    void operator()(std::size_t begin, std::size_t end) override
    {
        try
        {
            const RawMesh<3, 2> mesh(vertex_data, vertex_nrow, triangle_data, triangle_nrow);
            for(std::size_t k = begin; k < end; ++k)
            {
                const std::size_t first = k * chunk_rows;
                const std::size_t last = std::min(first + chunk_rows, triangle_nrow);
                TripletCursor cursor = advanced(out, 9 * first);
                assemble_linear(mesh, first, last, cursor);
                kept[k] = static_cast<std::size_t>(cursor.c_i - (out.c_i + 9 * first)) / 9;
            }
            chunks_done += end - begin;
        }
        catch(...)
        {
            record_failure(std::current_exception());
        }
    }

    void record_failure(std::exception_ptr e)
    {
        try
        {
            std::lock_guard<std::mutex> hold(mutex);
            if(!failure)
                failure = e;
        }
        catch(...)
        {
            // Could not even lock: chunks_done will fall short.
        }
    }

    static TripletCursor advanced(const TripletCursor& c, std::size_t by)
    {
        return TripletCursor{c.c_i + by, c.c_j + by, c.c_x + by,
                             c.g_i + by, c.g_j + by, c.g_x + by};
    }

    // Closes the gaps that left-out triangles left at chunk ends; returns the
    // cursor just past the last triplet.
    TripletCursor close_gaps() const
    {
        std::size_t to = 0;
        for(std::size_t k = 0; k < n_chunks(); ++k)
        {
            const std::size_t from = 9 * k * chunk_rows;
            const std::size_t len = 9 * kept[k];
            if(to != from)
            {
                move(out.c_i, from, to, len);
                move(out.c_j, from, to, len);
                move(out.c_x, from, to, len);
                move(out.g_i, from, to, len);
                move(out.g_j, from, to, len);
                move(out.g_x, from, to, len);
            }
            to += len;
        }
        return advanced(out, to);
    }

    template <class T>
    static void move(T* base, std::size_t from, std::size_t to, std::size_t len)
    {
        std::memmove(base + to, base + from, len * sizeof(T));
    }
};

} // namespace

Rcpp::List cpp_fem_matrices_parallel(Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles)
{
    check_threaded_input(vertices, triangles);
    const std::size_t nt = triangles.nrow();
    TripletCursor start;
    Rcpp::List result = allocate_fem_result(9 * nt, 9 * nt, vertices.nrow(), start);
    FemWorker worker(vertices, triangles, start);
    RcppParallel::parallelFor(0, worker.n_chunks(), worker);
    if(worker.failure)
        std::rethrow_exception(worker.failure);
    if(worker.chunks_done != worker.n_chunks())
        Rcpp::stop("parallel assembly finished " + std::to_string(worker.chunks_done) +
                   " of " + std::to_string(worker.n_chunks()) + " blocks of triangle rows");
    return trim_fem_result(result, worker.close_gaps());
}
