// The block cipher of the wire protocol and the derivation of a
// connection's first session key.
#pragma once

#include <cstdint>

namespace verez {

// The first session key of a connection, from its local node text (read up
// to its NUL, at most 16 characters count), its local port and the base key.
void DeriveSessionKey(const char *local_node_text, uint32_t local_port,
                      const uint8_t base_key[8], uint8_t key_out[8]);

// The block that DeriveSessionKey decrypts under the base key: the node text
// right-aligned in 16 characters with '0' fill (a longer text keeps its
// first 16), read as 8 hexadecimal pairs, each byte XORed with a character
// of "%08x" of the port.  The node text is read no further than its NUL or
// its 16th character.
void DerivationBlock(const char *local_node_text, uint32_t local_port, uint8_t block_out[8]);

// XOR cipher of a block body: every whole 8-byte group is combined with the
// key; checksum receives the XOR of the plain groups.  Bytes after the last
// whole group are copied unchanged and not counted.  src may equal dst.
void EncryptBody(const uint8_t *src, int32_t length, const uint8_t key[8],
                 uint8_t *dst, uint8_t checksum[8]);
void DecryptBody(const uint8_t *src, int32_t length, const uint8_t key[8],
                 uint8_t *dst, uint8_t checksum[8]);

}  // namespace verez
