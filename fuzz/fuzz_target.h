// The entry point every fuzz target defines: one input, any bytes. libFuzzer
// calls it in `make fuzz`; the replay driver (replay_main.cpp) calls it with
// each saved regression input in the ordinary sanitizer build.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
