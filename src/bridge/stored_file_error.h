#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gavelink {

// A file of the program's own that stops the start: it names the file (and, for a database row,
// the table and key), says what is wrong, and what removing the file would cost. Nothing is
// repaired or reset on the user's behalf, so the file is left as it was.
class StoredFileError : public std::runtime_error {
public:
    // What the file holds: what is lost when the user removes it.
    enum class Contents { approvals, pairings };
    struct Row {
        std::string table;
        std::string key;
    };

    StoredFileError(Contents contents, std::filesystem::path file, std::string problem, std::optional<Row> row = {});

    // The description as a template (English, values as %1, %2 ... in order) and its values;
    // what() is the template filled in. The window shows the same template translated.
    std::string textTemplate() const;
    std::vector<std::string> arguments() const;

private:
    Contents contents_;
    std::filesystem::path file_;
    std::string problem_;
    std::optional<Row> row_;
};

}  // namespace gavelink
