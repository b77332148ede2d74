// Single-block DES decryption (FIPS 46-3), used only to derive the first
// session key of a connection.
#pragma once

#include <cstdint>

namespace verez {

// out = DES decryption of in under key (8 bytes each; the low bit of each key
// byte is ignored).  out may equal in.
void DesDecrypt(uint8_t out[8], const uint8_t in[8], const uint8_t key[8]);

}  // namespace verez
