/*
 * Moves whole files in binary mode through PathOf, sizing the string from the stream's end
 * position and checking the stream after opening and again after the transfer.
 */
#include "qdb/testing/file_bytes.h"

#include <fstream>
#include <stdexcept>

#include "platform/utf8_path.h"

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // One read of the whole file: tests read containers of tens of megabytes.
  in.seekg(0, std::ios::end);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0, std::ios::beg);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // trunc drops any former content, so the file then holds exactly these bytes.
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}
