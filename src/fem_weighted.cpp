// Linear elements in the plane weighted per triangle by the mean squared value
// of two vertex fields: kappa weights a mass ("Ck") and a stiffness ("Gk")
// matrix, tau a second mass matrix ("Ct"). The three matrices share their
// rows and columns entry for entry: one triplet family with three values.
#include "fem_assemble.h"
#include "fem_linear.h"
#include "routines.h"

using namespace korvane;

namespace
{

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

// Values in the order Ck, Gk, Ct.
template <class Mesh, class Out>
void assemble_weighted(
    const Mesh& mesh,
    const Rcpp::NumericVector& kappa,
    const Rcpp::NumericVector& tau,
    Out& out)
{
    for_each_element(mesh, 0, mesh.n_triangles(), [&](const Element& e) {
        // Degenerate triangles never read their weights.
        LinearElement le;
        if(!make_linear_element(e, le))
            return;
        double wk;
        double wt;
        const bool kappa_ok = mean_square_weight<Mesh::checked>(kappa, e, wk);
        const bool tau_ok = mean_square_weight<Mesh::checked>(tau, e, wt);
        if(!kappa_ok || !tau_ok)
            return;
        for(int i = 0; i < 3; ++i)
            for(int j = 0; j < 3; ++j)
            {
                const double m = le.mass(i, j);
                out.push(e.node[i], e.node[j], m * wk, (le.gradient_product(i, j) * wk) / le.d,
                         m * wt);
            }
    });
}

template <class Triplets>
Rcpp::List build_weighted_result(const Triplets& t, int n)
{
    Rcpp::List out(10);
    put_matrix(out, 0, t, 0);
    put_matrix(out, 3, t, 1);
    put_matrix(out, 6, t, 2);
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
    const bool weights_in_bounds = kappa.size() >= n && tau.size() >= n;
    return with_mesh_reader<3, 2>(vertices, triangles, [&](const auto& mesh) {
        TripletsFor<decltype(mesh), 3> out(9 * mesh.n_triangles());
        assemble_weighted(mesh, kappa, tau, out);
        return build_weighted_result(out, vertices.nrow());
    }, weights_in_bounds);
}
