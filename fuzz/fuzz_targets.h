#pragma once

#include <cstddef>
#include <cstdint>

// One function per fuzz target: libFuzzer calls it through its entry point, and the corpus
// replay test calls it on every committed seed. Each aborts when a property fails.
int fuzz_temp_reply(const std::uint8_t *data, std::size_t size);
int fuzz_calibration_reply(const std::uint8_t *data, std::size_t size);
int fuzz_bytes_to_ints(const std::uint8_t *data, std::size_t size);
int fuzz_calibration_fields(const std::uint8_t *data, std::size_t size);
int fuzz_entry_validation(const std::uint8_t *data, std::size_t size);
int fuzz_number_text(const std::uint8_t *data, std::size_t size);
int fuzz_data_file(const std::uint8_t *data, std::size_t size);
int fuzz_data_file_pieces(const std::uint8_t *data, std::size_t size);
int fuzz_watched_payload(const std::uint8_t *data, std::size_t size);
