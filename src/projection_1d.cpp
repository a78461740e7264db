// The projection of a one-dimensional mesh (R/mesh_1d.R) at given values:
// the degree + 1 basis functions of each value's interval, as the compressed
// columns of the projection's transpose (one column per value, its basis
// functions' columns ascending), with the outside flags. This is what the
// row-wise Kronecker product reads; R transposes it for projection_matrix().
//
// The weights: 1 (degree 0), the hat functions (hi - x) / h and (x - lo) / h
// (degree 1), and the quadratic B-splines with the arithmetic of R/fem_1d.R
// quadratic_basis(), which the mass and stiffness matrices use (degree 2).
// A cyclic mesh's values come already wrapped into the period by R's modulus;
// any value is still placed in an interval (the first or last one beyond the
// ends), never flagged.
#include "sparse_columns.h"
#include "messages.h"
#include "routines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

using namespace korvane;

namespace
{

enum class Boundary
{
    free,
    dirichlet,
    cyclic
};

Boundary boundary_rule(const std::string& boundary)
{
    if(boundary == "free")
        return Boundary::free;
    if(boundary == "dirichlet")
        return Boundary::dirichlet;
    if(boundary == "cyclic")
        return Boundary::cyclic;
    Rcpp::stop("boundary must be \"free\", \"dirichlet\" or \"cyclic\", not \"" + boundary + "\"");
}

// The B-spline knot sequence of R/mesh_1d.R extended_knots(): two more knots
// at each end, repeated or continued by the period.
std::vector<double> extended_knots(const std::vector<double>& t, Boundary rule)
{
    const int k = static_cast<int>(t.size());
    std::vector<double> ext(k + 4);
    if(rule != Boundary::cyclic)
    {
        ext[0] = ext[1] = t[0];
        std::copy(t.begin(), t.end(), ext.begin() + 2);
        ext[k + 2] = ext[k + 3] = t[k - 1];
        return ext;
    }
    const double period = t[k - 1] - t[0];
    for(int e = -2; e < k + 2; ++e)
    {
        const int wraps = e >= 0 ? e / (k - 1) : -((-e + k - 2) / (k - 1)); // floor division
        ext[e + 2] = t[e - wraps * (k - 1)] + period * wraps;
    }
    return ext;
}

// How many of the increasing knots t are at most v: a binary search whose
// steps are selections, not branches, since values come in no order.
int knots_up_to(const std::vector<double>& t, double v)
{
    const double* base = t.data();
    std::size_t len = t.size();
    while(len > 1)
    {
        const std::size_t half = len / 2;
        base = base[half] <= v ? base + half : base;
        len -= half;
    }
    return static_cast<int>(base - t.data()) + (*base <= v);
}

} // namespace

Rcpp::List cpp_projection_1d(Rcpp::NumericVector values, Rcpp::NumericVector knots, int degree,
                             std::string boundary)
{
    if(degree == NA_INTEGER || degree < 0 || degree > 2)
        Rcpp::stop("degree must be 0, 1 or 2");
    const Boundary rule = boundary_rule(boundary);
    const std::vector<double> t(knots.begin(), knots.end());
    const int k = static_cast<int>(t.size());
    if(k < 2)
        Rcpp::stop("knots must hold at least 2 values, not " + std::to_string(k));
    for(int q = 0; q < k; ++q)
        if(!std::isfinite(t[q]) || (q > 0 && !(t[q] > t[q - 1])))
            Rcpp::stop("knots must be finite and increasing; knots[" + std::to_string(q + 1) +
                       "] is " + number(t[q]));
    if(rule == Boundary::dirichlet && degree == 1 && k < 3)
        Rcpp::stop("knots must hold at least 3 values for linear elements that vanish at both ends");
    const R_xlen_t n = values.size();
    const int width = degree + 1;
    if(static_cast<double>(n) * width > INT_MAX)
        Rcpp::stop("values would give more than " + std::to_string(INT_MAX) +
                   " entries, more than a sparse matrix can hold");
    const double* x_in = values.begin();
    for(R_xlen_t r = 0; r < n; ++r)
        if(!std::isfinite(x_in[r]))
            Rcpp::stop("values[" + std::to_string(r + 1) + "] is " + number(x_in[r]) +
                       "; values must be finite");

    const std::vector<double> ext = degree == 2 ? extended_knots(t, rule) : std::vector<double>();
    const int n_ext = k - 1 + degree; // basis functions of the free boundary
    // the column of extended basis function e (0-based), -1 when dropped
    const auto column = [&](int e) {
        switch(rule)
        {
        case Boundary::cyclic:
            return e % (k - 1);
        case Boundary::dirichlet:
            return degree == 0 ? e : (e == 0 || e == n_ext - 1 ? -1 : e - 1);
        default:
            return e;
        }
    };

    Rcpp::IntegerVector p(Rcpp::no_init(n + 1));
    Rcpp::IntegerVector i(Rcpp::no_init(n * width));
    Rcpp::NumericVector x(Rcpp::no_init(n * width));
    Rcpp::LogicalVector outside(Rcpp::no_init(n));
    int* pp = p.begin();
    int* ip = i.begin();
    double* xp = x.begin();
    int* op = outside.begin();
    int at = 0;
    pp[0] = 0;
    for(R_xlen_t r = 0; r < n; ++r)
    {
        double v = x_in[r];
        op[r] = false;
        if(rule != Boundary::cyclic && (v < t[0] || v > t[k - 1]))
        {
            op[r] = true;
            v = v < t[0] ? t[0] : t[k - 1];
        }
        // the interval j (0-based) with t[j] <= v < t[j + 1], the last one
        // closed, the first and last taking what lies beyond them
        int j = std::min(std::max(knots_up_to(t, v) - 1, 0), k - 2);
        double w[3];
        if(degree == 0)
            w[0] = 1;
        else if(degree == 1)
        {
            const double lo = t[j];
            const double hi = t[j + 1];
            const double h = hi - lo;
            w[0] = (hi - v) / h;
            w[1] = (v - lo) / h;
        }
        else
        {
            // interval j is ext[j + 2] .. ext[j + 3]
            const double t0 = ext[j + 1];
            const double t1 = ext[j + 2];
            const double t2 = ext[j + 3];
            const double t3 = ext[j + 4];
            const double a = (t2 - v) / (t2 - t1) / (t2 - t0);
            const double b = (v - t1) / (t2 - t1) / (t3 - t1);
            w[0] = (t2 - v) * a;
            w[1] = (v - t0) * a + (t3 - v) * b;
            w[2] = (v - t1) * b;
        }
        const int start = at;
        for(int c = 0; c < width; ++c)
        {
            const int col = column(j + c);
            if(col < 0 || w[c] == 0)
                continue;
            // a cyclic mesh's columns wrap: keep them ascending, and sum (in
            // basis order) the functions that share a column on the
            // smallest meshes
            int q = start;
            while(q < at && ip[q] < col)
                ++q;
            if(q < at && ip[q] == col)
            {
                xp[q] += w[c];
                continue;
            }
            for(int s = at; s > q; --s)
            {
                ip[s] = ip[s - 1];
                xp[s] = xp[s - 1];
            }
            ip[q] = col;
            xp[q] = w[c];
            ++at;
        }
        pp[r + 1] = at;
    }
    if(at < n * width)
    {
        i = Rcpp::IntegerVector(i.begin(), i.begin() + at);
        x = Rcpp::NumericVector(x.begin(), x.begin() + at);
    }
    Rcpp::List out = csc_slots(p, i, x);
    out["outside"] = outside;
    return out;
}
