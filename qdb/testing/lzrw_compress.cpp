/*
 * Cuts an item into blocks of 32,768 input bytes, encodes each greedily and keeps a block raw
 * behind a 0x80 flag when encoding does not shrink it. At each position CompressBlock tries a run
 * of one repeated byte first, then a copy found through a single-entry hash table of earlier
 * three-byte positions, and otherwise emits a literal. TBlockWriter groups the tokens under 16-bit
 * control words, one bit per token. TextLikeData is a separate seeded generator of sample text.
 */
#include "qdb/testing/lzrw_compress.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t kBlockInput = 32768;
constexpr std::size_t kMaxDistance = 4095;
constexpr std::size_t kMinCopy = 3;
constexpr std::size_t kMaxCopy = 18;
constexpr std::size_t kMinRun = 16;
constexpr std::size_t kMaxRun = 4111;
constexpr int kHashBits = 12;

// Folds the three bytes at p into 12 bits to index head; callers must have three bytes available
// from p.
std::size_t Hash(const std::uint8_t* p) {
  const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

class TBlockWriter {
 public:
  // Each block starts with the 0x40 flag and a two-byte control word placeholder at offset 1,
  // where control_at_ starts.
  TBlockWriter() { out_ = {'\x40', '\0', '\0'}; }

  void Literal(std::uint8_t b) {
    Token(false);
    out_.push_back(static_cast<char>(b));
  }
  // Distance 300 with length 5 gives 0x12 then 0xC2: twelve distance bits, then the length minus 3
  // in the low nibble.
  void Copy(std::size_t distance, std::size_t length) {
    Token(true);
    out_.push_back(static_cast<char>(distance >> 4));
    out_.push_back(static_cast<char>(((distance & 0x0F) << 4) | (length - kMinCopy)));
  }
  // A run is flagged like a copy, then written as a zero byte, the length minus 16 high byte
  // first, and the byte; 100 bytes give 0, 0, 84, b.
  void Run(std::uint8_t b, std::size_t length) {
    const std::size_t n = length - kMinRun;
    Token(true);
    out_.push_back('\0');
    out_.push_back(static_cast<char>(n >> 8));
    out_.push_back(static_cast<char>(n & 0xFF));
    out_.push_back(static_cast<char>(b));
  }
  std::string Finish() {
    PutControl();
    return std::move(out_);
  }

 private:
  // A control word is opened only when a token needs it, so a block never ends in one.
  void Token(bool reference) {
    // The sixteenth token fills a word, so the next one writes it back and reserves two new bytes
    // at the end of the output.
    if (used_ == 16) {
      PutControl();
      control_at_ = out_.size();
      out_.append(2, '\0');
      control_ = 0;
      used_ = 0;
    }
    // Bits are taken from the top down, so the first token of a word sets 0x8000.
    if (reference) control_ |= 0x8000u >> used_;
    ++used_;
  }
  void PutControl() {
    out_[control_at_] = static_cast<char>(control_ >> 8);
    out_[control_at_ + 1] = static_cast<char>(control_ & 0xFF);
  }

  std::string out_;
  std::size_t control_at_ = 1;
  unsigned control_ = 0;
  int used_ = 0;
};

std::string CompressBlock(const std::uint8_t* in, std::size_t n) {
  TBlockWriter writer;
  // Each slot holds the latest position whose three bytes hashed there, or -1 for none.
  std::vector<std::int64_t> head(std::size_t{1} << kHashBits, -1);
  auto remember = [&](std::size_t at) {
    if (at + kMinCopy <= n) head[Hash(in + at)] = static_cast<std::int64_t>(at);
  };
  std::size_t i = 0;
  while (i < n) {
    // Counts the bytes from i equal to in[i], capped at kMaxRun and the block's end.
    std::size_t run = 1;
    while (i + run < n && run < kMaxRun && in[i + run] == in[i]) ++run;
    if (run >= kMinRun) {
      writer.Run(in[i], run);
      i += run;
      continue;
    }
    std::size_t length = 0;
    std::size_t distance = 0;
    if (i + kMinCopy <= n) {
      const std::int64_t candidate = head[Hash(in + i)];
      // Only the latest position with the same hash is tried; a collision yields a match under 3
      // bytes and so a literal.
      if (candidate >= 0 && i - static_cast<std::size_t>(candidate) <= kMaxDistance) {
        const auto from = static_cast<std::size_t>(candidate);
        // Copies stop at 18 bytes or the block's end; the source may overlap the bytes being
        // coded, since bytes are compared one at a time.
        const std::size_t most = std::min(kMaxCopy, n - i);
        while (length < most && in[from + length] == in[i + length]) ++length;
        distance = i - from;
      }
    }
    if (length >= kMinCopy) {
      writer.Copy(distance, length);
      // Each position inside the copy is remembered so later matches may start within it; run
      // bytes are not remembered.
      for (std::size_t k = 0; k < length; ++k) remember(i + k);
      i += length;
    } else {
      writer.Literal(in[i]);
      remember(i);
      ++i;
    }
  }
  return writer.Finish();
}

}  // namespace

std::string CompressItem(std::string_view data) {
  std::string item;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  for (std::size_t at = 0; at < data.size(); at += kBlockInput) {
    const std::size_t n = std::min(kBlockInput, data.size() - at);
    std::string block = CompressBlock(bytes + at, n);
    // Raw storage costs n + 1 bytes, the flag and the data, so the encoded form is kept only when
    // shorter.
    if (block.size() >= n + 1) {
      block.assign(1, '\x80');
      block.append(data.substr(at, n));
    }
    // Each block's stored size comes first, low byte first.
    item.push_back(static_cast<char>(block.size() & 0xFF));
    item.push_back(static_cast<char>(block.size() >> 8));
    item += block;
  }
  return item;
}

std::string TextLikeData(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {
      "the",     "clip",    "of",     "and",      "window", "to",      "a",         "in",
      "copied",  "text",    "from",   "browser",  "is",     "with",    "hotkey",    "note",
      "for",     "data",    "folder", "category", "that",   "version", "Brevillon", "on",
      "payload", "details", "record", "transfer", "user",   "saved",   "page",      "link",
      "http://", "example", "www",    "document", "value",  "name",    "date",      "size"};
  std::uint32_t s = seed;
  // A fixed recurrence, so one seed always gives the same text; the low 8 bits of the state are
  // dropped.
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  std::string text;
  text.reserve(size + 16);
  int on_line = 0;
  while (text.size() < size) {
    const std::uint32_t r = next();
    // About one token in 23 is a number below 100000 instead of a word.
    if (r % 23 == 0) {
      text += std::to_string(next() % 100000);
    } else {
      text += kWords[r % (sizeof kWords / sizeof kWords[0])];
    }
    const std::uint32_t p = next() % 16;
    if (p == 0) text += '.';
    if (p == 1) text += ',';
    // After 12 tokens on a line, each further token ends the line with a chance of one in three.
    if (++on_line >= 12 && next() % 3 == 0) {
      text += "\r\n";
      on_line = 0;
    } else {
      text += ' ';
    }
  }
  // The last token may run past size, so the text is cut to exactly size bytes.
  text.resize(size);
  return text;
}
