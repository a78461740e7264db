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
#include "fem_result.h"
#include "routines.h"

// RcppParallel's RMatrix.h, which this file does not use, derives from the
// deprecated std::iterator; its include guard keeps it out of the build.
#define __RCPP_PARALLEL_RMATRIX__
#include <RcppParallel.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>

using namespace korvane;

namespace
{

const std::size_t chunk_rows = 4096;

using Writers = MassAndStiffness<TripletWriter<1>>;

struct FemWorker : public RcppParallel::Worker
{
    const RawMesh<3, 2> mesh;
    const Writers start; // at the first triplets of the result
    std::vector<std::size_t> written; // triplets per matrix, per chunk
    std::mutex mutex; // guards failure
    std::exception_ptr failure;
    std::atomic<std::size_t> chunks_done{0};

    FemWorker(const RawMesh<3, 2>& mesh_, const Writers& start_)
        : mesh(mesh_), start(start_), written((mesh.n_triangles() + chunk_rows - 1) / chunk_rows, 0)
    {}

    std::size_t n_chunks() const { return written.size(); }

    void operator()(std::size_t begin, std::size_t end) override
    {
        try
        {
            for(std::size_t k = begin; k < end; ++k)
            {
                const std::size_t first = k * chunk_rows;
                const std::size_t last = std::min(first + chunk_rows, mesh.n_triangles());
                const Writers chunk{start.mass.advanced(9 * first), start.stiffness.advanced(9 * first)};
                Writers out = chunk;
                for_each_element(mesh, first, last, [&](const Element& e) { append_linear_element(e, out); });
                written[k] = out.mass.written_since(chunk.mass);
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
};

} // namespace

Rcpp::List cpp_fem_matrices_parallel(Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles)
{
    const RawMesh<3, 2> mesh = raw_mesh_or_stop(vertices, triangles);
    const std::size_t most = 9 * mesh.n_triangles();
    MassAndStiffness<PresizedTriplets<1>> result{PresizedTriplets<1>(most), PresizedTriplets<1>(most)};
    FemWorker worker(mesh, Writers{result.mass.writer_at(0), result.stiffness.writer_at(0)});
    RcppParallel::parallelFor(0, worker.n_chunks(), worker);
    if(worker.failure)
        std::rethrow_exception(worker.failure);
    if(worker.chunks_done != worker.n_chunks())
        Rcpp::stop("parallel assembly finished " + std::to_string(worker.chunks_done) +
                   " of " + std::to_string(worker.n_chunks()) + " blocks of triangle rows");
    result.mass.keep_stretches(9 * chunk_rows, worker.written);
    result.stiffness.keep_stretches(9 * chunk_rows, worker.written);
    return build_fem_result(result, vertices.nrow());
}
