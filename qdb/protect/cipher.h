// CipherBlock: the keystream transform of protected files, enciphering and deciphering alike.
// The first count bytes of buffer are XORed in place with a stream from a linear congruential
// generator (multiplier 1664525, increment 1013904223, mod 2^32) whose state starts as the XOR
// of the key's five 32-bit words, each read least significant byte first. Every whole group of
// four bytes takes one generator output (its bytes low to high), each trailing byte the low
// byte of one more output. The stream restarts at every call, so the call boundaries matter;
// applying the transform twice with the same key and count restores the buffer. A count of 0
// or less does nothing. The buffer needs no alignment; nothing is allocated.
//
// The keystream can also be taken in pieces: KeystreamStart gives the position of a fresh
// stream under a key, and CipherContinue transforms bytes from a position and returns the
// position after them. Pieces whose lengths are multiples of four (the last one excepted)
// give exactly the bytes of one CipherBlock call over their concatenation; this is the one
// generator of the format, for whole chunks and for chunks processed in pieces alike.
#pragma once

#include <cstdint>

#include "qdb/protect/digest.h"

// A position in a keystream: the generator output that masks the next word or byte.
using TKeystreamPosition = std::uint32_t;

TKeystreamPosition KeystreamStart(const TDigest& key);
TKeystreamPosition CipherContinue(void* buffer, std::int32_t count, TKeystreamPosition next);
void CipherBlock(void* buffer, std::int32_t count, const TDigest& key);
