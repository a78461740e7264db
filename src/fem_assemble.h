// The element loop of the assembly routines that add one element at a time
// to a mass and a stiffness matrix, and which output policy goes with which
// reads.
#ifndef KORVANE_FEM_ASSEMBLE_H
#define KORVANE_FEM_ASSEMBLE_H

#include "fem_elements.h"
#include "fem_result.h"

#include <type_traits>

namespace korvane
{

// Checked reads may skip elements anywhere, so their triplets grow; raw reads
// keep every element but the degenerate ones, so theirs are written in place.
template <class Mesh, int VALUES>
using TripletsFor = typename std::conditional<
    std::decay<Mesh>::type::checked, GrowingTriplets<VALUES>, PresizedTriplets<VALUES>>::type;

// Runs append(element, out) for every triangle row that reads cleanly, where
// out is a MassAndStiffness and one element adds at most most_per_element
// triplets to each matrix, and builds the result.
template <int NODES, int COORDS, class Append>
Rcpp::List assemble_fem(
    const Rcpp::NumericMatrix& vertices,
    const Rcpp::IntegerMatrix& triangles,
    std::size_t most_per_element,
    Append append)
{
    return with_mesh_reader<NODES, COORDS>(vertices, triangles, [&](const auto& mesh) {
        using Triplets = TripletsFor<decltype(mesh), 1>;
        const std::size_t most = most_per_element * mesh.n_triangles();
        MassAndStiffness<Triplets> out{Triplets(most), Triplets(most)};
        for_each_element(mesh, 0, mesh.n_triangles(), [&](const Element& e) { append(e, out); });
        return build_fem_result(out, vertices.nrow());
    });
}

} // namespace korvane

#endif
