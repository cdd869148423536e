// libFuzzer entry point for one target, chosen at build time by VELMARA_FUZZ_FUNCTION.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return VELMARA_FUZZ_FUNCTION(data, size);
}
