// The triplet results of the assembly routines and the two ways they are
// written.
//
// A triplet family holds rows and columns once and VALUES value arrays, one
// per matrix that shares them entry for entry. Where every element is read
// whole, each one adds at most a known number of triplets: PresizedTriplets
// allocates the result's R vectors at that bound, writes in place and cuts
// them to what was written. Where elements may be skipped anywhere the bound
// says little, so GrowingTriplets grows std::vectors and copies them out.
// Triplets are kept as written (no sorting or merging).
#ifndef KORVANE_FEM_RESULT_H
#define KORVANE_FEM_RESULT_H

#include <Rcpp.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

namespace korvane
{

Rcpp::IntegerVector to_r_integer(const std::vector<int>& a);
Rcpp::NumericVector to_r_double(const std::vector<double>& a);

// The first len elements of v: v itself when that is all of it, else a copy.
Rcpp::IntegerVector head(const Rcpp::IntegerVector& v, R_xlen_t len);
Rcpp::NumericVector head(const Rcpp::NumericVector& v, R_xlen_t len);

// Writes triplets through pointers into storage that has room for them.
template <int VALUES>
struct TripletWriter
{
    int* i;
    int* j;
    double* x[VALUES];

    template <class... X>
    void push(int row, int col, X... values)
    {
        static_assert(sizeof...(X) == VALUES, "one value per matrix");
        const double v[VALUES] = {values...};
        *i++ = row;
        *j++ = col;
        for(int k = 0; k < VALUES; ++k)
            *x[k]++ = v[k];
    }

    TripletWriter advanced(std::size_t by) const
    {
        TripletWriter w = *this;
        w.i += by;
        w.j += by;
        for(int k = 0; k < VALUES; ++k)
            w.x[k] += by;
        return w;
    }

    std::size_t written_since(const TripletWriter& start) const
    {
        return static_cast<std::size_t>(i - start.i);
    }
};

template <int VALUES>
class GrowingTriplets
{
public:
    // The bound is not reserved: where elements are skipped it is no guide.
    explicit GrowingTriplets(std::size_t /* most */) {}

    template <class... X>
    void push(int row, int col, X... values)
    {
        static_assert(sizeof...(X) == VALUES, "one value per matrix");
        const double v[VALUES] = {values...};
        i_.push_back(row);
        j_.push_back(col);
        for(int k = 0; k < VALUES; ++k)
            x_[k].push_back(v[k]);
    }

    Rcpp::IntegerVector rows() const { return to_r_integer(i_); }
    Rcpp::IntegerVector cols() const { return to_r_integer(j_); }
    Rcpp::NumericVector values(int k) const { return to_r_double(x_[k]); }

private:
    std::vector<int> i_;
    std::vector<int> j_;
    std::array<std::vector<double>, VALUES> x_;
};

template <int VALUES>
class PresizedTriplets
{
public:
    explicit PresizedTriplets(std::size_t most)
        : i_(Rcpp::no_init(static_cast<R_xlen_t>(most))),
          j_(Rcpp::no_init(static_cast<R_xlen_t>(most)))
    {
        for(Rcpp::NumericVector& x : x_)
            x = Rcpp::NumericVector(Rcpp::no_init(static_cast<R_xlen_t>(most)));
        next_ = writer_at(0);
    }

    template <class... X>
    void push(int row, int col, X... values)
    {
        next_.push(row, col, values...);
    }

    // A writer at triplet pos, for writers that fill stretches of their own
    // (worker threads: take it on the calling thread).
    TripletWriter<VALUES> writer_at(std::size_t pos)
    {
        TripletWriter<VALUES> w;
        w.i = i_.begin();
        w.j = j_.begin();
        for(int k = 0; k < VALUES; ++k)
            w.x[k] = x_[k].begin();
        return w.advanced(pos);
    }

    // After writers filled the first lengths[k] triplets of each stretch
    // [k * stride, (k + 1) * stride): closes the gaps between them, in order,
    // and ends the triplets after the last one.
    void keep_stretches(std::size_t stride, const std::vector<std::size_t>& lengths)
    {
        std::size_t to = 0;
        for(std::size_t k = 0; k < lengths.size(); ++k)
        {
            const std::size_t from = k * stride;
            if(to != from)
            {
                move(i_.begin(), from, to, lengths[k]);
                move(j_.begin(), from, to, lengths[k]);
                for(Rcpp::NumericVector& x : x_)
                    move(x.begin(), from, to, lengths[k]);
            }
            to += lengths[k];
        }
        next_ = writer_at(to);
    }

    Rcpp::IntegerVector rows() const { return head(i_, size()); }
    Rcpp::IntegerVector cols() const { return head(j_, size()); }
    Rcpp::NumericVector values(int k) const { return head(x_[k], size()); }

private:
    R_xlen_t size() const { return next_.i - i_.begin(); }

    template <class T>
    static void move(T* base, std::size_t from, std::size_t to, std::size_t len)
    {
        std::memmove(base + to, base + from, len * sizeof(T));
    }

    Rcpp::IntegerVector i_;
    Rcpp::IntegerVector j_;
    std::array<Rcpp::NumericVector, VALUES> x_;
    TripletWriter<VALUES> next_;
};

// The mass ("C") and stiffness ("G") triplets of one assembly, each family
// with rows and columns of its own.
template <class Triplets>
struct MassAndStiffness
{
    Triplets mass;
    Triplets stiffness;
};

// Sets out[slot], out[slot + 1], out[slot + 2] to the rows, the columns and
// value array k of a family.
template <class Triplets>
void put_matrix(Rcpp::List& out, int slot, const Triplets& t, int k)
{
    out[slot] = t.rows();
    out[slot + 1] = t.cols();
    out[slot + 2] = t.values(k);
}

// "C_i", "C_j", "C_x", "G_i", "G_j", "G_x", "n", where n is the row count of
// the vertex matrix.
template <class Triplets>
Rcpp::List build_fem_result(const MassAndStiffness<Triplets>& t, int n)
{
    Rcpp::List out(7);
    put_matrix(out, 0, t.mass, 0);
    put_matrix(out, 3, t.stiffness, 0);
    out[6] = Rcpp::IntegerVector::create(n);
    out.attr("names") = Rcpp::CharacterVector::create("C_i", "C_j", "C_x", "G_i", "G_j", "G_x", "n");
    return out;
}

} // namespace korvane

#endif
