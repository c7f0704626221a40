// --dry-run: the stores are open read-only, the database is opened read-only, nothing is
// written; the scan's summary goes to stdout. Its exit status is the one the same run would end
// with: the run's questions are answered by the same view, in the run's order (the encoding,
// damaged data, clips already there), a refusal is printed as the run prints it, and what the
// run checks just before it writes is checked too (app/run/write_checks.h).
#pragma once

#include "app/cli/cli_options.h"
#include "app/cli/cli_view.h"
#include "app/v3/v3_stores.h"
#include "app/v4/category.h"

// The dry run into category over the open stores; its exit status.
int DryRun(TV3Stores& stores, TCliView& view, const TOptions& options, const TCategory& category);
