// Driver of checks_ratio.sh: one checked run of a version-3 folder into a version-4 folder
// (stores opened read-only, every clip written, nothing asked), printing the seconds spent on
// the pre-flight scan, the writing and the verification:
//   checks_driver V3 V4 CATEGORY_ID [--fast]   ->   "scan write verify clips payloads"
// With --fast the clips are written in batches, as the CLI's --fast does.
#include <cstdio>
#include <exception>
#include <string>

#include "app/run/transfer_run.h"
#include "app/v3/v3_stores.h"

namespace {

class TSilentView final : public ITransferView {
 public:
  TExistingAnswer AskExisting(const TScanSummary&) override { return TExistingAnswer::kWriteAll; }
};

}  // namespace

int main(int argc, char** argv) {
  const bool fast = argc == 5 && std::string(argv[4]) == "--fast";
  if (argc != 4 && !fast) {
    std::fprintf(stderr, "usage: checks_driver V3 V4 CATEGORY_ID [--fast]\n");
    return 2;
  }
  try {
    TV3Stores stores(true);
    stores.Open(argv[1]);
    TSilentView view;
    const TCategory category{std::stoll(argv[3]), "bench"};
    TTransferOptions options;
    if (fast) options.MakeWriter = WriterFor(TWriteMode{.Fast = true});
    const TTransferReport report =
        RunCheckedTransfer(view, stores.Sources(), argv[2], category, options);
    stores.Close();
    if (report.End != TTransferEnd::kDone || !report.Verification ||
        !report.Verification->Identical()) {
      std::fprintf(stderr, "the run did not end as expected\n");
      return 1;
    }
    std::printf("%.4f %.4f %.4f %lld %lld\n", report.ScanSeconds, report.WriteSeconds,
                report.VerifySeconds, static_cast<long long>(report.Written),
                static_cast<long long>(report.Payloads));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
