// Fuzz targets: what a server or a host can send, fed to the library's
// parsers without a socket.  Each target is a plain function so that the
// same code runs under libFuzzer (one binary per target) and in the test
// suite's deterministic replay.
#pragma once

#include <cstddef>
#include <cstdint>

namespace verez::fuzz {

// A stream of answer blocks, as a server could send them, filed into a
// connection, ended as an exchange ends, and read back record by record
// through the layout of a request type the input chooses.
void AnswerStream(const uint8_t *data, size_t size);

// A request record of any type, as a host could fill it, turned into its
// payload text.
void RequestPayload(const uint8_t *data, size_t size);

// Money texts of any bytes, read and written back.
void MoneyText(const uint8_t *data, size_t size);

}  // namespace verez::fuzz
