# Peers for bench-fem.R: a vectorised numpy + scipy assembly of the linear
# mass and stiffness matrices (COO triplets to CSR) and scikit-fem's, on the
# mesh that bench-fem.R wrote. Prints "<name> <seconds>" per contender; only
# the assembly is timed, not reading the mesh or importing modules.
import sys
import time

import numpy as np
import scipy.sparse as sp

vertex_file, triangle_file, n, nt = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
which = sys.argv[5:] or ["numpy", "skfem"]
p = np.fromfile(vertex_file, dtype=np.float64).reshape(2, n)   # R's column-major x, y
t = np.fromfile(triangle_file, dtype=np.int32).reshape(3, nt) - 1


def numpy_assembly():
    x = p[0][t]
    y = p[1][t]
    dx = np.stack([x[2] - x[1], x[0] - x[2], x[1] - x[0]])
    dy = np.stack([y[2] - y[1], y[0] - y[2], y[1] - y[0]])
    area = 0.5 * np.abs(dy[2] * dx[1] - dx[2] * dy[1])
    li = np.repeat(np.arange(3), 3)
    lj = np.tile(np.arange(3), 3)
    rows = t[li].ravel()
    cols = t[lj].ravel()
    mass = np.where((li == lj)[:, None], area / 6, area / 12).ravel()
    stiff = ((dx[li] * dx[lj] + dy[li] * dy[lj]) / (4 * area)).ravel()
    c1 = sp.coo_matrix((mass, (rows, cols)), shape=(n, n)).tocsr()
    g1 = sp.coo_matrix((stiff, (rows, cols)), shape=(n, n)).tocsr()
    return c1, g1


def skfem_assembly(mesh):
    from skfem import Basis, ElementTriP1, asm
    from skfem.models.poisson import laplace, mass
    basis = Basis(mesh, ElementTriP1())
    return asm(mass, basis).tocsc(), asm(laplace, basis).tocsc()


for name in which:
    if name == "numpy":
        t0 = time.perf_counter()
        numpy_assembly()
        print("numpy", time.perf_counter() - t0, flush=True)
    elif name == "skfem":
        from skfem import MeshTri
        mesh = MeshTri(p, t, validate=False, sort_t=False)
        t0 = time.perf_counter()
        skfem_assembly(mesh)
        print("skfem", time.perf_counter() - t0, flush=True)
