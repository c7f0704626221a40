// The category the command line names: --category-id ID, or --category NAME matched as
// --list-categories shows it (CategoryName) or byte for byte, and only when one category has
// that name. Otherwise a message that names the database and says how to list the categories.
#pragma once

#include <string>
#include <variant>

#include "app/cli/cli_options.h"
#include "app/v4/category.h"

// The category the options name, or the message of a failure.
std::variant<TCategory, std::string> ChooseCategory(const TOptions& options,
                                                    const TCategoryList& categories,
                                                    const std::string& database);
