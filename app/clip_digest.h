// Digests that stand for what a clip writes, so that the pre-flight scan and the verification
// compare clips without holding their bytes: the SHA-1 of a CLIPDATA row's ten values (each
// text with its length, so no two different rows share an encoding) and of a payload's bytes.
// A payload of zero bytes (written as NULL) has the digest of the empty text.
#pragma once

#include <string_view>

#include "app/clip_record.h"
#include "qdb/protect/digest.h"

TDigest RowDigest(const TClipRow& row);
TDigest PayloadDigest(std::string_view bytes);
