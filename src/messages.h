#ifndef KORVANE_MESSAGES_H
#define KORVANE_MESSAGES_H

// Error and warning texts are built one way everywhere: plain string
// concatenation, std::to_string for counts and row numbers, number() for
// doubles (the shortest form a C++ stream gives, as R users read numbers).
// No printf-style formats: a "%" in an argument name can then never be read
// as a directive.
#include <sstream>
#include <string>

namespace korvane
{

inline std::string number(double x, int precision = 6)
{
    std::ostringstream s;
    s.precision(precision);
    s << x;
    return s.str();
}

} // namespace korvane

#endif
