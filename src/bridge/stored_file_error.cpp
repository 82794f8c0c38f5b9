#include "bridge/stored_file_error.h"

#include "platform/text.h"

namespace gavelink {

namespace {

constexpr const char* kApprovalsText =
    "Gavelink cannot use the approval database %1: %2. The file was left unchanged. If you remove it, Gavelink "
    "starts with an empty approval history: the approvals and history recorded before are lost.";
constexpr const char* kApprovalsRowText =
    "Gavelink cannot use the approval database %1: the row with key %3 in the table %2 cannot be read (%4). The "
    "file was left unchanged. If you remove it, Gavelink starts with an empty approval history: the approvals and "
    "history recorded before are lost.";
constexpr const char* kPairingsText =
    "Gavelink cannot use the pairing file %1: %2. The file was left unchanged. If you remove it, Gavelink starts "
    "without paired phones: every phone has to pair again.";

const char* templateFor(StoredFileError::Contents contents, bool row) {
    if (contents == StoredFileError::Contents::pairings) return kPairingsText;
    return row ? kApprovalsRowText : kApprovalsText;
}

std::vector<std::string> argumentsFor(const std::filesystem::path& file, const std::string& problem,
                                      const std::optional<StoredFileError::Row>& row) {
    if (row) return {file.string(), row->table, row->key, problem};
    return {file.string(), problem};
}

}  // namespace

StoredFileError::StoredFileError(Contents contents, std::filesystem::path file, std::string problem,
                                 std::optional<Row> row)
    : std::runtime_error(fillPlaceholders(templateFor(contents, row.has_value()), argumentsFor(file, problem, row))),
      contents_(contents), file_(std::move(file)), problem_(std::move(problem)), row_(std::move(row)) {}

std::string StoredFileError::textTemplate() const { return templateFor(contents_, row_.has_value()); }

std::vector<std::string> StoredFileError::arguments() const { return argumentsFor(file_, problem_, row_); }


}  // namespace gavelink
