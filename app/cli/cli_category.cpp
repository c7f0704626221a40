/*
 * Picks the category the command line names, or builds the message that explains why none can be
 * picked. An id must match exactly. A name matches either the stored name or its displayed form
 * (CategoryName), and it must match only one category. When nothing matches, a name that differs
 * only in case is offered as a hint.
 */
#include "app/cli/cli_category.h"

#include <cctype>
#include <optional>
#include <vector>

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::variant<TCategory, std::string> ChooseCategory(const TOptions& options,
                                                    const TCategoryList& categories,
                                                    const std::string& database) {
  const std::string listed = " in the database " + database +
                             ": nothing was written. Run with --list-categories to see each "
                             "category's name and id";
  if (options.CategoryId) {
    for (const TCategory& category : categories) {
      if (category.Id == *options.CategoryId) return category;
    }
    return "No category with id " + std::to_string(*options.CategoryId) + listed +
           ", then give one of those ids with --category-id.";
  }
  std::optional<TCategory> found;
  std::vector<std::string> other_case;  // names that differ from the given one only in case
  // Lowercases byte by byte through unsigned char, which keeps std::tolower defined for bytes
  // above 127.
  const auto lowered = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const TCategory& category : categories) {
    // A category counts as found when either its stored name or its displayed name equals the
    // given text byte for byte.
    if (category.Name != *options.Category && CategoryName(category) != *options.Category) {
      if (lowered(CategoryName(category)) == lowered(*options.Category)) {
        other_case.push_back(CategoryName(category));
      }
      continue;
    }
    // A second match is refused rather than taking the first, so the clips cannot land in a
    // category chosen by list order.
    if (found) {
      return "More than one category is named " + Quoted(*options.Category) + listed +
             ", then choose one of them with --category-id ID.";
    }
    found = category;
  }
  if (!found) {
    std::string text = "No category named " + Quoted(*options.Category) + listed;
    if (!other_case.empty()) {
      // Only the first name that differs in case is shown. For example, given "work" where a
      // category "Work" exists, the message names "Work".
      text += " (the name must match exactly, in upper and lower case: there is " +
              Quoted(other_case.front()) + ")";
    }
    return text + ", then give --category NAME exactly as listed, or --category-id ID.";
  }
  return *found;
}
