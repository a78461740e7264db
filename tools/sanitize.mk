# Makevars for the sanitizer build (passed as R_MAKEVARS_USER by
# tools/sanitize.sh). AddressSanitizer and UndefinedBehaviorSanitizer, the
# latter with float-to-integer overflow checks, stopping at the first report.
SAN = -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
CXX17FLAGS = -g -O1 -fno-omit-frame-pointer $(SAN)
CXXFLAGS = -g -O1 -fno-omit-frame-pointer $(SAN)
LDFLAGS = $(SAN)
