// CipherBlock: the keystream transform of protected files, enciphering and deciphering alike.
// The first count bytes of buffer are XORed in place with a stream from a linear congruential
// generator (multiplier 1664525, increment 1013904223, mod 2^32) whose state starts as the XOR
// of the key's five 32-bit words, each read least significant byte first. Every whole group of
// four bytes takes one generator output (its bytes low to high), each trailing byte the low
// byte of one more output. The stream restarts at every call, so the call boundaries matter;
// applying the transform twice with the same key and count restores the buffer. A count of 0
// or less does nothing. The buffer needs no alignment; nothing is allocated.
#pragma once

#include <cstdint>

#include "qdb/protect/digest.h"

void CipherBlock(void* buffer, std::int32_t count, const TDigest& key);
