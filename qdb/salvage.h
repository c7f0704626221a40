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
// bytes (no QDB key can hold it). A salvaged copy therefore passes every
// check the store makes at load and every item reads.
//
// target is used as given (no extension is appended) and must not exist: it is created
// exclusively before anything is written, and replaced whole by the finished container. On any
// failure it is removed again and the failure propagates (EQDBFileError for a target that
// exists or cannot be written). The store and its file are only read.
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
