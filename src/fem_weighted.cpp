// Linear elements in the plane weighted per triangle by the mean squared value
// of two vertex fields: kappa weights a mass ("Ck") and a stiffness ("Gk")
// matrix, tau a second mass matrix ("Ct").
#include "fem_linear.h"
#include "routines.h"

using namespace korvane;

namespace
{

// The three matrices share their rows and columns entry for entry, so these
// are held once.
struct WeightedTriplets
{
    std::vector<int> i;
    std::vector<int> j;
    std::vector<double> ck_x;
    std::vector<double> gk_x;
    std::vector<double> ct_x;
};

// Mean of the squared weights of the element's corners. Checked reads warn
// past the end of the vector and make the element skipped (false).
template <bool CHECKED>
bool mean_square_weight(const Rcpp::NumericVector& w, const Element& e, double& mean)
{
    double v[3];
    bool ok = true;
    for(int k = 0; k < 3; ++k)
        if(CHECKED)
        {
            v[k] = at_checked(w, e.node[k]);
            ok &= e.node[k] < Rf_xlength(w);
        }
        else
            v[k] = w.begin()[e.node[k]];
    mean = (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / 3.0;
    return ok;
}

template <bool CHECKED, class Mesh>
void assemble_weighted(
    const Mesh& mesh,
    const Rcpp::NumericVector& kappa,
    const Rcpp::NumericVector& tau,
    WeightedTriplets& out)
{
    Element e;
    LinearElement le;
    for(std::size_t t = 0; t < mesh.n_triangles(); ++t)
    {
        // Degenerate triangles never read their weights.
        if(!mesh.read(t, e) || !make_linear_element(e, le))
            continue;
        double wk;
        double wt;
        const bool kappa_ok = mean_square_weight<CHECKED>(kappa, e, wk);
        const bool tau_ok = mean_square_weight<CHECKED>(tau, e, wt);
        if(!kappa_ok || !tau_ok)
            continue;
        for(int i = 0; i < 3; ++i)
            for(int j = 0; j < 3; ++j)
            {
                const double m = le.mass(i, j);
                out.i.push_back(e.node[i]);
                out.j.push_back(e.node[j]);
                out.ck_x.push_back(m * wk);
                out.ct_x.push_back(m * wt);
                out.gk_x.push_back((le.gradient_product(i, j) * wk) / le.d);
            }
    }
}

Rcpp::List build_weighted_result(const WeightedTriplets& w, int n)
{
    Rcpp::List out(10);
    for(int m = 0; m < 3; ++m)
    {
        out[3 * m] = to_r_integer(w.i);
        out[3 * m + 1] = to_r_integer(w.j);
    }
    out[2] = to_r_double(w.ck_x);
    out[5] = to_r_double(w.gk_x);
    out[8] = to_r_double(w.ct_x);
    out[9] = Rcpp::IntegerVector::create(n);
    out.attr("names") = Rcpp::CharacterVector::create(
        "Ck_i", "Ck_j", "Ck_x", "Gk_i", "Gk_j", "Gk_x", "Ct_i", "Ct_j", "Ct_x", "n");
    return out;
}

} // namespace

Rcpp::List cpp_fem_matrices_nonstationary(
    Rcpp::NumericMatrix vertices,
    Rcpp::IntegerMatrix triangles,
    Rcpp::NumericVector kappa,
    Rcpp::NumericVector tau)
{
    const R_xlen_t n = vertices.nrow();
    WeightedTriplets out;
    const bool mesh_fits = mesh_reads_in_bounds(vertices, triangles, 3, 2);
    if(mesh_fits && kappa.size() >= n && tau.size() >= n)
    {
        // No read can fail: at most nine entries per triangle.
        const std::size_t most = 9 * static_cast<std::size_t>(triangles.nrow());
        for(std::vector<int>* a : {&out.i, &out.j})
            a->reserve(most);
        for(std::vector<double>* a : {&out.ck_x, &out.gk_x, &out.ct_x})
            a->reserve(most);
        assemble_weighted<false>(RawMesh<3, 2>(vertices, triangles), kappa, tau, out);
    }
    else
        assemble_weighted<true>(CheckedMesh<3, 2>(vertices, triangles), kappa, tau, out);
    return build_weighted_result(out, vertices.nrow());
}
