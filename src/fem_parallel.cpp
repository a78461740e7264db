// Linear elements in the plane, with the triangle rows split over threads.
//
// The triangle matrix is checked on the calling thread before the run, so the
// worker reads R's storage without checks and never calls R. A failure inside
// a worker call (memory exhaustion, a failed lock) is recorded and rethrown
// on the calling thread once parallelFor has returned; rows_merged catches the
// case where a backend swallows an exception that escaped the record.
#include "fem_linear.h"
#include "routines.h"

#include <RcppParallel.h>

#include <exception>
#include <mutex>
#include <string>

using namespace korvane;

namespace
{

template <class T>
void append_all(std::vector<T>& to, const std::vector<T>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

struct FemWorker : public RcppParallel::Worker
{
    const double* vertex_data;
    std::size_t vertex_nrow;
    std::size_t vertex_ncol;
    const int* triangle_data;
    std::size_t triangle_nrow;
    std::size_t triangle_ncol;
    std::vector<int> c_i;
    std::vector<int> c_j;
    std::vector<int> g_i;
    std::vector<int> g_j;
    std::vector<double> c_x;
    std::vector<double> g_x;
    std::mutex mutex;
    // Also guarded by the mutex.
    std::exception_ptr failure;
    std::size_t rows_merged = 0;

    FemWorker(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles)
        : vertex_data(vertices.begin()), vertex_nrow(vertices.nrow()),
          vertex_ncol(vertices.ncol()), triangle_data(triangles.begin()),
          triangle_nrow(triangles.nrow()), triangle_ncol(triangles.ncol())
    {}

    void operator()(std::size_t begin, std::size_t end) override
    {
        try
        {
            FemTriplets local;
            const RawMesh<3, 2> mesh(vertex_data, vertex_nrow, triangle_data, triangle_nrow);
            assemble_linear(mesh, begin, end, local);

            std::lock_guard<std::mutex> hold(mutex);
            append_all(c_i, local.c_i);
            append_all(c_j, local.c_j);
            append_all(c_x, local.c_x);
            append_all(g_i, local.g_i);
            append_all(g_j, local.g_j);
            append_all(g_x, local.g_x);
            rows_merged += end - begin;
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
            // Could not even lock: rows_merged will fall short of the row count.
        }
    }
};

void check_parallel_input(const Rcpp::NumericMatrix& vertices, const Rcpp::IntegerMatrix& triangles)
{
    if(triangles.nrow() == 0)
        return;
    if(triangles.ncol() < 3)
        Rcpp::stop("triangles must have at least 3 columns, not %d", triangles.ncol());
    if(vertices.ncol() < 2)
        Rcpp::stop("vertices must have at least 2 columns, not %d", vertices.ncol());
    validate_vertex_numbers(triangles, 3, vertices.nrow(), "triangles");
}

} // namespace

Rcpp::List cpp_fem_matrices_parallel(Rcpp::NumericMatrix vertices, Rcpp::IntegerMatrix triangles)
{
    check_parallel_input(vertices, triangles);
    const std::size_t nt = triangles.nrow();
    FemWorker worker(vertices, triangles);
    RcppParallel::parallelFor(0, nt, worker);
    if(worker.failure)
        std::rethrow_exception(worker.failure);
    if(worker.rows_merged != nt)
        Rcpp::stop("parallel assembly merged " + std::to_string(worker.rows_merged) +
                   " of " + std::to_string(nt) + " triangle rows");
    return build_fem_result(worker.c_i, worker.c_j, worker.g_i, worker.g_j,
                            worker.c_x, worker.g_x, vertices.nrow());
}
