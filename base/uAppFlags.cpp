/*
 * Holds the single flags object, built on the first call to AppFlags.
 */
#include "base/uAppFlags.h"

namespace zembra {

TAppFlags& AppFlags() {
    static TAppFlags flags;
    return flags;
}

} // namespace zembra
