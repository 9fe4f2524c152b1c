/*
 * Returns the build-time VORENTA_VERSION macro as the application's version string.
 */
#include "platform/Version.h"

namespace vorenta {

std::string applicationVersion() {
    return VORENTA_VERSION;
}

}  // namespace vorenta
