// The training build of a profile-guided build (TAVRIN_PGO=generate) writes its
// counters at a normal exit; platform_exit ends the process without one. This
// file holds the one function whose body differs between that build and the
// others, apart from its callers: the callers' profiles must fit both builds.
#include "platform/platform.h"

#ifdef TAVRIN_PGO_GENERATE
extern "C" void __gcov_dump();
#endif

// Not instrumented: its body is not the same in the build that uses the profile.
__attribute__((no_profile_instrument_function)) void platform_write_profile() {
#ifdef TAVRIN_PGO_GENERATE
    __gcov_dump();
#endif
}
