# Peers for bench-projection.R: matplotlib's trapezoid-map triangle finder
# on the same mesh, and scipy's Delaunay finder on the same vertices (its own
# triangulation of them), each built and queried on the locations that
# bench-projection.R wrote. Prints "<name> <seconds>" for build plus query;
# "matplotlib-build" times the trapezoid map's construction alone.
import sys
import time

import numpy as np

vertex_file, triangle_file, location_file = sys.argv[1:4]
n, nt, m = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
which = sys.argv[7:] or ["matplotlib", "scipy"]
p = np.fromfile(vertex_file, dtype=np.float64).reshape(2, n)
t = np.ascontiguousarray(np.fromfile(triangle_file, dtype=np.int32).reshape(3, nt).T - 1)
q = np.fromfile(location_file, dtype=np.float64).reshape(2, m)

for name in which:
    if name == "matplotlib":
        from matplotlib.tri import TrapezoidMapTriFinder, Triangulation
        t0 = time.perf_counter()
        finder = TrapezoidMapTriFinder(Triangulation(p[0], p[1], t))
        found = finder(q[0], q[1])
        print("matplotlib", time.perf_counter() - t0, flush=True)
    elif name == "matplotlib-build":
        from matplotlib.tri import TrapezoidMapTriFinder, Triangulation
        t0 = time.perf_counter()
        finder = TrapezoidMapTriFinder(Triangulation(p[0], p[1], t))
        print("matplotlib-build", time.perf_counter() - t0, flush=True)
    elif name == "scipy":
        from scipy.spatial import Delaunay
        t0 = time.perf_counter()
        found = Delaunay(p.T).find_simplex(q.T)
        print("scipy", time.perf_counter() - t0, flush=True)
