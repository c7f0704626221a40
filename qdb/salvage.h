// Salvage: a new, whole QDB container holding every entry of an open store that can be read.
//
// Salvage(store, target) writes the stored bytes of every readable system and main entry back
// to back into a new data section, and an index of exactly those entries (system entries first,
// then main entries, each group in descending key order, as the store's own writer emits them)
// with their flags as read; compressed items stay compressed. The container gets the
// protection and password of the store's file, so version 3 and TQDB open it as they opened
// the original. Open the store with Recovery set to take in the whole entries beyond an entry
// count that is too small.
//
// Left out, each with its reason: an entry whose stored range lies outside the data section,
// a main item whose compressed bytes do not expand, an entry whose key was longer than 255
// bytes (no QDB key can hold it), and a main entry whose key an earlier entry already holds.
// Of several entries under one key the store's Find serves the first in navigation order (in
// recovery, an entry from beyond the count comes before one within it); the copy keeps that
// one, or the first of them that can be read when it cannot, and serves the same item. A
// salvaged copy therefore passes every check the store and qdb-tool check make, and every item
// reads.
//
// target is used as given (no extension is appended) and must not exist. The container is
// written under target + ".partial" (made exclusively, noted as a leftover so that a kill
// leaves it for the next start of a program of ours to remove) and takes the name target only
// once it is whole, in a step that never replaces a file: until then nothing at target looks
// like a finished copy. On any failure the partial file is removed and the failure propagates
// (EQDBFileError for a target that exists or cannot be written). The store and its file are
// only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TQDB;

struct TSalvageLeftOut {
  std::string Key;
  bool System = false;
  std::string Reason;  // in plain words, e.g. "its compressed bytes do not expand"
};

struct TSalvageReport {
  std::int32_t MainItems = 0;    // main items written
  std::int32_t SystemItems = 0;  // system items written
  std::int32_t Recovered = 0;    // of the main items written, those from beyond the count
  std::vector<TSalvageLeftOut> LeftOut;
};

TSalvageReport Salvage(TQDB& store, const std::string& target);
