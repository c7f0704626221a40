#include "app/window/window_store.h"

#include <stdexcept>

namespace {

// Stands in until the QDB store is part of the build: a store that has no file and cannot
// open one.
class TMissingStore final : public IWindowStore {
 public:
  void SetFileName(const std::string& name) override {
    if (!name.empty()) throw std::runtime_error("The QDB store is not part of this build");
  }
  std::string FileName() const override { return std::string(); }
  std::int32_t ItemCount() const override { return 0; }
  void First() override { Fail(); }
  void Next() override { Fail(); }
  bool Eof() const override { return true; }
  std::string CurrentKey() const override { return std::string(); }
  bool Find(const std::string&) override { return false; }
  void Get(TMemoryStream&) override { Fail(); }

 private:
  [[noreturn]] static void Fail() {
    throw std::runtime_error("Illegal operation - no file assigned");
  }
};

}  // namespace

TStoreFactory DefaultStoreFactory() {
  return [] { return std::make_unique<TMissingStore>(); };
}
