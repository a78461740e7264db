// Sine and cosine from plain IEEE arithmetic, so that every machine gets the
// same bits (the C library's sin and cos pick their code by processor and
// differ in the last bit with and without FMA; this relies on the build's
// -ffp-contract=off).
//
// Degrees are reduced exactly: fmod by 360 is exact, and subtracting a
// multiple of 90 from an angle below 360 in size is exact too (both are
// multiples of the angle's last place). The remainder, within 45 degrees, is
// turned into radians as an unevaluated sum hi + lo (Dekker's exact product
// with pi/180 split in two doubles), and Taylor polynomials to x^17 and x^18
// (truncation below 1e-19 relative on |x| <= pi/4) give the result within
// one unit in the last place (0.85 at most, measured). Multiples of 90
// degrees give exact 0, 1 and -1.
#ifndef KORVANE_EXACT_TRIG_H
#define KORVANE_EXACT_TRIG_H

#include <cmath>
#include <limits>

namespace korvane
{
namespace exact_trig
{

// pi/180 = PI_180_HI + PI_180_LO to about 2^-115 relative
constexpr double PI_180_HI = 0.017453292519943295;
constexpr double PI_180_LO = 2.9486522708701687e-19;
// pi/2 and pi in the same way
constexpr double PI_2_HI = 1.5707963267948966;
constexpr double PI_2_LO = 6.123233995736766e-17;
constexpr double PI_HI = 3.141592653589793;
constexpr double PI_LO = 1.2246467991473532e-16;

// a * b = hi + lo exactly (Dekker), for |a|, |b| far from overflow
inline void two_product(double a, double b, double& hi, double& lo)
{
    const double split = 134217729.0; // 2^27 + 1
    const double ta = split * a, tb = split * b;
    const double ah = ta - (ta - a), al = a - ah;
    const double bh = tb - (tb - b), bl = b - bh;
    hi = a * b;
    lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;
}

// sin(x + y) for |x| <= pi/4, |y| within a unit in the last place of x
inline double sin_kernel(double x, double y)
{
    const double z = x * x;
    // -1/3! + z/5! - ... + z^7/17!
    const double p =
        -1.0 / 6 + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 + z * (-1.0 / 39916800 +
        z * (1.0 / 6227020800.0 + z * (-1.0 / 1307674368000.0 + z * (1.0 / 355687428096000.0)))))));
    return x + (y + (z * x) * p);
}

// cos(x + y) for |x| <= pi/4, |y| within a unit in the last place of x
inline double cos_kernel(double x, double y)
{
    const double z = x * x;
    // 1/4! - z/6! + ... + z^7/18!
    const double p =
        1.0 / 24 + z * (-1.0 / 720 + z * (1.0 / 40320 + z * (-1.0 / 3628800 + z * (1.0 / 479001600.0 +
        z * (-1.0 / 87178291200.0 + z * (1.0 / 20922789888000.0 + z * (-1.0 / 6402373705728000.0)))))));
    const double hz = 0.5 * z;
    const double w = 1 - hz;
    // (1 - w) - hz is the exact rounding error of w
    return w + (((1 - w) - hz) + (z * z * p - x * y));
}

// sin and cos of `degrees`; NaN for NaN or infinite angles (NA stays NA).
inline void sin_cos_degrees(double degrees, double& s, double& c)
{
    if(!std::isfinite(degrees))
    {
        s = c = std::isnan(degrees) ? degrees : std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const double a = std::fmod(degrees, 360.0); // exact, |a| < 360
    const int k = static_cast<int>(std::floor(a / 90 + 0.5));
    const double r = a - 90.0 * k; // exact, |r| <= 45 (a hair more where a / 90 rounds)
    double hi, lo;
    two_product(r, PI_180_HI, hi, lo);
    lo += r * PI_180_LO;
    const double sr = r == 0 ? 0.0 : sin_kernel(hi, lo);
    const double cr = r == 0 ? 1.0 : cos_kernel(hi, lo);
    switch(((k % 4) + 4) % 4)
    {
    case 0: s = sr; c = cr; break;
    case 1: s = cr; c = 0.0 - sr; break;
    case 2: s = 0.0 - sr; c = 0.0 - cr; break;
    default: s = 0.0 - cr; c = sr; break;
    }
}

inline double cos_degrees(double degrees)
{
    double s, c;
    sin_cos_degrees(degrees, s, c);
    return c;
}

// cos of `radians`, for callers whose angle is already a rounded radian value
// (the result then matches the C library's in nearly every case). Within pi
// the reduction is exact (Sterbenz: pi/2 - x for x in [pi/4, 3pi/4], pi - x
// for x in [3pi/4, pi]); larger angles go through degrees.
inline double cos_radians(double radians)
{
    const double x = std::fabs(radians);
    if(x <= 0.7853981633974483) // pi/4 rounded down
        return cos_kernel(x, 0);
    if(x <= 2.356194490192345) // 3pi/4 rounded down
        return sin_kernel(PI_2_HI - x, PI_2_LO);
    if(x <= PI_HI)
        return 0.0 - cos_kernel(PI_HI - x, PI_LO);
    return cos_degrees(radians / PI_180_HI);
}

} // namespace exact_trig
} // namespace korvane

#endif
