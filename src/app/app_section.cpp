/*
 * Maps each section to its raw identifier, catalogue title key and icon name through one table.
 * The forward lookups index the table by the enum's value, and the reverse lookup searches it row
 * by row.
 */
#include "app/app_section.h"

namespace gavelink {

namespace {

struct SectionRow {
    AppSection section;
    std::string_view raw;
    const char* title;
    const char* symbol;
};

constexpr SectionRow kRows[] = {
    {AppSection::overview, "overview", "Overview", "square.grid.2x2"},
    {AppSection::devices, "devices", "Devices", "iphone"},
    {AppSection::projects, "projects", "Projects", "folder"},
    {AppSection::integrations, "integrations", "Integrations", "link"},
    {AppSection::settings, "settings", "Settings", "gearshape"},
};

// The enumerator's value is the index, so kRows must stay in the enum's declaration order: for
// example, projects is 2 and reads the third row.
const SectionRow& row(AppSection section) { return kRows[static_cast<size_t>(section)]; }

}  // namespace

std::string_view rawValue(AppSection section) { return row(section).raw; }

std::optional<AppSection> appSectionFromRaw(std::string_view raw) {
    // A linear scan over the rows; a string that matches no row yields nullopt.
    for (const auto& r : kRows)
        if (r.raw == raw) return r.section;
    return std::nullopt;
}

const char* titleKey(AppSection section) { return row(section).title; }
const char* symbolName(AppSection section) { return row(section).symbol; }

}  // namespace gavelink
